/*
 * Checks a glow effect from its sizing and weighting arithmetic up to whole composited frames. The
 * arithmetic is tested first without a fixture; the fixture tests then build a layer and its
 * effect, draw a synthetic picture, read textures back and compare them with per-channel formulas,
 * reference images or counts of live GL objects. A later section holds a double-precision model of
 * the glow that borrows the shader's own radius, weights and tap pairs, and the last test compares
 * a rendered frame with it. Effects that have been drawn are unprepared before their test ends,
 * while the layer they point to still exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/blur/GaussianBlurRender.h"
#include "effects/blur/GaussianBlurShader.h"
#include "effects/glow/BlendRender.h"
#include "effects/glow/GaussianBlurPyramid.h"
#include "effects/glow/GlowEffect.h"
#include "effects/glow/MergeRender.h"
#include "gl/GLShader.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

// Holds the one layer that the effects under test point to. The effects keep a raw pointer, so
// mLayer has to outlive any use of them, and a test's effect goes out of scope before TearDown
// drops the layer.
class GlowEffectTest : public kytest::RenderManagerTest {
protected:
    // A layer of width x height whose glow (loaded from data when given) draws pixels.
    std::unique_ptr<GlowEffect> glowOn(int width, int height, const std::string& data = "") {
        // Replaces the layer of the previous call, so an effect from an earlier glowOn must not be
        // drawn afterwards.
        mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, false);
        mLayer->layerSizeExtendData().reset(Vec2i(width, height));
        auto glow = std::make_unique<GlowEffect>(mLayer.get());
        // The parameter list is wrapped as the "data" member of an object because that is the
        // shape passed to loadFromJson. Without data nothing is loaded, which is how the tests
        // reach the default parameters.
        if (!data.empty()) glow->loadFromJson(kytest::json("{\"data\": " + data + "}"), mConfig.get());
        return glow;
    }
    // Uploads pixels, draws frame 0 at 25 fps and returns the effect's output as RGBA bytes. The
    // input texture lives only for this call, so repeated draws add no input textures to the live
    // names. The effect stays prepared, which lets a caller inspect its glow texture and pyramid;
    // the caller then calls unprepare.
    std::vector<uint8_t> draw(GlowEffect& glow, const std::vector<uint8_t>& pixels, int width, int height) {
        const GLuint texture = kytest::engineTexture(width, height, pixels);
        glow.draw(GLTexture(texture, false), TimeUnit(int64_t(0), 25.0));
        auto out = kytest::readTextureRGBA(glow.getOutputTexture().id, width, height);
        glDeleteTextures(1, &texture);
        return out;
    }
    void TearDown() override {
        // The layer was built on mManager, so it goes before the base fixture tears down.
        mLayer.reset();
        kytest::RenderManagerTest::TearDown();
    }
    std::unique_ptr<RenderLayer> mLayer;
};

// Builds data holding the blend choice alone, so the other parameters keep their defaults. The
// stored choice counts from one while the glow's modes count from zero: 5 is stored for glow mode
// 4, overlay.
std::string blendParam(int choice) {
    return R"([{"param_index": 4, "type": 5, "frames": 1, "value": )" + std::to_string(choice) + "}]";
}

// Uses plain TEST, without the render fixture, so both levelSizes and the pyramid's constructor
// have to work before any GL setup.
TEST(GaussianBlurPyramidTest, LevelSizesHalveRoundingUp) {
    struct Case {
        int width, height;
        std::vector<Vec2i> sizes;
    };
    // An odd side rounds up: 135 gives 68 and 25 gives 13. Levels end once the longer side would
    // be 2 or less, so 16 x 16 stops at 4 x 4 while 3 x 1 still gives one level. Zero or negative
    // sides give an empty list, not an error.
    const std::vector<Case> cases = {
        {1920, 1080, {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}, {120, 68}}},
        {100, 40, {{100, 40}, {50, 20}, {25, 10}, {13, 5}, {7, 3}}},
        {16, 16, {{16, 16}, {8, 8}, {4, 4}}},
        {30, 20, {{30, 20}, {15, 10}, {8, 5}, {4, 3}}},
        {3, 1, {{3, 1}}},
        {2, 2, {}},
        {0, 100, {}},
        {-5, -5, {}},
    };
    for (const Case& c : cases) {
        const auto sizes =
            GaussianBlurPyramid::levelSizes(c.width, c.height, GlowEffect::kLargestLevels, GlowEffect::kLevelCap);
        EXPECT_EQ(sizes, c.sizes) << c.width << "x" << c.height;
        // The pyramid must agree with levelSizes on the count, and it reports the width it was
        // given even when that width yields no level, such as -5.
        GaussianBlurPyramid pyramid(c.width, c.height, 10, 5);
        EXPECT_EQ(pyramid.numLayer(), static_cast<int>(c.sizes.size()));
        EXPECT_EQ(pyramid.width(), c.width);
        EXPECT_TRUE(pyramid.blurTexs().empty());  // no GL before the first draw
    }
    // The largest number of levels and the cap both bound the count; template-sized values stay bounded.
    EXPECT_EQ(GaussianBlurPyramid::levelSizes(1920, 1080, 3, 5).size(), 3u);
    // The smaller bound wins whichever argument holds it: 3 against 5 gives three levels, 10
    // against 2 gives two.
    EXPECT_EQ(GaussianBlurPyramid::levelSizes(1920, 1080, 10, 2).size(), 2u);
    // Sides and counts far beyond any real canvas check that level 0 itself is clamped to kMaxSide
    // and that the count stops at kMaxLevels, so neither request is taken at face value.
    const auto huge = GaussianBlurPyramid::levelSizes(1 << 30, 1 << 30, 1000, 1000);
    ASSERT_FALSE(huge.empty());
    EXPECT_LE(huge.size(), static_cast<size_t>(GaussianBlurPyramid::kMaxLevels));
    EXPECT_EQ(huge[0], Vec2i(GaussianBlurPyramid::kMaxSide, GaussianBlurPyramid::kMaxSide));
}

TEST(GlowWeightsTest, DefaultWeightsAndMergeRecords) {
    // Two floats a level, the weight and then a zero. With n levels, c = 1/n and d = 1 - c*i, the
    // weight is intensity * ((1 + c - d)(1 - d) + fineWeight * d). For i = 2 of 5, d = 0.6, so 0.5
    // * (0.6 * 0.4 + 0.5 * 0.6) = 0.27.
    const std::vector<float> expected = {0.25f, 0, 0.24f, 0, 0.27f, 0, 0.34f, 0, 0.45f, 0};
    const auto weights = GlowEffect::ComputeWeights(5, 0.5f, 0.5f);
    ASSERT_EQ(weights.size(), expected.size());
    for (size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(weights[i], expected[i], 1e-6) << i;
    EXPECT_TRUE(GlowEffect::ComputeWeights(0, 0.5f, 0.5f).empty());
    // Four levels (a 30 x 20 layer): the fifth slot gets nothing.
    const auto four = MergeData::Alloc({11, 12, 13, 14}, GlowEffect::ComputeWeights(4, 0.5f, 0.5f));
    // One record a texture, in the order given, each taking the first float of its pair as its
    // scale.
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[3].texture, 14u);
    EXPECT_NEAR(four[0].scale, 0.25f, 1e-6);
    // Two textures need four floats. Three do not match, and the whole merge is refused with an
    // empty result instead of being cut short.
    EXPECT_TRUE(MergeData::Alloc({1, 2}, {1.0f, 0.0f, 1.0f}).empty());
}

// Only the values 0, 2, 3 and 4 select something other than add. Add also serves as the fallback
// for values outside the table's named range, tested here with -1.
TEST(GlowBlendModeTest, GlowModesSelectEngineModes) {
    const std::vector<std::pair<int, BlendMode>> table = {
        {0, BlendModeMultiply}, {1, BlendModeAdd}, {2, BlendModeLighten}, {3, BlendModeScreen},
        {4, BlendModeOverlay},  {5, BlendModeAdd}, {6, BlendModeAdd},     {-1, BlendModeAdd}};
    for (const auto& [glow, engine] : table) EXPECT_EQ(BlendRender::getBlendModeFromGlow(glow), engine) << glow;
}

TEST_F(GlowEffectTest, ParametersDefaultsAndRegistration) {
    auto glow = glowOn(16, 16);
    EXPECT_FLOAT_EQ(glow->threshold(), 0.8f);
    EXPECT_FLOAT_EQ(glow->intensity(), 0.5f);
    EXPECT_FLOAT_EQ(glow->fineWeight(), 0.5f);
    EXPECT_EQ(glow->blendMode(), GlowBlendAdd);
    // Stored values are percentages. Fine weight and intensity get different ones, 30 and 70, so
    // that swapping indices 2 and 3 would fail the test. The threshold has two frames, which lets
    // the second frame test the upper limit.
    glow = glowOn(16, 16, R"([{"param_index": 1, "type": 5, "frames": 2, "start_frame": 0, "value": [100, 150]},
        {"param_index": 2, "type": 5, "frames": 1, "value": 30},
        {"param_index": 3, "type": 5, "frames": 1, "value": 70},
        {"param_index": 4, "type": 5, "frames": 1, "value": 5}])");
    // Loading alone does not set the values a getter returns for a frame; prepareForFrame
    // evaluates them at the given time, so it comes before the checks.
    glow->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_FLOAT_EQ(glow->threshold(), 1.0f);
    EXPECT_FLOAT_EQ(glow->fineWeight(), 0.3f);
    EXPECT_FLOAT_EQ(glow->intensity(), 0.7f);
    EXPECT_EQ(glow->blendMode(), GlowBlendOverlay);
    glow->prepareForFrame(TimeUnit(int64_t(1), 25.0));
    EXPECT_FLOAT_EQ(glow->threshold(), 1.0f);  // 150 % is kept at 100 %
    // createEffect returns a raw pointer that the caller owns, hence the unique_ptr. The cast
    // proves that the registered name makes a glow and not merely some effect.
    std::unique_ptr<RenderEffect> created(RenderEffectManager::createEffect("WY_Glow", mLayer.get()));
    ASSERT_NE(dynamic_cast<GlowEffect*>(created.get()), nullptr);
    // Declared before the copy so that it is destroyed after it: the clone's parent is this layer,
    // not the source's.
    RenderLayer other(mManager.get(), 0, false);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(glow.get(), &other));
    auto* copied = dynamic_cast<GlowEffect*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->parent(), &other);
    // The clone is prepared separately, so matching values show that the parameters themselves
    // were copied.
    copied->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(copied->blendMode(), GlowBlendOverlay);
    EXPECT_FLOAT_EQ(copied->intensity(), 0.7f);
    copied->unprepare();
    glow->unprepare();
}

TEST_F(GlowEffectTest, DarkPictureComesOutUnchanged) {
    KY_REQUIRE_TOOLS("compare");
    constexpr int kW = 96, kH = 64;
    kytest::TempDir dir;
    // Every channel at most 48: luminance at most 0.19, below the default threshold's ramp.
    for (bool opaque : {true, false}) {
        // The remainder by 49 limits colours to 0..48, and 48/255 is about 0.188, under the 0.2
        // where the default threshold begins to let light through. The translucent run maps alpha
        // to 1..255, so no texel is fully transparent.
        auto pixels = kytest::randomRGBA(kW, kH, opaque ? 5 : 6, opaque);
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (i % 4 != 3)
                pixels[i] = static_cast<uint8_t>(pixels[i] % 49);
            else if (!opaque)
                pixels[i] = static_cast<uint8_t>(1 + pixels[i] % 255);
        }
        auto glow = glowOn(kW, kH);
        const auto out = draw(*glow, pixels, kW, kH);
        const std::string in = dir.file(opaque ? "in.png" : "in-alpha.png");
        const std::string ours = dir.file(opaque ? "out.png" : "out-alpha.png");
        ASSERT_TRUE(kytest::writeMagickPicture(in, pixels, kW, kH));
        ASSERT_TRUE(kytest::writeMagickPicture(ours, out, kW, kH));
        std::string ae;
        // ImageMagick's AE metric is the number of differing pixels, so it must be exactly zero.
        // It is printed on stderr, hence the redirect, and null: discards the difference image.
        // The result is judged by the parsed number, not by an exit status.
        kytest::runCommand("compare -metric AE '" + in + "' '" + ours + "' null: 2>&1", &ae);
        EXPECT_EQ(std::stod(ae), 0.0) << (opaque ? "opaque" : "translucent") << ": " << ae;
        ASSERT_NE(glow->pyramid(), nullptr);
        EXPECT_EQ(glow->pyramid()->numLayer(), 5);
        for (int level = 0; level < 5; ++level) {
            // Blur grows by one a level: sigma runs 3, 4, 5, 6, 7 and the sample radius 8, 10, 12,
            // 14, 16. Since each level is also half the size, the reach measured on the layer
            // grows much faster than these numbers.
            EXPECT_EQ(glow->pyramid()->renderer(level)->sigma(), static_cast<float>(3 + level));
            EXPECT_EQ(glow->pyramid()->renderer(level)->sampleRadius(), 8 + 2 * level);
        }
        glow->unprepare();
    }
}

// Tests the shape of the glow rather than exact values: it spreads both ways, falls strictly with
// distance and is weaker in the far corner.
TEST_F(GlowEffectTest, WhiteBlockGlowsAndTheGlowFallsWithDistance) {
    constexpr int kS = 160;
    std::vector<uint8_t> pixels = kytest::solidRGBA(kS, kS, {0, 0, 0, 255});
    for (int y = 60; y < 100; ++y) {
        // Fills three bytes only, leaving the alpha at the 255 set by solidRGBA.
        for (int x = 60; x < 100; ++x) std::fill_n(&pixels[static_cast<size_t>((y * kS + x) * 4)], 3, 255);
    }
    auto glow = glowOn(kS, kS);
    const auto out = draw(*glow, pixels, kS, kS);
    auto red = [&](int x, int y) { return static_cast<int>(out[static_cast<size_t>((y * kS + x) * 4)]); };
    // The block is already at full white, so adding light must saturate at 255 and not wrap round.
    EXPECT_EQ(red(80, 80), 255);
    // Right of the block (its last column is 99), on its middle row and on a diagonal.
    EXPECT_GT(red(119, 80), 0);
    EXPECT_GT(red(80, 119), 0);
    std::vector<int> row;
    // Distances are counted from column 99, so 45 reads column 144, still inside the 160-wide
    // picture. The comparison below is strict, so two equal neighbouring samples would fail.
    for (int d : {2, 5, 10, 20, 30, 45}) row.push_back(red(99 + d, 80));
    for (size_t i = 1; i < row.size(); ++i) EXPECT_GT(row[i - 1], row[i]) << "distance step " << i;
    EXPECT_LT(red(159, 159), red(119, 80));
    glow->unprepare();
}

// The blend formulas of the engine's blend-mode library, per channel.
double blendChannel(BlendMode mode, double base, double blend) {
    // Overlay switches formula at a base of 0.5: with blend 0.5, base 0.25 gives 0.25 and base
    // 0.75 gives 1 - 2 * 0.25 * 0.5 = 0.75. Modes without a case are computed as add, so a new
    // mode in the test below needs its own case here.
    switch (mode) {
        case BlendModeMultiply:
            return base * blend;
        case BlendModeOverlay:
            return base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
        default:
            return std::min(base + blend, 1.0);
    }
}

// Recomputes the output from the input and the glow texture read back after the draw. That
// isolates the final blend: an error in blur or threshold would alter both sides alike.
TEST_F(GlowEffectTest, BlendModesFollowTheEngineFormulas) {
    constexpr int kW = 64, kH = 48;
    // A colour gradient over an opaque layer with bright stripes that feed the glow.
    std::vector<uint8_t> pixels(static_cast<size_t>(kW * kH * 4));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>((y * kW + x) * 4)];
            // Bright columns are 0-7, 24-31 and 48-55, on rows 11 to 39. The gradient factors suit
            // this size: the largest values are 63 * 3 = 189 and 47 * 5 = 235, so no byte wraps.
            const bool bright = (x / 8) % 3 == 0 && y > 10 && y < 40;
            p[0] = bright ? 250 : static_cast<uint8_t>(x * 3);
            p[1] = bright ? 240 : static_cast<uint8_t>(y * 5);
            p[2] = bright ? 200 : static_cast<uint8_t>(128 - x);
            p[3] = 255;
        }
    }
    for (const auto& [choice, mode] :
         std::vector<std::pair<int, BlendMode>>{{1, BlendModeMultiply}, {5, BlendModeOverlay}, {7, BlendModeAdd}}) {
        auto glow = glowOn(kW, kH, blendParam(choice));
        const auto out = draw(*glow, pixels, kW, kH);
        const auto glowPixels = kytest::readTextureRGBA(glow->glowTexture(), kW, kH);
        int worst = 0;
        int glowing = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            const double sa = glowPixels[i + 3] / 255.0;
            for (int c = 0; c < 3; ++c) {
                const double base = pixels[i + c] / 255.0;
                double expected = base;
                // Eight-bit alpha is either 0 or at least 1/255, about 0.004, so this bound
                // separates texels without glow, which must equal the input, and avoids dividing
                // by zero below.
                if (sa >= 0.0001) {
                    // An opaque layer: P.a = min(1, S.a) = S.a, so F = S.a (2 - S.a).
                    const double s = glowPixels[i + c] / 255.0 / sa;
                    const double pa = sa;
                    // The glow's share of the combined coverage. With sa = pa = 0.5 it is 0.5 /
                    // (0.5 + 0.25) = 2/3.
                    const double k = sa / (sa + pa * (1.0 - sa));
                    const double blended = (1.0 - k) * base + k * ((1.0 - pa) * s + pa * blendChannel(mode, base, s));
                    expected = base * (1.0 - sa) + blended * sa;
                }
                worst = std::max(worst, std::abs(static_cast<int>(std::lround(expected * 255.0)) - out[i + c]));
            }
            EXPECT_EQ(out[i + 3], 255);
            glowing += sa > 0.1 ? 1 : 0;
        }
        // More than 768 of the 3072 texels must have visible glow; otherwise a blend that did
        // nothing could pass the error check.
        EXPECT_GT(glowing, kW * kH / 4) << choice;
        EXPECT_LE(worst, 3) << "choice " << choice;
        glow->unprepare();
    }
}

TEST_F(GlowEffectTest, TexturesAreMadeOncePerSizeAndReleased) {
    const auto pixels = kytest::randomRGBA(40, 30, 9, true);
    auto glow = glowOn(40, 30);
    draw(*glow, pixels, 40, 30);
    const uint32_t glowTexture = glow->glowTexture();
    const GaussianBlurPyramid* pyramid = glow->pyramid();
    // A copy of the names, needed after the resize to ask GL whether the old textures are gone.
    const auto levels = pyramid->blurTexs();
    // Taken after the first draw, because that draw creates the textures, buffers and programs.
    // From here on, further draws at the same size may add no name of any of the three kinds.
    const auto textures = kytest::liveNames(glIsTexture);
    const auto buffers = kytest::liveNames(glIsBuffer);
    const auto programs = kytest::liveNames(glIsProgram);
    draw(*glow, pixels, 40, 30);
    draw(*glow, pixels, 40, 30);
    EXPECT_EQ(glow->glowTexture(), glowTexture);
    EXPECT_EQ(glow->pyramid(), pyramid);
    EXPECT_EQ(pyramid->blurTexs(), levels);
    EXPECT_TRUE(kytest::newNames(textures, kytest::liveNames(glIsTexture)).empty());
    EXPECT_TRUE(kytest::newNames(buffers, kytest::liveNames(glIsBuffer)).empty());
    EXPECT_TRUE(kytest::newNames(programs, kytest::liveNames(glIsProgram)).empty());
    // A new size between frames rebuilds the glow texture and the pyramid's levels for it, not
    // their programs: a layer whose canvas changes size at every frame builds none again.
    mLayer->layerSizeExtendData().reset(Vec2i(20, 14));
    // The build count covers all shaders, so only differences from this value are meaningful.
    const uint64_t built = GLShader::buildCount();
    draw(*glow, kytest::randomRGBA(20, 14, 9, true), 20, 14);
    EXPECT_EQ(GLShader::buildCount(), built);
    // Another glow of the same render builds its merge and its blend, and takes the levels'
    // programs from the render's.
    auto other = std::make_unique<GlowEffect>(mLayer.get());
    draw(*other, kytest::randomRGBA(20, 14, 9, true), 20, 14);
    EXPECT_EQ(GLShader::buildCount() - built, 2u);
    // Released before the texture snapshot below, so that the drop counted at the end comes from
    // the first glow alone.
    other->unprepare();
    EXPECT_EQ(glow->glowTextureSize(), Vec2i(20, 14));
    EXPECT_EQ(glow->pyramid()->width(), 20);
    // 20 x 14 gives 20 x 14, 10 x 7, 5 x 4 and 3 x 2; the next would be 2 x 1, too small. The
    // pyramid is fetched from the glow again here instead of through the pointer saved before the
    // resize.
    EXPECT_EQ(glow->pyramid()->numLayer(), 4);
    for (uint32_t level : levels) EXPECT_FALSE(glIsTexture(level));
    const auto before = kytest::liveNames(glIsTexture);
    // Copied before unprepare, after which pyramid() returns null.
    const auto kept = glow->pyramid()->blurTexs();
    glow->unprepare();
    EXPECT_EQ(glow->glowTexture(), 0u);
    EXPECT_EQ(glow->pyramid(), nullptr);
    for (uint32_t level : kept) EXPECT_FALSE(glIsTexture(level));
    EXPECT_LT(kytest::liveNames(glIsTexture).size(), before.size());
}

// Reads level 0 to see what the threshold let through. A uniform picture stays uniform under a
// blur with repeated edges, so the centre texel shows the thresholded value itself.
TEST_F(GlowEffectTest, ThresholdKeepsPremultipliedLuminanceAboveIt) {
    struct Case {
        std::array<uint8_t, 4> pixel;
        bool kept;
    };
    // Threshold 0.8: luminance at or below 0.2 is dropped, from 0.21 it passes whole.
    const std::vector<Case> cases = {
        {{51, 51, 51, 255}, false},   {{54, 54, 54, 255}, true},
        {{255, 255, 255, 255}, true}, {{100, 100, 100, 128}, false},  // 0.197 once premultiplied
        {{255, 0, 0, 255}, true},                                     // 0.299
        {{0, 0, 255, 255}, false}};                                   // 0.114
    for (const Case& c : cases) {
        auto glow = glowOn(16, 16);
        draw(*glow, kytest::solidRGBA(16, 16, c.pixel), 16, 16);
        const auto level0 = kytest::readTextureRGBA(glow->pyramid()->blurTexs()[0], 16, 16);
        const size_t centre = (8 * 16 + 8) * 4;
        if (c.kept) {
            // The two comparisons act as 0 or 1 factors: colour channels expect colour times alpha
            // over 255, and the alpha channel expects alpha itself.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(level0[centre + k], c.pixel[k] * c.pixel[3] / 255 * (k < 3) + c.pixel[3] * (k == 3), 1);
        } else {
            // The whole level must be zero, alpha included, since a dropped texel that kept its
            // alpha would still cover the layer.
            EXPECT_EQ(level0, kytest::solidRGBA(16, 16, {0, 0, 0, 0})) << int(c.pixel[0]);
        }
        glow->unprepare();
    }
}

// Compiles the blur and its preparing pass for several blur sizes, with and without the threshold,
// and searches the source text to check which of the two passes holds which step.
TEST_F(GlowEffectTest, PremultiplyingVariantsLink) {
    for (float size : {0.0f, 3.0f, 7.0f, 30.0f}) {
        int64_t radius = 0;
        float sigma = 0.0f;
        GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(size, radius, sigma);
        for (bool threshold : {false, true}) {
            GaussianBlurShader::Options options;
            options.flip = false;
            options.digits = 6;
            options.premultiplyRead = true;
            options.thresholdRead = threshold;
            const std::string fragment = GaussianBlurShader::getFragmentFunction(radius, sigma, options);
            GLShader shader(GaussianBlurShader::getVertexFunction(radius, sigma, options), fragment);
            shader.buildShader();
            EXPECT_NE(shader.program(), 0u) << size << " " << threshold;
            EXPECT_EQ(fragment.find("/ sum.a"), std::string::npos);  // the sum is output as it stands
            // The threshold and the premultiplying are the pass before's, one read a texel.
            const std::string premultiply = GaussianBlurShader::getPremultiplyFunction(options);
            GLShader first(GaussianBlurShader::getVertexFunction(0, sigma, options), premultiply);
            first.buildShader();
            EXPECT_NE(first.program(), 0u) << size << " " << threshold;
            // smoothstep appears in the preparing pass exactly when the threshold is on, and the
            // next check requires that the blur does not contain it in either case.
            EXPECT_EQ(premultiply.find("smoothstep") != std::string::npos, threshold);
            EXPECT_EQ(fragment.find("smoothstep"), std::string::npos);
        }
    }
}

TEST_F(GlowEffectTest, FlippedInputGlowsTheSameUpright) {
    constexpr int kW = 48, kH = 32;
    auto pixels = kytest::randomRGBA(kW, kH, 12, true);
    // The white block sits on rows 4 to 11 of 32, off centre, so a glow laid down upside-down
    // would land visibly elsewhere.
    for (int y = 4; y < 12; ++y) {
        for (int x = 6; x < 20; ++x) std::fill_n(&pixels[static_cast<size_t>((y * kW + x) * 4)], 3, 255);
    }
    auto glow = glowOn(kW, kH);
    const auto upright = draw(*glow, pixels, kW, kH);
    const GLuint flipped = kytest::engineTexture(kW, kH, kytest::reverseRows(pixels, kW, kH));
    // Rows and flag are reversed together, so both draws describe the same picture. The upright
    // result was already copied to memory, so this draw may reuse the output texture.
    glow->draw(GLTexture(flipped, true), TimeUnit(int64_t(0), 25.0));
    EXPECT_LE(kytest::maxChannelDifference(kytest::readTextureRGBA(glow->getOutputTexture().id, kW, kH), upright), 1);
    glDeleteTextures(1, &flipped);
    glow->unprepare();
}

TEST_F(GlowEffectTest, TinyLayerAndEmptyInputDrawNoGlow) {
    // White is above the threshold, so the unchanged output comes from the missing levels and not
    // from the picture being dark.
    const auto pixels = kytest::solidRGBA(2, 2, {255, 255, 255, 255});
    auto glow = glowOn(2, 2);
    EXPECT_EQ(draw(*glow, pixels, 2, 2), pixels);
    EXPECT_EQ(glow->pyramid()->numLayer(), 0);
    // Texture name 0 stands for no input. The output must be cleared, not left showing the
    // previous draw.
    glow->draw(GLTexture(0, false), TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(kytest::readTextureRGBA(glow->getOutputTexture().id, 2, 2), kytest::solidRGBA(2, 2, {0, 0, 0, 0}));
    glow->unprepare();
}

namespace glowmodel {

// A texture of the model: straight or premultiplied RGBA in 0..1, rows in picture order.
struct Texture {
    int w = 0, h = 0;
    std::vector<double> v;
    // Coordinates outside the picture are clamped, so reads beyond an edge repeat the nearest
    // texel.
    double at(int x, int y, int c) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return v[static_cast<size_t>((y * w + x) * 4 + c)];
    }
    // Linear filtering at normalised (u, v), the edge texels repeated.
    double linear(double u, double vv, int c) const {
        // Texel centres lie at half steps, hence the -0.5. With w = 4, u = 0.5 gives fx = 1.5, an
        // even mix of texels 1 and 2; floor rather than truncation keeps the fractions in 0..1 for
        // points left of the first centre.
        const double fx = u * w - 0.5, fy = vv * h - 0.5;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const double ax = fx - x0, ay = fy - y0;
        return (1 - ay) * ((1 - ax) * at(x0, y0, c) + ax * at(x0 + 1, y0, c)) +
               ay * ((1 - ax) * at(x0, y0 + 1, c) + ax * at(x0 + 1, y0 + 1, c));
    }
};

// Eight bits a channel, as the engine's textures hold them.
double stored(double value) { return std::round(std::clamp(value, 0.0, 1.0) * 255.0) / 255.0; }

// One pass of the Gaussian of blur size pixels into a w x h texture along (dx, dy): the centre
// and the merged pairs either side, each read filtered from source at the fragment's point.
Texture pass(const Texture& source, int w, int h, float pixels, int dx, int dy) {
    int64_t radius = 0;
    float sigma = 0.0f;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(pixels, radius, sigma);
    const std::vector<float> weights = GaussianBlurShader::weights(radius, sigma);
    const std::vector<GaussianBlurShader::Pair> pairs = GaussianBlurShader::pairs(weights, radius);
    // Starts at zero and is filled completely below, at the target's size, which may be half the
    // source's. The halving happens inside the blur, through filtered reads, not as a step of its
    // own.
    Texture out{w, h, std::vector<double>(static_cast<size_t>(w * h * 4))};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            for (int c = 0; c < 4; ++c) {
                double sum = weights[0] * source.linear(u, v, c);
                for (const auto& pair : pairs) {
                    // Offsets are in texels of the target, not of the source. When the source is
                    // twice as wide, an offset of 1.5 spans three source texels.
                    const double ox = dx * pair.offset / w, oy = dy * pair.offset / h;
                    sum += pair.weight * (source.linear(u + ox, v + oy, c) + source.linear(u - ox, v - oy, c));
                }
                out.v[static_cast<size_t>((y * w + x) * 4 + c)] = stored(sum);
            }
        }
    }
    return out;
}

// The glow as its header and shaders define it, on a straight picture: every texel premultiplied
// and kept where its premultiplied luminance passes the threshold; level 0 that picture blurred
// by size 3 (every tap of the first pass at its texel), each further level half the size before
// it blurred by a size one more; the levels added with the glow's weights; the sum laid over the
// layer in the add mode. Returns the effect's straight output.
Texture glow(const Texture& layer, double threshold, float intensity, float fineWeight) {
    Texture kept = layer;
    for (size_t i = 0; i < kept.v.size(); i += 4) {
        // Alpha is read from the untouched layer. The luminance is taken after the multiplication,
        // so a bright but thin texel can fail the threshold.
        const double a = layer.v[i + 3];
        double* p = &kept.v[i];
        for (int c = 0; c < 3; ++c) p[c] *= a;
        const double luminance = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        const double edge = 1.0 - threshold;
        // The same ramp as smoothstep from edge to edge + 0.01: with threshold 0.8, luminance
        // 0.205 gives t = 0.5 and keeps half of the texel. With threshold 1 the ramp starts at 0,
        // so black still contributes nothing.
        const double t = std::clamp((luminance - edge) / 0.01, 0.0, 1.0);
        const double keep = t * t * (3.0 - 2.0 * t);
        // Alpha is scaled with the colour, which keeps the texel premultiplied.
        for (int c = 0; c < 4; ++c) p[c] *= keep;
    }
    const std::vector<Vec2i> sizes = GaussianBlurPyramid::levelSizes(layer.w, layer.h, 10, 5);
    std::vector<Texture> levels;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const float pixels = static_cast<float>(GlowEffect::kPyramidRadius + static_cast<int>(i) + 1);
        Texture across;
        if (i == 0) {
            int64_t radius = 0;
            float sigma = 0.0f;
            GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(pixels, radius, sigma);
            const std::vector<float> w = GaussianBlurShader::weights(radius, sigma);
            across = Texture{layer.w, layer.h, std::vector<double>(kept.v.size())};
            for (int y = 0; y < layer.h; ++y) {
                for (int x = 0; x < layer.w; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        double sum = 0.0;
                        // Reads 2 * radius + 1 whole texels along the column, without pairs or
                        // filtering; radius 8 means 17 reads. The weights are symmetric, so abs(k)
                        // indexes a table that holds one side only.
                        for (int k = static_cast<int>(-radius); k <= radius; ++k) {
                            sum += w[static_cast<size_t>(std::abs(k))] * kept.at(x, y + k, c);
                        }
                        across.v[static_cast<size_t>((y * layer.w + x) * 4 + c)] = stored(sum);
                    }
                }
            }
        } else {
            // The vertical pass already writes at this level's size, so the horizontal pass after
            // it reads and writes the same size. Each level starts from the finished level before
            // it, so the blurs accumulate.
            across = pass(levels.back(), sizes[i].x, sizes[i].y, pixels, 0, 1);
        }
        levels.push_back(pass(across, sizes[i].x, sizes[i].y, pixels, 1, 0));
    }
    const int n = static_cast<int>(levels.size());
    Texture out{layer.w, layer.h, std::vector<double>(layer.v.size())};
    for (int y = 0; y < layer.h; ++y) {
        for (int x = 0; x < layer.w; ++x) {
            const size_t at = static_cast<size_t>((y * layer.w + x) * 4);
            double S[4] = {0, 0, 0, 0};
            for (int i = 0; i < n; ++i) {
                const double c = 1.0 / n, d = 1.0 - c * i;
                // Written out again instead of calling ComputeWeights, so the model also checks
                // the weights that the effect uses.
                const double weight = intensity * ((1.0 + c - d) * (1.0 - d) + fineWeight * d);
                for (int k = 0; k < 4; ++k) {
                    // Sampling each level at the layer's own normalised point enlarges the small
                    // levels by linear filtering.
                    S[k] += weight * levels[static_cast<size_t>(i)].linear((x + 0.5) / layer.w, (y + 0.5) / layer.h, k);
                }
            }
            // Rounded once after all levels are summed, and before the alpha test and division
            // below, so that those work on eight-bit values.
            for (double& s : S) s = stored(s);
            const double* texel = &layer.v[at];
            if (S[3] < 0.0001) {
                std::copy_n(texel, 4, &out.v[at]);
                continue;
            }
            // P is the layer's premultiplied colour with its alpha limited to the glow's. F is the
            // coverage of both together: P.a = S.a = 0.5 gives 0.75.
            double P[4] = {texel[0] * texel[3], texel[1] * texel[3], texel[2] * texel[3], std::min(texel[3], S[3])};
            const double F = S[3] + P[3] * (1.0 - S[3]);
            double R[4];
            R[3] = texel[3] * (1.0 - S[3]) + S[3];
            for (int k = 0; k < 3; ++k) {
                const double s = S[k] / S[3];
                const double blended = std::min(P[k] + s, 1.0);
                const double C = (1.0 - S[3] / F) * P[k] + (S[3] / F) * ((1.0 - P[3]) * s + P[3] * blended);
                R[k] = (texel[k] * texel[3]) * (1.0 - S[3]) + C * S[3];
            }
            // R is premultiplied, so dividing by its alpha gives back straight colour. The divisor
            // is at least S[3], which is above zero on this path.
            for (int k = 0; k < 3; ++k) out.v[at + static_cast<size_t>(k)] = stored(R[k] / R[3]);
            out.v[at + 3] = stored(R[3]);
        }
    }
    return out;
}

}  // namespace glowmodel

using GlowCompositionTest = kytest::EffectHarness;

// A half-covered shape above an opaque one, glowing over a colour layer: the glow reads the
// layer's straight colour premultiplied texel by texel, so where the two shapes meet and where
// either meets the empty canvas the picture is the model's, not that of straight colours
// filtered between two texels and premultiplied afterwards (three levels off across the seam,
// six along the empty canvas).
TEST_F(GlowCompositionTest, HalfCoveredAndOpaqueShapesGlowOverAColourAsTheirPremultipliedColour) {
    // Half-covered colour fills rows 12 to 31 and opaque colour rows 32 to 51, both on columns 24
    // to 103. The rest of the shapes picture is zero, giving the glow an empty canvas to spread
    // over.
    constexpr int kW = 128, kH = 64;
    const uint8_t background[4] = {30, 60, 90, 255};
    makeLayer(kW, kH, 100, kW, kH);
    kytest::Picture colour(kW * kH * 4), shapes(kW * kH * 4, 0);
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = background[i % 4];
    for (int y = 12; y < 52; ++y) {
        for (int x = 24; x < 104; ++x) {
            const uint8_t half[4] = {220, 60, 40, 128}, opaque[4] = {40, 160, 220, 255};
            std::copy_n(y < 32 ? half : opaque, 4, &shapes[static_cast<size_t>((y * kW + x) * 4)]);
        }
    }
    addPictureSource("colour", colour, kW, kH);
    addPictureSource("shapes", shapes, kW, kH);
    // Threshold 100 %: every texel with any premultiplied luminance glows.
    const kytest::Picture frame = drawLayers(
        R"([{"type": 1, "uuid": "colour", "source": "colour", "range": [0, 1000]},
            {"type": 1, "uuid": "shapes", "source": "shapes", "range": [0, 1000],
             "effects": [{"name": "WY_Glow", "data": [
                {"param_index": 1, "type": 5, "frames": 1, "value": 100}]}]}])");
    ASSERT_EQ(frame.size(), colour.size());

    glowmodel::Texture layer{kW, kH, std::vector<double>(shapes.size())};
    for (size_t i = 0; i < shapes.size(); ++i) layer.v[i] = shapes[i] / 255.0;
    // The arguments mirror the layer data above: threshold 100 % is 1.0, and intensity and fine
    // weight are left at their defaults of 0.5.
    const glowmodel::Texture glowed = glowmodel::glow(layer, 1.0, 0.5f, 0.5f);
    // Eight-bit levels, filtered and added, leave up to three levels anywhere; across the seam
    // (rows 28 to 35) the picture holds within two of the model.
    int worst = 0, worstX = 0, worstY = 0;
    double seam = 0.0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t at = static_cast<size_t>((y * kW + x) * 4);
            const double a = glowed.v[at + 3];
            for (int c = 0; c < 3; ++c) {
                // The model returns straight colour, so it is multiplied by its alpha here and
                // laid over the background, as the frame shows the shapes over the colour layer.
                const double model = 255.0 * glowed.v[at + c] * a + (1.0 - a) * background[c];
                const int error = std::abs(frame[at + c] - static_cast<int>(std::lround(model)));
                if (error > worst) worst = error, worstX = x, worstY = y;
                // Measured against the unrounded model, so the limit of two is finer than whole
                // levels. Columns 28 to 99 stay four texels inside the shapes' sides.
                if (y >= 28 && y < 36 && x >= 28 && x < 100) seam = std::max(seam, std::abs(frame[at + c] - model));
            }
        }
    }
    // The position of the worst texel is printed because it tells a fault at the seam from one
    // along the outer edge.
    EXPECT_LE(worst, 3) << "at " << worstX << "," << worstY;
    EXPECT_LE(seam, 2.0);
}

}  // namespace
