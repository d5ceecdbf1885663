/*
 * Holds the beauty effect to a CPU model of the same passes and checks when its textures exist. A
 * seeded portrait() goes through drawEffect() on one side and model() on the other, and the
 * largest channel difference has to stay within a few levels. The curve and grade pictures are
 * read back from the complexion filter's textures, so the model works from the uploaded tables.
 * Other tests follow the intermediate textures through zero intensities, canvas changes,
 * unprepare() and cloning.
 */
#include "face/FaceBeauty.h"

#include <gtest/gtest.h>

#include <random>

#include "comp/RenderEffectManager.h"
#include "face/BeautyComplexionFilter.h"
#include "face/BeautyModel.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;
using namespace kytest;
using namespace kytest::beauty;

namespace {

// A face-like picture: a warm skin gradient with fine noise, a dark band and a sharp bright edge.
Picture portrait(int w, int h, unsigned seed) {
    // A fixed seed makes the picture repeatable. One noise value is shared by the three colour
    // channels of a pixel, so it shifts them equally.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-10, 10);
    Picture p;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int rgb[3] = {170 + 60 * x / w, 120 + 50 * y / h, 100 + 30 * x / w};
            // At h = 48 the dark band is rows 25 to 27. The bright part is set second and so
            // covers the band's right end: at w = 64 it is columns 49 to 63.
            if (y > h / 2 && y < h / 2 + 4) rgb[0] = rgb[1] = rgb[2] = 30;
            if (x > 3 * w / 4) rgb[0] = rgb[1] = rgb[2] = 240;
            const int d = noise(random);
            for (int c : rgb) p.push_back(static_cast<uint8_t>(std::clamp(c + d, 0, 255)));
            p.push_back(255);
        }
    }
    return p;
}

class FaceBeautyTest : public EffectHarness {
protected:
    // The curve and grade pictures as the complexion pass uploads them, rows top first.
    void readPictures() {
        // The ASSERT macros of gtest need a function returning void, so the pictures land in
        // members. They are read back while the pass is still prepared.
        BeautyComplexionFilter pass(mManager.get(), false);
        pass.prepareForFrame(TimeUnit(int64_t(0), 25.0));
        ASSERT_NE(pass.curveTexture().id, 0u);
        ASSERT_NE(pass.lookupTexture().id, 0u);
        mCurve = readBack(pass.curveTexture(), 256, 1);
        mLookup = readBack(pass.lookupTexture(), 64, 64);
        pass.unprepare();
    }
    Picture model(const Picture& in, int w, int h, unsigned c, unsigned a) {
        // Read once for each test, since gtest builds a fresh fixture every time. Use even sides
        // when a is not 0: beautyChain() truncates the half size, 101 to 50, where the effect
        // rounds up to 51.
        if (mCurve.empty()) readPictures();
        return beautyChain(in, w, h, mCurve, mLookup, c, a);
    }
    Picture mCurve;
    Picture mLookup;
};

TEST_F(FaceBeautyTest, TheChainEqualsItsCpuModel) {
    const int w = 64, h = 48;
    makeLayer(w, h);
    const Picture input = portrait(w, h, 1);
    struct Case {
        unsigned complexion, adjust;
    };
    // The last case goes past 100 percent: the same raw numbers reach the model, where 150 becomes
    // a factor of 1.5, so an effect that capped them could drift away from it.
    for (const Case& c : {Case{0, 50}, Case{50, 0}, Case{50, 50}, Case{100, 100}, Case{150, 130}}) {
        FaceBeauty effect(&layer());
        effect.setComplexionIntensity(c.complexion);
        effect.setAdjustIntensity(c.adjust);
        const Picture ours = drawEffect(effect, texture(input, w, h));
        const Picture expected = model(input, w, h, c.complexion, c.adjust);
        EXPECT_LE(maxChannelDifference(ours, expected), 3) << c.complexion << " " << c.adjust;
        // The output must also differ from the input by more than the tolerance, or an effect that
        // drew nothing could pass.
        EXPECT_GT(maxChannelDifference(ours, input), 3) << c.complexion << " " << c.adjust;
        effect.unprepare();
    }
}

TEST_F(FaceBeautyTest, BothIntensitiesZeroHandTheInputOnAndDrawNothing) {
    makeLayer(20, 16);
    FaceBeauty effect(&layer());
    effect.setComplexionIntensity(0);
    effect.setAdjustIntensity(0);
    const Picture input = portrait(20, 16, 2);
    const GLTexture in = texture(input, 20, 16);
    EXPECT_EQ(drawEffect(effect, in), input);
    // The input texture itself is the output, without a copy; the effect's own target exists but
    // stays transparent black.
    EXPECT_EQ(effect.getOutputTexture().id, in.id);
    ASSERT_NE(effect.getDestination(), nullptr);
    EXPECT_EQ(readTextureRGBA(effect.getDestination()->texture(), 20, 16), solidRGBA(20, 16, {0, 0, 0, 0}));
    EXPECT_EQ(effect.blurTexture(), 0u);
    EXPECT_EQ(effect.complexionTexture(), 0u);
    // The next drawn frame reads from the effect's own target again.
    effect.setAdjustIntensity(40);
    drawEffect(effect, in);
    EXPECT_EQ(effect.getOutputTexture().id, effect.getDestination()->texture());
    effect.unprepare();
}

