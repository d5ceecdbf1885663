// The patterns of the print effects (halftone dots, bricks, engraved lines) and the vignette
// belong to the layer's own pixels, not to the canvas they are drawn on: the same layer drawn on
// its own canvas, on a part of it cut around what the composition shows (with the reach the
// effect states around it), and on canvases that earlier effects grew (the picture further in,
// transparent around it) gives the same pixels wherever the parts meet. Placed from the canvas,
// a grown canvas moved every dot, brick and line and stretched the vignette with it. And the keys'
// edges (the chroma key's erosion and feather, the edge choker's circle) read no farther than the
// reach they state: on a canvas cut to the part with that reach around it they draw the part of
// the full picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "effects/key/EdgeChokerEffect.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kW = 96;
constexpr int kH = 64;

// The shown part of the layer, in its own pixels.
constexpr int kPartX = 30, kPartY = 18, kPartW = 36, kPartH = 28;

// rgba (kW x kH, rows top first) on a transparent canvas of width x height, its top-left at (x, y).
Picture onCanvas(const Picture& rgba, int x, int y, int width, int height) {
    Picture out(size_t(width) * height * 4, 0);
    for (int row = std::max(0, y); row < std::min(height, y + kH); ++row) {
        const size_t from = (size_t(row - y) * kW + size_t(std::max(0, -x))) * 4;
        const int first = std::max(0, x), last = std::min(width, x + kW);
        if (last > first) std::copy_n(&rgba[from], size_t(last - first) * 4, &out[(size_t(row) * width + first) * 4]);
    }
    return out;
}

struct Effect {
    const char* name;
    std::string json;
};

class LayerPixelsOnAnyCanvasTest : public kytest::LayerCompositionTest<kW, kH> {
protected:
    std::unique_ptr<RenderEffect> made(const Effect& e) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(e.name, &layer()));
        if (effect != nullptr) effect->loadFromJson(kytest::json(e.json), mConfig.get());
        return effect;
    }

    // The shown part as the effect draws it on a canvas of width x height holding the layer's
    // picture with its top-left at (x, y) (cut to the canvas).
    Picture shownPart(const Effect& e, const Picture& picture, int x, int y, int width, int height) {
        setCanvas(Vec2i(width, height), Vec2(static_cast<float>(x), static_cast<float>(y)));
        std::unique_ptr<RenderEffect> effect = made(e);
        if (effect == nullptr) return {};
        Vec2i size;
        const Picture out =
            drawEffect(*effect, texture(onCanvas(picture, x, y, width, height), width, height), 0, &size);
        effect->unprepare();
        if (size != Vec2i(width, height)) return {};
        return kytest::crop(out, width, kPartX + x, kPartY + y, kPartW, kPartH);
    }
};

TEST_F(LayerPixelsOnAnyCanvasTest, EachPatternDrawsTheSameLayerPixelsOnAnyCanvas) {
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::vector<Effect> effects = {
        {"WY_Vignette", R"({"name": "WY_Vignette", "data": [40, 30, 0, 0, 0, 1, 20, 45]})"},
        {"WY_Half_Tone",
         kytest::paramListJson("WY_Half_Tone",
                               {{1, 5, "9"}, {2, 5, "30"}, {3, 3, "[2, 5]"}, {4, 6, "[0.1, 0, 0.3, 1]"}})},
        {"WY_Lego", kytest::paramListJson("WY_Lego", {{1, 10, "10"}})},
        {"WY_Money_Filter",
         kytest::paramListJson("WY_Money_Filter",
                               {{1, 5, "7"}, {2, 5, "4"}, {3, 5, "70"}, {4, 6, "[0.1, 0.2, 0, 1]"}})},
    };
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.name);
        const Picture own = shownPart(e, picture, 0, 0, kW, kH);
        ASSERT_EQ(own.size(), size_t(kPartW) * kPartH * 4);
        std::unique_ptr<RenderEffect> effect = made(e);
        ASSERT_NE(effect, nullptr);
        // The margin a cut keeps around the part: the reach the effect states.
        const int reach = effect->chainReach(TimeUnit(int64_t(0), 25.0));
        EXPECT_GE(reach, 0);
        const int margin = std::max(reach, 0);
        const int x0 = std::max(0, kPartX - margin), y0 = std::max(0, kPartY - margin);
        const int x1 = std::min(kW, kPartX + kPartW + margin), y1 = std::min(kH, kPartY + kPartH + margin);
        const struct {
            const char* what;
            int x, y, width, height;
        } canvases[] = {
            {"a cut part", -x0, -y0, x1 - x0, y1 - y0},
            {"a canvas grown around it", 5, 3, kW + 12, kH + 7},
            {"a canvas grown further", 37, 21, kW + 80, kH + 50},
        };
        for (const auto& c : canvases) {
            SCOPED_TRACE(c.what);
            const Picture part = shownPart(e, picture, c.x, c.y, c.width, c.height);
            ASSERT_EQ(part.size(), own.size());
            EXPECT_LE(kytest::maxChannelDifference(part, own), 1);
        }
    }
}

