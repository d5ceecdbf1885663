// The neon's distance field and the fast blur's shrunken copy belong to the layer's own pixels:
// the same layer drawn on its own canvas, on a part cut around what is shown (its stated reach
// around it) and on canvases grown by earlier effects (the picture further in, transparent
// around it) gives the same pixels where the parts meet; and drawn at a half and a quarter of its
// size, the full picture seen smaller. A map or a copy made on the canvas's grid moves its cells
// with the canvas's corner, and one made at the drawn size is coarser than the full one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/EffectChainScale.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "effects/PictureOnCanvas.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kW = 180;
constexpr int kH = 150;
// The part compared, in the layer's pixels: far enough from the layer's edges that every reach
// tested fits around it.
constexpr int kPartX = 64, kPartY = 58, kPartW = 40, kPartH = 32;

// Waves of colour over an opaque layer with a transparent hole (radius 11 at (80, 68)) and a
// half-transparent notch on the right, premultiplied: outlines inside and outside the shape fall
// in the part compared.
Picture holedWaves() {
    Picture out;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double hole = std::hypot(x + 0.5 - 80.0, y + 0.5 - 68.0);
            const bool notch = x >= 96 && x < 108 && y >= 66 && y < 80;
            const double a = hole < 11.0 ? 0.0 : (notch ? 120.0 : 255.0);
            const auto level = [&](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, a))); };
            out.push_back(level(128.0 + 100.0 * std::sin(2.0 * M_PI * x / 16.0)));
            out.push_back(level(128.0 + 100.0 * std::cos(2.0 * M_PI * y / 24.0)));
            out.push_back(level(60.0 + 3.0 * x));
            out.push_back(static_cast<uint8_t>(a));
        }
    }
    return out;
}

std::string neonParam(const std::string& name, float value) {
    return R"({"name": ")" + name + R"(", "param_index": 0, "type": 5, "frames": 1, "value": )" +
           std::to_string(value) + "}";
}

// Neon parameters go by name; the list helper names them by index.
std::string neonJson(const std::vector<std::pair<std::string, float>>& values) {
    std::string list;
    for (const auto& [name, value] : values) list += (list.empty() ? "" : ", ") + neonParam(name, value);
    return R"({"name": "WY_Neon", "data": [)" + list + "]}";
}

struct Case {
    const char* what;
    std::string name;
    std::string json;
    // Drawn smaller, the full picture seen smaller (RenderEffect::drawsAtAnyRatio).
    bool atRatio;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"neon strokes outside the shape, over the layer", "WY_Neon",
         neonJson({{"End Distance", 16},
                   {"Start Distance", 2},
                   {"Stroke Width", 4},
                   {"Glow Size", 6},
                   {"Quality", 2},
                   {"Composite", 2}}),
         false},
        {"neon strokes inside the shape on a coarse map", "WY_Neon",
         neonJson({{"Neon Type", 1},
                   {"End Distance", 12},
                   {"Stroke Width", 3},
                   {"Glow Size", 3},
                   {"Smooth", 0},
                   {"Quality", 4}}),
         false},
        {"neon strokes inside the shape on a smoothed map", "WY_Neon",
         neonJson({{"Neon Type", 1},
                   {"End Distance", 14},
                   {"Stroke Width", 4},
                   {"Glow Size", 4},
                   {"Smooth", 2},
                   {"Quality", 2}}),
         false},
        {"neon strokes on a full-size map", "WY_Neon",
         neonJson({{"End Distance", 10}, {"Stroke Width", 4}, {"Glow Size", 3}, {"Quality", 1}, {"Composite", 2}}),
         false},
        {"the fast blur on a copy shrunk by 3", "WY_Fast_Blur",
         kytest::paramListJson("WY_Fast_Blur", {{1, 5, "3"}, {2, 5, "1"}}), false},
        {"the fast blur on a copy shrunk by 4", "WY_Fast_Blur",
         kytest::paramListJson("WY_Fast_Blur", {{1, 5, "4"}, {2, 5, "2"}}), true},
        {"the fast blur on a copy shrunk by 8", "WY_Fast_Blur",
         kytest::paramListJson("WY_Fast_Blur", {{1, 5, "8"}, {2, 5, "1"}}), false},
    };
    return table;
}

class NeonAndFastBlurOnAnyCanvasTest : public kytest::LayerCompositionTest<kW, kH> {
protected:
    std::unique_ptr<RenderEffect> made(const Case& c) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(c.name, &layer()));
        if (effect != nullptr) effect->loadFromJson(kytest::json(c.json), mConfig.get());
        return effect;
    }

    // The part of the layer drawn on a width x height canvas with the picture's top-left at (x, y).
    Picture drawnPart(const Case& c, const Picture& picture, int x, int y, int width, int height) {
        setCanvas(Vec2i(width, height), Vec2(static_cast<float>(x), static_cast<float>(y)));
        std::unique_ptr<RenderEffect> effect = made(c);
        if (effect == nullptr) {
            ADD_FAILURE() << c.name << " is not registered";
            return Picture();
        }
        Vec2i size;
        const Picture out = drawEffect(
            *effect, texture(kytest::placedOnCanvas(picture, kW, kH, x, y, width, height), width, height), 0, &size);
        effect->unprepare();
        if (size != Vec2i(width, height)) {
            ADD_FAILURE() << "the effect changed the canvas";
            return Picture();
        }
        return kytest::crop(out, size.x, kPartX + x, kPartY + y, kPartW, kPartH);
    }
};