TEST_F(FaceBeautyTest, ComplexionAloneMakesNoIntermediateTextures) {
    const int w = 32, h = 24;
    makeLayer(w, h);
    FaceBeauty effect(&layer());
    effect.setAdjustIntensity(0);
    const Picture input = portrait(w, h, 3);
    EXPECT_LE(maxChannelDifference(drawEffect(effect, texture(input, w, h)), model(input, w, h, 50, 0)), 2);
    EXPECT_EQ(effect.blurTexture(), 0u);
    EXPECT_EQ(effect.highPassTexture(), 0u);
    EXPECT_EQ(effect.tempTexture(), 0u);
    EXPECT_EQ(effect.complexionTexture(), 0u);
    effect.unprepare();
}

// The half grid's texels span two drawn pixels from the layer's corner: an odd side takes one
// texel more, half of it beyond the canvas; at a resolution ratio the full size is the converted
// canvas.
TEST_F(FaceBeautyTest, HalfTexturesOfOddAndScaledSizes) {
    struct Case {
        int w, h, ratio;
        Vec2i full, half;
    };
    // Halves round up: 101 and 75 give 51 and 38, 3 gives 2, and 1 stays 1, so no side becomes
    // zero. 202 x 150 at ratio 50 is first 101 x 75 and then halves the same way.
    for (const Case& c : {Case{101, 75, 100, {101, 75}, {51, 38}}, Case{202, 150, 50, {101, 75}, {51, 38}},
                          Case{1, 3, 100, {1, 3}, {1, 2}}}) {
        makeLayer(c.w, c.h, c.ratio);
        FaceBeauty effect(&layer());
        Vec2i size;
        drawEffect(effect, texture(portrait(c.w, c.h, 4), c.w, c.h), 0, &size);
        EXPECT_EQ(size, c.full) << c.w;
        EXPECT_EQ(effect.halfSize(), c.half) << c.w;
        EXPECT_EQ(effect.fullSize(), c.full) << c.w;
        EXPECT_NE(effect.highPassTexture(), 0u);
        EXPECT_NE(effect.tempTexture(), 0u);
        effect.unprepare();
        EXPECT_EQ(effect.blurTexture(), 0u);
        EXPECT_FALSE(effect.hasPasses());
    }
}

// The intermediate textures follow the canvas: a frame of another size is smoothed whole, as
// its own first frame would be.
TEST_F(FaceBeautyTest, IntermediateTexturesFollowTheCanvasSize) {
    makeLayer(48, 32);
    FaceBeauty effect(&layer());
    const Picture small = portrait(48, 32, 5);
    EXPECT_LE(maxChannelDifference(drawEffect(effect, texture(small, 48, 32)), model(small, 48, 32, 50, 50)), 3);
    EXPECT_EQ(effect.halfSize(), Vec2i(24, 16));
    // The effect is not unprepared in between, so the second draw has to replace the 24 x 16
    // textures by itself.
    setCanvas(Vec2i(80, 60), Vec2());
    const Picture large = portrait(80, 60, 6);
    EXPECT_LE(maxChannelDifference(drawEffect(effect, texture(large, 80, 60)), model(large, 80, 60, 50, 50)), 3);
    EXPECT_EQ(effect.halfSize(), Vec2i(40, 30));
    EXPECT_EQ(effect.fullSize(), Vec2i(80, 60));
    effect.unprepare();
}

TEST_F(FaceBeautyTest, AfterUnprepareTheSameFrameComesOutAgain) {
    const int w = 40, h = 30;
    makeLayer(w, h);
    FaceBeauty effect(&layer());
    const GLTexture in = texture(portrait(w, h, 7), w, h);
    const Picture first = drawEffect(effect, in);
    effect.unprepare();
    EXPECT_EQ(drawEffect(effect, in), first);
    effect.unprepare();
}

TEST_F(FaceBeautyTest, AFlippedInputGivesTheSamePicture) {
    const int w = 40, h = 30;
    makeLayer(w, h);
    FaceBeauty effect(&layer());
    const Picture input = portrait(w, h, 8);
    const Picture upright = drawEffect(effect, texture(input, w, h));
    EXPECT_LE(maxChannelDifference(drawEffect(effect, texture(input, w, h, true)), upright), 1);
    effect.unprepare();
}

TEST_F(FaceBeautyTest, RegisteredWithoutParametersAndCloneCopiesTheIntensities) {
    makeLayer(16, 16);
    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("WY_Face_Beauty", &layer()));
    auto* effect = dynamic_cast<FaceBeauty*>(made.get());
    ASSERT_NE(effect, nullptr);
    // A number in place of the parameter list must leave both defaults of 50 as they are.
    effect->loadFromJson(json(R"({"name": "WY_Face_Beauty", "data": 5})"), mConfig.get());
    EXPECT_EQ(effect->complexionIntensity(), 50u);
    EXPECT_EQ(effect->adjustIntensity(), 50u);
    effect->setComplexionIntensity(30);
    effect->setAdjustIntensity(70);
    // Drawn before it is cloned, so the source already holds passes and textures. The clone has to
    // begin without them, because two effects owning the same GL names would each delete them.
    drawEffect(*effect, texture(portrait(16, 16, 9), 16, 16));
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect, &layer()));
    auto* clone = dynamic_cast<FaceBeauty*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->complexionIntensity(), 30u);
    EXPECT_EQ(clone->adjustIntensity(), 70u);
    EXPECT_FALSE(clone->hasPasses());
    EXPECT_EQ(clone->blurTexture(), 0u);
    EXPECT_EQ(clone->matchName(), "WY_Face_Beauty");
    effect->unprepare();
}

}  // namespace
