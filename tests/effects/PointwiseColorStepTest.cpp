// A colour adjustment that a texture source's picture still awaits: the layer's composite pass
// applies it as it draws, and gives the picture the adjustment's own pass would have made; every
// other reader of the source gets that pass's picture, drawn once.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp/CompGLTest.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"
#include "effects/color/MultiColorAdjustEffect.h"
#include "gl/SourceColorStep.h"

using namespace Orrin::Core;

namespace {

using S = MultiColorAdjustEffect::Settings;

constexpr int kW = 24;
constexpr int kH = 12;

// Every channel rising, falling or folded along the rows, so that every level meets the change.
std::vector<uint8_t> ramps() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int v = x * 255 / (kW - 1);
            rgba.insert(rgba.end(), {uint8_t(y % 3 == 2 ? 255 - v : v), uint8_t(y % 2 == 0 ? v : (v * 7) % 256),
                                     uint8_t((v * 3 + 40 * y) % 256), 255});
        }
    }
    return rgba;
}

class PointwiseColorStepTest : public kytest::CompGLTest {
protected:
    void SetUp() override {
        kytest::CompGLTest::SetUp();
        fresh();
    }
    void TearDown() override {
        release();
        kytest::CompGLTest::TearDown();
    }
    void release() {
        if (mEffect != nullptr) mEffect->unprepare();
        mEffect.reset();
        mLayer.reset();
    }
    // A new render manager and a new adjustment on a layer of its own.
    void fresh() {
        release();
        make(kW, kH, true);
        mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, false);
        mLayer->layerSizeExtendData().reset(Vec2i(kW, kH));
        mEffect = std::make_unique<MultiColorAdjustEffect>(mLayer.get());
    }

    // The source "clip" showing the ramps, then the layers given.
    void compose(const std::string& layers) {
        textureSource("clip", ramps(), kW, kH);
        const std::vector<uint8_t> lower = [] {
            std::vector<uint8_t> rgba;
            for (int i = 0; i < kW * kH; ++i) rgba.insert(rgba.end(), {uint8_t(30 + i % 200), 160, 90, 255});
            return rgba;
        }();
        textureSource("lower", lower, kW, kH);
        load(mManager.get(), R"({"layers": [)" + layers + "]}");
        mManager->contentLoaded();
    }
    AVSource* clip() { return mManager->source("clip"); }
    GLTexture clipTexture() { return clip()->textureBeforeColorStep(); }

    // The frame with the clip awaiting the adjustment (its pass counted in mPasses), and the
    // frame with the clip showing that pass's picture.
    std::vector<uint8_t> drawAwaiting(GLTexture plain) {
        mPasses = 0;
        std::shared_ptr<SourceColorStep> step = mEffect->pointwiseStep([this, plain] {
            ++mPasses;
            mEffect->draw(plain, TimeUnit(int64_t{0}, 25.0));
            return mEffect->getOutputTexture();
        });
        EXPECT_NE(step, nullptr);
        clip()->setMainTexture(plain, step);
        return drawAndRead();
    }
    std::vector<uint8_t> drawAdjusted(GLTexture plain) {
        mEffect->draw(plain, TimeUnit(int64_t{0}, 25.0));
        clip()->setMainTexture(mEffect->getOutputTexture());
        return drawAndRead();
    }

    std::unique_ptr<RenderLayer> mLayer;
    std::unique_ptr<MultiColorAdjustEffect> mEffect;
    int mPasses = 0;
};

struct StepCase {
    const char* name;
    std::vector<std::pair<S, float>> settings;
    const char* clipLayer;
};

