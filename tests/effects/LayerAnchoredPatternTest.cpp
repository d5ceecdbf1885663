// Effects whose pattern belongs to the layer's own picture (a wipe's front, venetian blinds, a
// mosaic's cells, a glitch's bands, halftone dots, bricks, engraved lines, a vignette) draw the same layer pixels on whatever canvas holds the
// picture: its own, a part of it cut around what the composition shows (as the layer's chain cuts
// a canvas when every later effect states its reach), and canvases grown by earlier effects (the
// picture further in, transparent around it). A pattern measured from the canvas instead moves
// with the canvas's corner.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kW = 96;
constexpr int kH = 64;
// The part compared, in the layer's pixels.
constexpr int kPartX = 28, kPartY = 20, kPartW = 40, kPartH = 24;

// Position in red and green, a stripe every 6 pixels in blue: a moved or re-anchored pattern
// shows in every channel.
Picture stripedRamp() {
    Picture out = kytest::uvRamp(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) out[size_t((y * kW + x) * 4 + 2)] = (x + 2 * y) % 12 < 6 ? 40 : 220;
    }
    return out;
}

// picture on a transparent width x height canvas with its top-left at (x, y) (inside or beyond).
Picture onCanvas(const Picture& picture, int x, int y, int width, int height) {
    Picture out(size_t(width) * height * 4, 0);
    for (int row = std::max(0, y); row < std::min(height, y + kH); ++row) {
        const int from = std::max(0, x), to = std::min(width, x + kW);
        if (from >= to) continue;
        const auto source = picture.begin() + ((row - y) * kW + (from - x)) * 4;
        std::copy(source, source + (to - from) * 4, out.begin() + (row * width + from) * 4);
    }
    return out;
}

class LayerAnchoredPatternTest : public kytest::LayerCompositionTest<kW, kH> {
protected:
    struct Canvas {
        const char* what;
        int x, y;  // where the picture's top-left lies in the canvas
        int width, height;
    };

    // The part of the layer drawn by effect name (loaded from json) on canvas c.
    Picture drawnPart(const std::string& name, const std::string& json, const Canvas& c, const Picture& picture) {
        setCanvas(Vec2i(c.width, c.height), Vec2(static_cast<float>(c.x), static_cast<float>(c.y)));
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer()));
        if (effect == nullptr) {
            ADD_FAILURE() << name << " is not registered";
            return Picture();
        }
        effect->loadFromJson(kytest::json(json), mConfig.get());
        Vec2i size;
        const Picture out = drawEffect(
            *effect, texture(onCanvas(picture, c.x, c.y, c.width, c.height), c.width, c.height), kFrame, &size);
        effect->unprepare();
        if (size != Vec2i(c.width, c.height)) {
            ADD_FAILURE() << c.what << ": the effect changed the canvas";
            return Picture();
        }
        return kytest::crop(out, size.x, kPartX + c.x, kPartY + c.y, kPartW, kPartH);
    }

    static constexpr int64_t kFrame = 4;
};

TEST_F(LayerAnchoredPatternTest, EachDrawsTheSameLayerPixelsOnAnyCanvas) {
    const Picture picture = stripedRamp();
    struct Effect {
        std::string name;
        std::string json;
    };
    const auto with = [](const std::string& name, const std::string& values) {
        return Effect{name, R"({"name": ")" + name + "\", " + values + "}"};
    };
    const auto listed = [](const std::string& name, const std::vector<kytest::ListParam>& params) {
        return Effect{name, kytest::paramListJson(name, params)};
    };
    const std::vector<Effect> effects = {
        with("WY_Linear_Wipe", R"("data": [{"name": "Progress", "param_index": 0, "type": 5, "frames": 1, "value": 45},
                                       {"name": "Angle", "param_index": 0, "type": 5, "frames": 1, "value": 30},
                                       {"name": "Feather", "param_index": 0, "type": 10, "frames": 1, "value": 20}])"),
        with("WY_Linear_Wipe", R"("data": [{"name": "Progress", "param_index": 0, "type": 5, "frames": 1, "value": 40},
                                       {"name": "Angle", "param_index": 0, "type": 5, "frames": 1, "value": 200},
                                       {"name": "Feather", "param_index": 0, "type": 10, "frames": 1, "value": 40},
                                       {"name": "Feather Type", "param_index": 0, "type": 10, "frames": 1, "value": 3},
                                       {"name": "Shape Size", "param_index": 0, "type": 10, "frames": 1, "value": 7}])"),
        with("ADBE Venetian Blinds", R"("data": [40, 20, 11, 0])"),
        with("WY_Super_Mosaic", R"("data": [1, 7, 1, 0, 1, 0, 30, 4, 1, 30, 0, 20, 1])"),
        with("WY_Super_Mosaic", R"("data": [2, 6, 1.5, 60, 2, 3, 0, 0, 3, 40, 0, 0, 1])"),
        with("WY_Super_Glitch", R"("data": [1, 1])"),
        with("WY_Vignette", R"("data": [40, 30, 0, 0, 0, 1, 20, 45])"),
        listed("WY_Half_Tone", {{1, 5, "9"}, {2, 5, "30"}, {3, 3, "[2, 5]"}, {4, 6, "[0.1, 0, 0.3, 1]"}}),
        listed("WY_Lego", {{1, 10, "10"}}),
        listed("WY_Money_Filter", {{1, 5, "7"}, {2, 5, "4"}, {3, 5, "70"}, {4, 6, "[0.1, 0.2, 0, 1]"}}),
    };
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.name + " " + e.json);
        const Canvas own{"its own canvas", 0, 0, kW, kH};
        const Picture model = drawnPart(e.name, e.json, own, picture);
        ASSERT_FALSE(model.empty());
        // The effect acts on the part compared.
        EXPECT_GT(kytest::maxChannelDifference(model, kytest::crop(picture, kW, kPartX, kPartY, kPartW, kPartH)), 20);
        // A cut leaves what the effect reads around the part (its stated reach, or 10 pixels).
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(e.name, &layer()));
        effect->loadFromJson(kytest::json(e.json), mConfig.get());
        const int reach = std::max(10, effect->chainReach(TimeUnit(kFrame, 25.0)));
        const int x0 = std::max(0, kPartX - reach), y0 = std::max(0, kPartY - reach);
        const int x1 = std::min(kW, kPartX + kPartW + reach), y1 = std::min(kH, kPartY + kPartH + reach);
        const std::vector<Canvas> canvases = {
            {"a cut part", -x0, -y0, x1 - x0, y1 - y0},
            {"a canvas grown around it", 5, 3, kW + 12, kH + 7},
            {"a canvas grown further", 37, 21, kW + 80, kH + 50},
        };
        for (const Canvas& c : canvases) {
            SCOPED_TRACE(c.what);
            const Picture part = drawnPart(e.name, e.json, c, picture);
            ASSERT_EQ(part.size(), model.size());
            EXPECT_LE(kytest::maxChannelDifference(part, model), 1);
        }
    }
}

}  // namespace
