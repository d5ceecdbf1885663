// The keys' edges (the chroma key's erosion and feather, the edge choker's circle) read no farther
// than the reach they state: on a canvas cut to the part with that reach around it they draw the
// part of the full picture. (Patterns that belong to the layer's pixels: LayerAnchoredPatternTest.)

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

class KeyEdgesOnACutCanvasTest : public kytest::LayerCompositionTest<kW, kH> {
protected:
    std::unique_ptr<RenderEffect> made(const std::string& name, const std::string& json) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer()));
        if (effect != nullptr) effect->loadFromJson(kytest::json(json), mConfig.get());
        return effect;
    }
};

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

TEST_F(KeyEdgesOnACutCanvasTest, TheKeysEdgesOnACutCanvasAreTheFullPicturesPart) {
    const Picture picture = holedRamp();
    const auto chroma = [this] {
        return made("WY_Chroma_Key", kytest::paramListJson("WY_Chroma_Key", {{2, 5, "250"}, {5, 5, "2"}, {6, 5, "3"}}));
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