// A ramp with a transparent disc and a transparent band (premultiplied): edges for the keys to
// erode and feather, and the green the chroma key takes out in its lower left.
Picture holedRamp() {
    Picture out = kytest::uvRamp(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool disc = (x - 50) * (x - 50) + (y - 30) * (y - 30) < 12 * 12;
            const bool band = x + y >= 20 && x + y < 26;
            if (disc || band) std::fill_n(&out[(size_t(y) * kW + x) * 4], 4, uint8_t{0});
        }
    }
    return out;
}

TEST_F(LayerPixelsOnAnyCanvasTest, TheKeysEdgesOnACutCanvasAreTheFullPicturesPart) {
    const Picture picture = holedRamp();
    const auto chroma = [this] {
        return made(
            {"WY_Chroma_Key", kytest::paramListJson("WY_Chroma_Key", {{2, 5, "250"}, {5, 5, "2"}, {6, 5, "3"}})});
    };
    const auto choker = [this] {
        auto effect = std::make_unique<EdgeChokerEffect>(&layer());
        effect->setEdgeWidth(3.0f);
        return std::unique_ptr<RenderEffect>(std::move(effect));
    };
    const struct {
        const char* what;
        std::function<std::unique_ptr<RenderEffect>()> make;
    } cases[] = {{"the chroma key, thinned and feathered", chroma}, {"the edge choker", choker}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        canvas().resetToSourceSize();
        std::unique_ptr<RenderEffect> whole = c.make();
        ASSERT_NE(whole, nullptr);
        const Picture full = drawEffect(*whole, texture(picture, kW, kH));
        whole->unprepare();
        std::unique_ptr<RenderEffect> effect = c.make();
        const int reach = effect->chainReach(TimeUnit(int64_t(0), 25.0));
        ASSERT_GE(reach, 0);
        const int x0 = std::max(0, kPartX - reach), y0 = std::max(0, kPartY - reach);
        const int x1 = std::min(kW, kPartX + kPartW + reach), y1 = std::min(kH, kPartY + kPartH + reach);
        setCanvas(Vec2i(x1 - x0, y1 - y0), Vec2(static_cast<float>(-x0), static_cast<float>(-y0)));
        const Picture input = kytest::crop(picture, kW, x0, y0, x1 - x0, y1 - y0);
        const Picture cut = drawEffect(*effect, texture(input, x1 - x0, y1 - y0));
        effect->unprepare();
        const Picture part = kytest::crop(cut, x1 - x0, kPartX - x0, kPartY - y0, kPartW, kPartH);
        const Picture model = kytest::crop(full, kW, kPartX, kPartY, kPartW, kPartH);
        // The part holds edges the effect changed.
        EXPECT_GT(kytest::maxChannelDifference(model, kytest::crop(picture, kW, kPartX, kPartY, kPartW, kPartH)), 40);
        EXPECT_LE(kytest::maxChannelDifference(part, model), 1);
    }
}

}  // namespace
