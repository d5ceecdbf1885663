/*
 * Checks the blur pass by drawing small pictures and reading the pixels back, against three
 * references: shares worked out by hand, ffmpeg's box blur and the CPU model boxBlur. Tests that
 * need just a picture go through the blur helper, which builds, draws and unprepares a pass in one
 * call. The others hold a pass of their own, because they look at its settings or its textures
 * between calls. A layer has to be made with makeLayer before a pass is constructed on it.
 */
#include "face/FastBlurLowQuality.h"

#include <gtest/gtest.h>

#include "face/BeautyModel.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;
using namespace kytest;
using namespace kytest::beauty;

namespace {

class FastBlurLowQualityTest : public EffectHarness {
protected:
    // The temporary texture's id is read before unprepare, while the pass is still prepared.
    Picture blur(const Picture& picture, int w, int h, unsigned count, unsigned step = 1, bool flipped = false) {
        FastBlurLowQuality pass(&layer());
        pass.setBlurStepCount(count);
        pass.setBlurStep(step);
        const Picture out = drawEffect(pass, texture(picture, w, h, flipped));
        mLastTemp = pass.tempTexture();
        pass.unprepare();
        return out;
    }
    static Picture dot(int w, int h) {
        Picture p = solidRGBA(w, h, {0, 0, 0, 255});
        // Integer halves put the dot at (15, 15) on a 31 x 31 picture, the same centre the share
        // test computes.
        const size_t centre = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
        p[centre] = p[centre + 1] = p[centre + 2] = 255;
        return p;
    }
    uint32_t mLastTemp = 0;
};

// One white pixel spreads into a square of 2N + 1 a side, each pixel 1 / (2N + 1)^2 of white.
TEST_F(FastBlurLowQualityTest, AWhitePixelBecomesASquareOfEqualShares) {
    // A radius of 5 reaches pixels 10 to 20 of 31, so no border takes part.
    for (int n : {2, 5}) {
        const int size = 31;
        makeLayer(size, size);
        const Picture out = blur(dot(size, size), size, size, static_cast<unsigned>(n));
        const int side = 2 * n + 1;
        // 255 / 25 = 10.2 for n = 2 and 255 / 121 = 2.1 for n = 5. With a tolerance of 1 the
        // smaller share still stands apart: inside must read 2 or 3, outside 0 or 1.
        const double share = 255.0 / (side * side);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool inside = std::abs(x - size / 2) <= n && std::abs(y - size / 2) <= n;
                const uint8_t* px = &out[(static_cast<size_t>(y) * size + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(px[c], inside ? share : 0.0, 1.0) << n << " at " << x << "," << y;
                }
                ASSERT_EQ(px[3], 255);
            }
        }
    }
}

// ffmpeg's box blur of the same radius (one pass) on a noisy picture, away from the borders
// where ffmpeg mirrors and GL repeats the edge.
TEST_F(FastBlurLowQualityTest, EqualsFfmpegBoxBlurAwayFromBorders) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const int w = 48, h = 40;
    const Picture input = randomRGBA(w, h, 9, true);
    TempDir dir;
    ASSERT_TRUE(writeMagickPicture(dir.file("in.png"), input, w, h));
    for (int n : {2, 5}) {
        const std::string out = dir.file("box" + std::to_string(n) + ".png");
        // The planar RGB format makes ffmpeg blur the colour channels themselves at full
        // resolution, with no conversion to YUV. The final 1 is the number of passes.
        ASSERT_EQ(runCommand("ffmpeg -v error -y -i '" + dir.file("in.png") +
                             "' -vf format=gbrap,boxblur=" + std::to_string(n) + ":1,format=rgba '" + out + "'"),
                  0);
        const Picture reference = magickRGBA(out);
        ASSERT_EQ(reference.size(), input.size());
        makeLayer(w, h);
        const Picture ours = blur(input, w, h, static_cast<unsigned>(n));
        // Taps reach n pixels, so a margin of n + 1 leaves out each pixel that the two border
        // rules could make different.
        EXPECT_LE(maxInnerDifference(ours, reference, w, h, n + 1, 3), 2) << n;
        // And the CPU model everywhere, borders included.
        EXPECT_LE(maxChannelDifference(ours, boxBlur(input, w, h, n)), 1) << n;
    }
}