TEST_F(NeonAndFastBlurOnAnyCanvasTest, EachDrawsTheSameLayerPixelsOnACutOrGrownCanvas) {
    const Picture picture = holedWaves();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const Picture model = drawnPart(c, picture, 0, 0, kW, kH);
        ASSERT_FALSE(model.empty());
        // The effect acts on the part compared.
        EXPECT_GT(kytest::maxChannelDifference(model, kytest::crop(picture, kW, kPartX, kPartY, kPartW, kPartH)), 20);
        // The layer's chain cuts a canvas to the part and the reach the effect states around it.
        const int reach = made(c)->chainReach(TimeUnit(int64_t(0), 25.0));
        ASSERT_GE(reach, 0);
        ASSERT_LE(reach, std::min({kPartX, kPartY, kW - kPartX - kPartW, kH - kPartY - kPartH}));
        const int around = reach;
        const int x0 = std::max(0, kPartX - around), y0 = std::max(0, kPartY - around);
        const int x1 = std::min(kW, kPartX + kPartW + around), y1 = std::min(kH, kPartY + kPartH + around);
        struct Canvas {
            const char* what;
            int x, y, width, height;
        };
        const std::vector<Canvas> canvases = {
            {"a cut part", -x0, -y0, x1 - x0, y1 - y0},
            {"a cut part, its corner off the grids", -std::max(0, x0 - 3), -std::max(0, y0 - 1),
             x1 - std::max(0, x0 - 3), y1 - std::max(0, y0 - 1)},
            {"a canvas grown around it", 5, 3, kW + 12, kH + 7},
            {"a canvas grown further", 37, 21, kW + 80, kH + 50},
        };
        for (const Canvas& canvas : canvases) {
            SCOPED_TRACE(canvas.what);
            const Picture part = drawnPart(c, picture, canvas.x, canvas.y, canvas.width, canvas.height);
            ASSERT_EQ(part.size(), model.size());
            // The fast blur's copy is the same; the neon's map is drawn through the GPU's
            // filtered reads, whose rounding of a point between texels follows the map's size: at
            // a few pixels of a stroke's edge its distance moves by a fraction of a pixel.
            int apart = 0;
            for (size_t i = 0; i < part.size(); i += 4) {
                for (size_t k = 0; k < 4; ++k) {
                    if (std::abs(part[i + k] - model[i + k]) > 1) {
                        ++apart;
                        break;
                    }
                }
            }
            EXPECT_LE(apart, c.name == "WY_Neon" ? kPartW * kPartH / 16 : 0);
            EXPECT_LE(kytest::maxChannelDifference(part, model), 12);
        }
    }
}

TEST_F(NeonAndFastBlurOnAnyCanvasTest, EachDrawnSmallerIsTheFullPictureSeenSmaller) {
    const Picture picture = holedWaves();
    const int margin = static_cast<int>(EffectChainScale::kSamplingMargin);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // The neon and a fast blur whose cells straddle drawn pixels are not drawn smaller.
        EXPECT_EQ(made(c)->drawsAtAnyRatio(), c.atRatio);
        if (!c.atRatio) continue;
        const auto drawnAt = [&](int oneIn) {
            canvas().resetToSourceSize();
            std::unique_ptr<RenderEffect> effect = made(c);
            const EffectChainScale::Drawing drawing(mManager->getRenderSettings(), 1.0f / static_cast<float>(oneIn));
            const Picture input = oneIn > 1 ? kytest::reducedByMeans(picture, kW, kH, oneIn) : picture;
            Vec2i size;
            const Picture out = drawEffect(*effect, texture(input, kW / oneIn, kH / oneIn), 0, &size);
            effect->unprepare();
            EXPECT_EQ(size, Vec2i(kW / oneIn, kH / oneIn));
            return out;
        };
        const Picture full = drawnAt(1);
        for (int oneIn : {2, 4}) {
            SCOPED_TRACE(oneIn);
            const Picture smaller = drawnAt(oneIn);
            ASSERT_EQ(smaller.size(), size_t(kW / oneIn) * (kH / oneIn) * 4);
            // As the composition shows a chain drawn at that fraction: kSamplingMargin texels a pixel.
            const Picture seen = kytest::reducedByMeans(smaller, kW / oneIn, kH / oneIn, margin);
            const Picture model = kytest::reducedByMeans(full, kW, kH, oneIn * margin);
            const int w = kW / oneIn / margin, h = kH / oneIn / margin;
            EXPECT_LE(kytest::meanAbsDifference(seen, model, w, h, [](int, int) { return true; }), 2.0);
        }
    }
}

}  // namespace
