// Effects whose patterns or windows are measured in pixels (the glitch's bands, the bilateral
// blur's window) on a layer the composition shows at a quarter of its size. Forced to draw its
// chain at a half or a quarter of the canvas (EffectChainScale, as a chain beyond its budget is
// drawn), the effect's target is that fraction of the canvas and the composition read back from
// GL is the one the full-size chain gives; the glitch's ripples, which cannot be drawn so, keep
// the full size. Over the budget, such a chain on a layer shown far smaller is drawn smaller
// rather than cut.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "comp/EffectChainBudget.h"
#include "comp/EffectChainScale.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/LayerCompositionTest.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kCompW = 64;
constexpr int kCompH = 48;
constexpr int kW = 256;
constexpr int kH = 192;

// Opaque waves of 24 and 40 pixels and a bright square with hard edges: detail that a quarter of
// the size still holds, and edges the bilateral blur keeps.
Picture waves() {
    Picture out;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool square = x >= 96 && x < 160 && y >= 64 && y < 128;
            out.push_back(static_cast<uint8_t>(std::lround(128.0 + 90.0 * std::sin(2.0 * M_PI * x / 24.0))));
            out.push_back(static_cast<uint8_t>(std::lround(128.0 + 90.0 * std::cos(2.0 * M_PI * y / 40.0))));
            out.push_back(square ? 240 : 30);
            out.push_back(255);
        }
    }
    return out;
}

class LayerPatternsAtARatioTest : public kytest::LayerCompositionTest<kCompW, kCompH> {
protected:
    // The composition at frame with the layer "L" showing the waves through effects (a JSON
    // array) at a quarter of their size, its centre at the composition's; adjust sees the layer
    // before the first frame.
    Picture shownAtAQuarter(const std::string& effects, int64_t frame,
                            const std::function<void(RenderLayer&)>& adjust) {
        for (RenderLayer* previous : mManager->layers()) {
            if (mManager->removeLayer(previous)) delete previous;
        }
        addPictureSource("waves", waves(), kW, kH);
        mManager->loadFromJson(kytest::json(R"({"layers": [{"type": 1, "uuid": "L", "source": "waves",
            "range": [0, 1000], "transform": {"a": [128, 96], "p": [32, 24], "s": [0.25, 0.25]},
            "effects": )" + effects + "}]}"),
                               mConfig.get());
        mManager->contentLoaded();
        mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
        RenderLayer* layer = mManager->layer("L");
        if (layer == nullptr) return {};
        if (adjust) adjust(*layer);
        mManager->draw(GLTexture(), TimeUnit(frame, 25.0));
        const GLTexture out = mManager->getOutputTexture();
        const Picture rows = kytest::readTextureRGBA(out.id, kCompW, kCompH);
        return out.flip ? kytest::reverseRows(rows, kCompW, kCompH) : rows;
    }

    // The width of the target the layer's last effect drew.
    int lastTargetWidth() {
        RenderLayer* layer = mManager->layer("L");
        RenderEffect* last = layer->getEffectByIndex(layer->numEffects() - 1);
        return last->getDestination() != nullptr ? last->getDestination()->width() : 0;
    }
};

TEST_F(LayerPatternsAtARatioTest, AChainDrawnAtAFractionOfItsSizeShowsTheFullSizeChainsPicture) {
    struct Case {
        const char* what;
        std::string effects;
        int64_t frame;
        bool atRatio;  // drawn smaller when forced
    };
    const std::vector<Case> cases = {
        {"glitch bands", R"([{"name": "WY_Super_Glitch", "data": [1, 1]}])", 7, true},
        {"glitch bands later", R"([{"name": "WY_Super_Glitch", "data": [1, 1]}])", 31, true},
        {"bilateral blur", R"([{"name": "WY_Bilateral_Blur", "data": 9}])", 0, true},
        {"glitch ripples", R"([{"name": "WY_Super_Glitch", "data": [2, 1]}])", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture full = shownAtAQuarter(c.effects, c.frame, {});
        ASSERT_EQ(full.size(), size_t(kCompW) * kCompH * 4);
        EXPECT_EQ(lastTargetWidth(), kW);
        for (float scale : {0.5f, 0.25f}) {
            SCOPED_TRACE(scale);
            const Picture smaller =
                shownAtAQuarter(c.effects, c.frame, [&](RenderLayer& layer) { layer.forceEffectChainScale(scale); });
            // The chain was drawn at that fraction of its size.
            EXPECT_EQ(lastTargetWidth(), c.atRatio ? static_cast<int>(kW * scale) : kW);
            ASSERT_EQ(smaller.size(), full.size());
            EXPECT_LE(kytest::meanAbsDifference(smaller, full, kCompW, kCompH, [](int, int) { return true; }), 2.0);
        }
    }
}

// A bilateral blur after a tile of 1000 %, on a layer shown at a twentieth: the tiled canvas is
// beyond the chain's budget at full size, and the chain is drawn at a fraction of its size, every
// effect drawn, no line about the budget.
TEST_F(LayerPatternsAtARatioTest, ABilateralBlurBeyondTheBudgetOnALayerShownFarSmallerIsDrawnSmaller) {
    constexpr int kSmallW = 32;
    constexpr int kSmallH = 24;
    const std::string effects =
        R"([{"name": "ADBE Tile", "data": [16, 12, 100, 100, 1000, 1000, 0, 0, 0]},
            {"name": "WY_Bilateral_Blur", "data": 5}])";
    for (RenderLayer* previous : mManager->layers()) {
        if (mManager->removeLayer(previous)) delete previous;
    }
    addPictureSource("ramp", kytest::uvRamp(kSmallW, kSmallH), kSmallW, kSmallH);
    mManager->loadFromJson(kytest::json(R"({"layers": [{"type": 1, "uuid": "L", "source": "ramp",
        "range": [0, 1000], "transform": {"a": [16, 12], "p": [32, 24], "s": [0.05, 0.05]},
        "effects": )" + effects + "}]}"),
                           mConfig.get());
    mManager->contentLoaded();
    RenderLayer* layer = mManager->layer("L");
    ASSERT_NE(layer, nullptr);
    // Three tiled canvases (320 x 240) a frame are beyond this work; a quarter of them is not.
    layer->effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, 320 * 240);
    const std::string log = kytest::captureLog([&] {
        for (int64_t frame = 0; frame < 2; ++frame) mManager->draw(GLTexture(), TimeUnit(frame, 25.0));
    });
    EXPECT_EQ(log.find("budget"), std::string::npos) << log;
    EXPECT_FALSE(layer->getEffectByIndex(0)->skipped());
    EXPECT_FALSE(layer->getEffectByIndex(1)->skipped());
    ASSERT_NE(layer->getEffectByIndex(1)->getDestination(), nullptr);
    EXPECT_LT(layer->getEffectByIndex(1)->getDestination()->width(), 320);
}