TEST_F(FastBlurLowQualityTest, TheStepSpreadsTheTaps) {
    const int w = 40, h = 36;
    makeLayer(w, h);
    const Picture input = randomRGBA(w, h, 5, true);
    EXPECT_LE(maxChannelDifference(blur(input, w, h, 2, 3), boxBlur(input, w, h, 2, 3)), 1);
    // setBlurSize: the step is the size over the count, rounded, at least 1.
    FastBlurLowQuality pass(&layer());
    // 7 / 2 = 3.5 rounds to 4, and 1 / 2 would give a step too small to use, so it becomes 1. Size
    // 0 turns the count to 0 instead, the case in which the input is handed on.
    pass.setBlurStepCount(2);
    pass.setBlurSize(7);
    EXPECT_EQ(pass.blurStep(), 4u);
    pass.setBlurSize(1);
    EXPECT_EQ(pass.blurStep(), 1u);
    pass.setBlurSize(0);
    EXPECT_EQ(pass.blurStepCount(), 0u);
}

TEST_F(FastBlurLowQualityTest, StepCountOrStepZeroHandsTheInputOn) {
    const int w = 20, h = 12;
    makeLayer(w, h);
    const Picture input = randomRGBA(w, h, 2, true);
    // Either value being 0 is enough. The picture must match byte for byte, the output must be the
    // very texture passed in, and no temporary texture may have been made.
    for (auto [count, step] : {std::pair<unsigned, unsigned>{0, 1}, {3, 0}}) {
        FastBlurLowQuality pass(&layer());
        pass.setBlurStepCount(count);
        pass.setBlurStep(step);
        const GLTexture in = texture(input, w, h);
        EXPECT_EQ(drawEffect(pass, in), input);
        EXPECT_EQ(pass.getOutputTexture().id, in.id);
        EXPECT_EQ(pass.tempTexture(), 0u);
        pass.unprepare();
    }
}

TEST_F(FastBlurLowQualityTest, AFlippedInputComesOutUpright) {
    const int w = 30, h = 22;
    makeLayer(w, h);
    const Picture input = randomRGBA(w, h, 8, true);
    // Compared exactly: turning the input over must not shift the sampling even by a fraction of a
    // pixel.
    EXPECT_EQ(blur(input, w, h, 2, 1, true), blur(input, w, h, 2, 1, false));
}

TEST_F(FastBlurLowQualityTest, StepCountIsBoundedByTheVaryingsEveryGlOffers) {
    makeLayer(8, 8);
    FastBlurLowQuality pass(&layer());
    pass.setBlurStepCount(1000);
    EXPECT_EQ(pass.blurStepCount(), FastBlurLowQuality::kMaxStepCount);
    // For a count of 5 the shader needs 5 shifts, and the divisor is the number of taps along one
    // axis, 2 * 5 + 1 = 11.
    EXPECT_NE(FastBlurLowQuality::vertexSource(5).find("blurShiftCoordinates[5]"), std::string::npos);
    EXPECT_NE(FastBlurLowQuality::fragmentSource(5).find("/ 11.0"), std::string::npos);
}

// Its own temporary texture follows the canvas: a larger frame is blurred whole, not through a
// texture of the first frame's size.
TEST_F(FastBlurLowQualityTest, OwnTemporaryTextureFollowsTheCanvasSize) {
    makeLayer(24, 16);
    // One pass draws both frames with no unprepare between them, so the texture made for 24 x 16
    // is still there when the canvas grows to 40 x 30.
    FastBlurLowQuality pass(&layer());
    pass.setBlurStepCount(2);
    const Picture small = randomRGBA(24, 16, 1, true);
    EXPECT_LE(maxChannelDifference(drawEffect(pass, texture(small, 24, 16)), boxBlur(small, 24, 16, 2)), 1);
    const uint32_t first = pass.tempTexture();
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(pass.tempTextureOwned());
    setCanvas(Vec2i(40, 30), Vec2());
    const Picture large = randomRGBA(40, 30, 2, true);
    EXPECT_LE(maxChannelDifference(drawEffect(pass, texture(large, 40, 30)), boxBlur(large, 40, 30, 2)), 1);
    // A lent texture is never deleted by the pass.
    const GLuint lent = CreateTexture(40, 30, true, nullptr);
    // The false keeps ownership with the test, which therefore deletes the texture itself after
    // checking that it outlived unprepare.
    pass.setTempTexture(lent, false);
    pass.unprepare();
    EXPECT_TRUE(glIsTexture(lent));
    glDeleteTextures(1, &lent);
}

}  // namespace