// Over a lower layer, half opaque or multiplied; the strong settings push colours past 1 and
// below 0, which a target of the adjustment's own would have clamped.
TEST_F(PointwiseColorStepTest, TheCompositePassGivesThePictureOfTheAdjustmentsOwnPass) {
    const std::vector<std::pair<S, float>> every = {
        {S::Brightness, 0.3f}, {S::Contrast, 0.6f},      {S::Saturation, -0.5f}, {S::Highlights, 0.2f},
        {S::Shadows, 0.1f},    {S::Exposure, 0.5f},      {S::Hue, 0.3f},         {S::Temperature, -0.4f},
        {S::ChannelRed, 0.3f}, {S::ChannelGreen, -0.6f}, {S::ChannelBlue, 0.2f},
    };
    const StepCase cases[] = {
        {"saturation and brightness",
         {{S::Saturation, -0.4f}, {S::Brightness, 0.1f}},
         R"({"type": 1, "source": "clip", "range": [0, 10], "transform": {"t": 0.5}})"},
        {"every pointwise setting", every,
         R"({"type": 1, "source": "clip", "range": [0, 10], "transform": {"t": 0.5}})"},
        {"every pointwise setting, multiplied", every,
         R"({"type": 1, "source": "clip", "range": [0, 10], "blend": 3})"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        compose(R"({"type": 1, "source": "lower", "range": [0, 10]}, )" + std::string(c.clipLayer));
        for (const auto& [setting, value] : c.settings) mEffect->setValueForSetting(setting, value);
        const GLTexture plain = clipTexture();
        const std::vector<uint8_t> unchanged = drawAndRead();
        const std::vector<uint8_t> awaiting = drawAwaiting(plain);
        EXPECT_EQ(mPasses, 0) << "the composite pass applied the change itself";
        const std::vector<uint8_t> adjusted = drawAdjusted(plain);
        EXPECT_LE(kytest::maxChannelDifference(awaiting, adjusted), 2);
        EXPECT_GE(kytest::maxChannelDifference(unchanged, adjusted), 40) << "the settings change the picture";
    }
}

// A layer effect of the clip's layer and a track matte read the source itself: they get the
// adjusted picture, drawn once however often it is read.
TEST_F(PointwiseColorStepTest, ReadersThatCannotApplyItGetTheAdjustedPictureOnce) {
    const char* const layouts[] = {
        R"({"type": 1, "source": "clip", "range": [0, 10], "effects": [{"name": "WY_Multi_Color_Adjust"}]})",
        R"({"type": 1, "source": "lower", "range": [0, 10], "matte": 3},
           {"type": 1, "source": "clip", "range": [0, 10], "enabled": false})",
    };
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        fresh();
        compose(layout);
        mEffect->setValueForSetting(S::Brightness, 0.4f);
        mEffect->setValueForSetting(S::Saturation, -1.0f);
        const GLTexture plain = clipTexture();
        const std::vector<uint8_t> unchanged = drawAndRead();
        const std::vector<uint8_t> awaiting = drawAwaiting(plain);
        EXPECT_EQ(mPasses, 1);
        EXPECT_EQ(clip()->colorStepAwaited(), nullptr);
        const std::vector<uint8_t> adjusted = drawAdjusted(plain);
        EXPECT_LE(kytest::maxChannelDifference(awaiting, adjusted), 1);
        EXPECT_GE(kytest::maxChannelDifference(unchanged, adjusted), 40);
    }
}

// The sharpening reads neighbours and nothing switched on changes nothing: no step either way.
TEST_F(PointwiseColorStepTest, OnlyPointwiseSettingsMakeAStep) {
    auto never = [] { return GLTexture(); };
    EXPECT_EQ(mEffect->pointwiseStep(never), nullptr);
    mEffect->setValueForSetting(S::Contrast, 0.2f);
    const std::shared_ptr<SourceColorStep> contrast = mEffect->pointwiseStep(never);
    ASSERT_NE(contrast, nullptr);
    mEffect->setValueForSetting(S::Hue, 0.5f);
    const std::shared_ptr<SourceColorStep> hue = mEffect->pointwiseStep(never);
    ASSERT_NE(hue, nullptr);
    EXPECT_NE(hue->shaderKey(), contrast->shaderKey()) << "another text, another key";
    mEffect->setValueForSetting(S::Contrast, 0.7f);
    EXPECT_EQ(mEffect->pointwiseStep(never)->shaderKey(), hue->shaderKey()) << "a new value, the same text";
    mEffect->setValueForSetting(S::Sharpness, 0.5f);
    EXPECT_EQ(mEffect->pointwiseStep(never), nullptr);
}

}  // namespace