// picture (w x h) with each n x n block made one pixel of their mean.
Picture blockMeans(const Picture& picture, int w, int h, int n) {
    Picture out;
    for (int y = 0; y + n <= h; y += n) {
        for (int x = 0; x + n <= w; x += n) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < n * n; ++j) sum += picture[size_t(((y + j / n) * w + x + j % n) * 4 + c)];
                out.push_back(static_cast<uint8_t>((sum + n * n / 2) / (n * n)));
            }
        }
    }
    return out;
}

// The print patterns' dots, bricks and engraved lines are laid in pixels of the full-size output:
// drawn at a half or a quarter of the size (EffectChainScale::Drawing), on a picture whose
// two-by-two means are its own values at the blocks' centres (a ramp), they are the full-size
// pattern seen smaller, seen as the composition sees a chain drawn smaller (two texels a pixel).
// They still do not draw at a ratio: on a picture with detail finer than a drawn pixel the reduced
// picture moves what they read from one point or one pixel's tone (docs/limitations.md).
TEST_F(LayerPatternsAtARatioTest, PrintPatternsDrawnSmallerOnARampAreTheFullPatternSeenSmaller) {
    Picture ramp;
    for (int y = 0; y < kCompH; ++y) {
        for (int x = 0; x < kCompW; ++x) {
            for (int v : {60 + x, 80 + y, 120, 255}) ramp.push_back(static_cast<uint8_t>(v));
        }
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"WY_Half_Tone", R"([{"param_index": 1, "type": 5, "frames": 1, "value": 9},
                             {"param_index": 2, "type": 5, "frames": 1, "value": 30},
                             {"param_index": 4, "type": 6, "frames": 1, "value": [0.1, 0, 0.3, 1]}])"},
        {"WY_Lego", R"([{"param_index": 1, "type": 10, "frames": 1, "value": 12}])"},
        {"WY_Money_Filter", R"([{"param_index": 1, "type": 5, "frames": 1, "value": 7},
                                {"param_index": 3, "type": 5, "frames": 1, "value": 70},
                                {"param_index": 4, "type": 6, "frames": 1, "value": [0.1, 0.2, 0, 1]}])"},
    };
    for (const auto& [name, values] : cases) {
        SCOPED_TRACE(name);
        const auto drawnAt = [&, name = name, values = values](int oneIn) {
            canvas().resetToSourceSize();
            std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer()));
            if (effect == nullptr) return Picture();
            effect->loadFromJson(kytest::json(R"({"name": ")" + name + R"(", "data": )" + values + "}"), mConfig.get());
            const EffectChainScale::Drawing drawing(mManager->getRenderSettings(), 1.0f / static_cast<float>(oneIn));
            const int w = kCompW / oneIn, h = kCompH / oneIn;
            const Picture out = drawEffect(*effect, texture(blockMeans(ramp, kCompW, kCompH, oneIn), w, h));
            effect->unprepare();
            return out;
        };
        const Picture full = drawnAt(1);
        ASSERT_EQ(full.size(), ramp.size());
        for (int oneIn : {2, 4}) {
            SCOPED_TRACE(oneIn);
            const Picture smaller = drawnAt(oneIn);
            ASSERT_EQ(smaller.size(), ramp.size() / size_t(oneIn * oneIn));
            const Picture seen = blockMeans(smaller, kCompW / oneIn, kCompH / oneIn, 2);
            const Picture model = blockMeans(full, kCompW, kCompH, 2 * oneIn);
            ASSERT_EQ(seen.size(), model.size());
            EXPECT_LE(kytest::meanAbsDifference(seen, model, kCompW / oneIn / 2, kCompH / oneIn / 2,
                                                [](int, int) { return true; }),
                      2.0);
        }
    }
}

}  // namespace
