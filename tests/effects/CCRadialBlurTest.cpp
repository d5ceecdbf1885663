/*
 * Draws pictures through the CC Radial Blur effect and checks which types blur, when the shader is
 * regenerated, how values are bounded, where the centre lies, and what a clone keeps. radialData
 * writes the parameter list, makeEffect builds the effect from it, and drawThrough draws one frame
 * and returns the pixels. The tests ask for type, amount and centre after a draw, because a
 * frame's values are taken up there. Without a frame argument, drawThrough is used for
 * single-frame data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effects/ColorEffectTestUtil.h"
#include "effects/EffectQuad.h"
#include "effects/blur/CCRadialBlur.h"
#include "gl/GLShader.h"

using namespace Orrin::Core;

namespace {

using CCRadialBlurTest = kytest::EffectOverPictureTest;

// Parameter-list data: type, amount, quality and centre, each for one frame (type over two
// frames when secondType is given).
std::string radialData(float type, float amount, float quality, float cx, float cy, float secondType = -1.0f) {
    // A negative secondType means that there is none, and type stays a plain number for one frame.
    // Otherwise type becomes a two-element array and its frame count 2, so 1 and 5 give
    // "[1.000000, 5.000000]". The first type may be negative, which a test below uses.
    const std::string typeValue =
        secondType < 0.0f ? std::to_string(type) : "[" + std::to_string(type) + ", " + std::to_string(secondType) + "]";
    const int typeFrames = secondType < 0.0f ? 1 : 2;
    return R"([{"param_index": 1, "type": 5, "frames": )" + std::to_string(typeFrames) + R"(, "value": )" + typeValue +
           R"(}, {"param_index": 2, "type": 5, "frames": 1, "value": )" + std::to_string(amount) +
           R"(}, {"param_index": 3, "type": 5, "frames": 1, "value": )" + std::to_string(quality) +
           R"(}, {"param_index": 4, "type": 3, "frames": 1, "value": [)" + std::to_string(cx) + ", " +
           std::to_string(cy) + "]}]";
}

CCRadialBlur* radial(RenderEffect* effect) { return dynamic_cast<CCRadialBlur*>(effect); }

TEST_F(CCRadialBlurTest, TypesWithoutBlurDrawTheInput) {
    const auto in = kytest::randomRGBA(32, 24, 6, false);
    for (float type : {4.0f, 9.0f, 0.0f, -3.0f}) {
        auto* blur = radial(makeEffect("CC Radial Blur", 32, 24, radialData(type, 80.0f, 100.0f, 16.0f, 12.0f)));
        ASSERT_NE(blur, nullptr);
        // The comparison is exact, alpha included, so these types must pass the input through
        // without filtering or rounding.
        EXPECT_EQ(drawThrough(blur, in, 32, 24), in) << type;
        // type() gives back the number from the data, even -3 or 9. An unknown type is not
        // replaced by a known one, it just does not blur.
        EXPECT_EQ(blur->type(), static_cast<int>(type));
    }
    // Without parameters: spin both ways with amount 0 takes no sample.
    const auto opaque = kytest::randomRGBA(32, 24, 7, true);
    auto* plain = radial(makeEffect("CC Radial Blur", 32, 24));
    EXPECT_EQ(drawThrough(plain, opaque, 32, 24), opaque);
    EXPECT_EQ(plain->type(), 6);
}

TEST_F(CCRadialBlurTest, EveryBlurTypeBlursAndATypeChangeRegeneratesTheShader) {
    const auto in = kytest::randomRGBA(32, 32, 9, true);
    // These are the types that do blur; 4 is missing because it passes the input through. One draw
    // must generate the shader once.
    for (float type : {1.0f, 2.0f, 3.0f, 5.0f, 6.0f, 7.0f}) {
        auto* blur = radial(makeEffect("CC Radial Blur", 32, 32, radialData(type, 40.0f, 100.0f, 16.0f, 16.0f)));
        const auto out = drawThrough(blur, in, 32, 32);
        EXPECT_GT(kytest::maxChannelDifference(out, in), 8) << type;
        EXPECT_EQ(blur->shaderGenerations(), 1) << type;
    }
    // The type is 1 on frame 0 and 5 on frame 1. Drawing frame 0 twice keeps the count at 1, and
    // moving to frame 1 raises it to 2, so the shader is rebuilt for a new type and not for each
    // draw.
    auto* changing = radial(makeEffect("CC Radial Blur", 32, 32, radialData(1.0f, 40.0f, 100.0f, 16.0f, 16.0f, 5.0f)));
    drawThrough(changing, in, 32, 32, 0);
    drawThrough(changing, in, 32, 32, 0);
    EXPECT_EQ(changing->shaderGenerations(), 1);
    drawThrough(changing, in, 32, 32, 1);
    EXPECT_EQ(changing->type(), 5);
    EXPECT_EQ(changing->shaderGenerations(), 2);
}

TEST_F(CCRadialBlurTest, SpinDirectionFollowsTheSignOfTheAmount) {
    const auto in = kytest::randomRGBA(32, 32, 10, true);
    const auto clockwise =
        drawThrough(makeEffect("CC Radial Blur", 32, 32, radialData(5.0f, 90.0f, 100.0f, 16.0f, 16.0f)), in, 32, 32);
    const auto counter =
        drawThrough(makeEffect("CC Radial Blur", 32, 32, radialData(5.0f, -90.0f, 100.0f, 16.0f, 16.0f)), in, 32, 32);
    // This shows that the two signs give different pictures. It does not settle which way either
    // of them turns.
    EXPECT_GT(kytest::maxChannelDifference(clockwise, counter), 8);
}

TEST_F(CCRadialBlurTest, ValuesAreBoundedAndTheSamplesCapped) {
    auto* blur = radial(makeEffect("CC Radial Blur", 64, 64, radialData(1.0f, 1e30f, 1e30f, 32.0f, 32.0f)));
    const auto in = kytest::randomRGBA(64, 64, 12, true);
    const auto out = drawThrough(blur, in, 64, 64);
    // Both inputs are 1e30, and the stored values stop at 36000 and 10000. Without such limits a
    // template could ask for an unbounded number of samples.
    EXPECT_EQ(blur->amount(), 36000.0f);
    EXPECT_EQ(blur->quality(), 10000.0f);
    EXPECT_EQ(out.size(), in.size());
    // Every generated variant compiles and links, loop bound included.
    for (int type = 0; type <= 8; ++type) {
        GLShader shader(EffectQuad::kPlainVertexShader, CCRadialBlur::fragmentShader(type));
        // The attribute locations are given before buildShader because GL applies such bindings
        // when the program is linked; set later, they would have no effect on it.
        shader.addAttributeBinding("position", 0);
        shader.addAttributeBinding("inCoords", 1);
        shader.buildShader();
        EXPECT_NE(shader.program(), 0u) << type;
    }
}

TEST_F(CCRadialBlurTest, TheCentreFollowsTheResolutionRatio) {
    // At 50 % a 64 x 64 layer draws 32 x 32: the centre (32, 32) of the template is (16, 16) of the
    // output. A picture that only changes with the distance from there is left (nearly) as it is
    // by a spin around the right centre, and smeared by a spin around any other.
    makeManager(64, 64, 50);
    std::vector<uint8_t> rings(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The added 0.5 measures from pixel centres, which makes the rings symmetrical around
            // (16, 16). The farthest pixel is about 21.9 away and gets 219, so the limit of 255 is
            // not reached and the brightness keeps rising right into the corners.
            const double distance = std::hypot(x + 0.5 - 16.0, y + 0.5 - 16.0);
            uint8_t* p = &rings[static_cast<size_t>((y * 32 + x) * 4)];
            p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(255.0, distance * 10.0));
            p[3] = 255;
        }
    }
    // Compared inside the circle that stays within the picture as it turns (outside it the arc
    // leaves the picture and takes transparent samples).
    auto spunDifference = [&](float cx, float cy) {
        RenderEffect* blur = makeEffect("CC Radial Blur", 64, 64, radialData(5.0f, 30.0f, 100.0f, cx, cy));
        const auto out = drawThrough(blur, rings, 32, 32);
        // Keeps the largest difference of a single channel, not a mean, so smearing in a small
        // area is enough to show.
        int worst = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (std::hypot(x + 0.5 - 16.0, y + 0.5 - 16.0) > 14.0) continue;
                for (int c = 0; c < 4; ++c) {
                    const size_t i = static_cast<size_t>((y * 32 + x) * 4 + c);
                    worst = std::max(worst, std::abs(int(out[i]) - int(rings[i])));
                }
            }
        }
        return worst;
    };
    // The centre is given in template units and halved: (32, 32) becomes (16, 16), the middle of
    // the rings, while (16, 16) becomes (8, 8). If the ratio were ignored, the two results would
    // change places and both checks would fail. The 6 steps allowed leave room for resampling
    // along the arc.
    EXPECT_LE(spunDifference(32.0f, 32.0f), 6);
    EXPECT_GT(spunDifference(16.0f, 16.0f), 20);
}

TEST_F(CCRadialBlurTest, ACopyReloadsItsCentreAndBlursTheSame) {
    const auto in = kytest::randomRGBA(32, 32, 13, true);
    auto* blur = radial(makeEffect("CC Radial Blur", 32, 32, radialData(3.0f, 30.0f, 100.0f, 10.0f, 20.0f)));
    const auto out = drawThrough(blur, in, 32, 32);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(blur, mLayers.back().get()));
    auto* copied = radial(copy.get());
    ASSERT_NE(copied, nullptr);
    // The clone's centre is zero until its first draw, which takes it from the copied parameters.
    // Reading it earlier gives (0, 0), not the centre of the source effect.
    EXPECT_EQ(copied->centre(), Vec2(0.0f, 0.0f));
    EXPECT_EQ(drawThrough(copied, in, 32, 32), out);
    EXPECT_EQ(copied->centre(), Vec2(10.0f, 20.0f));
    // This clone was made outside makeEffect and belongs to the test, so the test itself releases
    // what the draw prepared before the pointer goes out of scope.
    copied->unprepare();
}

}  // namespace
