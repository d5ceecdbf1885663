/*
 * Checks a two-pass Gaussian blur from its arithmetic up to whole compositions. A blur size
 * becomes a sample radius and a sigma, these become normalised weights, neighbouring weights merge
 * into pairs, and the pairs are written as numbers into the shader text that the effect draws
 * with. The expected results come from hand-worked tables, a second writing of the radius formula,
 * ImageMagick, and Gaussian models computed on the CPU. Tests that draw with an effect of their
 * own unprepare it before they delete the textures they made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "effects/blur/GaussianBlurShader.h"
#include "gl/GLShader.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

// The radius rule written out independently: natural logarithm of the cut-off times the
// Gaussian's peak, in single precision, made even.
int64_t referenceRadius(float sigma) {
    // Below sigma 1 there is nothing to sample, so the blur becomes a copy.
    if (sigma < 1.0f) return 0;
    const float twoPi = 2.0f * 3.14159265f;
    // For sigma 2 this is 5.013 / 256 = 0.0196. Its logarithm is -3.93, the radicand 31.5 and the
    // root 5.6, so the floor is 5 and the radius is made even as 6.
    const float peakArgument = std::sqrt(twoPi * sigma * sigma) / 256.0f;
    const float radicand = -2.0f * sigma * sigma * std::log(peakArgument);
    // Above a sigma of about 102.1 the argument passes 1 and its logarithm turns positive. The
    // root of the negative radicand would be NaN, so the radius is 0 from sigma 103 on.
    if (radicand < 0.0f) return 0;
    const int64_t r = static_cast<int64_t>(std::floor(std::sqrt(radicand)));
    return r % 2 == 0 ? r : r + 1;
}

TEST(GaussianBlurShaderTest, RadiusRuleFollowsItsTableAndAnIndependentEvaluation) {
    // The radius does not grow with the size throughout: it climbs to 62, stays there from 55 to
    // 69, then falls to 20 at 100 and to 0 at 103. Sizes are rounded first, so 0.4 counts as sigma
    // 0.
    const std::vector<std::pair<float, int64_t>> table = {
        {0.4f, 0}, {1, 4},   {2, 6},   {3, 8},   {4, 10},   {5, 12},   {10, 22}, {20, 36}, {50, 60}, {55, 62},
        {62, 62},  {69, 62}, {80, 56}, {90, 46}, {100, 20}, {101, 16}, {102, 6}, {103, 0}, {500, 0}};
    for (const auto& [size, radius] : table) {
        // Starting from -1, which no row expects for either value, shows that the call really
        // wrote both results.
        int64_t r = -1;
        float sigma = -1.0f;
        GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(size, r, sigma);
        EXPECT_EQ(r, radius) << "size " << size;
        EXPECT_EQ(sigma, std::round(size));
    }
    // The range runs past 103 so that the rise, the plateau, the fall and the zero stretch are all
    // compared with the formula, one whole sigma at a time.
    for (int s = 0; s <= 130; ++s) {
        int64_t r = -1;
        float sigma = 0.0f;
        GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(static_cast<float>(s), r, sigma);
        EXPECT_EQ(r, referenceRadius(static_cast<float>(s))) << "sigma " << s;
        EXPECT_LE(r, GaussianBlurShader::kMaxSampleRadius);
    }
    // Values that no template should hold stay finite and bounded.
    for (float hostile : {1e30f, -1e30f, INFINITY, -INFINITY, NAN, -7.0f}) {
        int64_t r = -1;
        float sigma = 0.0f;
        GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(hostile, r, sigma);
        EXPECT_EQ(r, 0) << hostile;
        EXPECT_TRUE(std::isfinite(sigma)) << hostile;
        EXPECT_LE(std::fabs(sigma), GaussianBlurShader::kMaxBlurPixels);
    }
}

TEST(GaussianBlurShaderTest, WeightsAndMergedPairsMatchHandValues) {
    struct Case {
        int64_t radius;
        float sigma;
        float w0;
        std::vector<std::pair<float, float>> pairs;  // offset, weight
    };
    // A pair stands for two neighbouring texels read with one linearly filtered sample. For sigma
    // 2, w1 = 0.1802 and w2 = 0.1239 add up to 0.304, and the offset is (1 * 0.1802 + 2 * 0.1239)
    // / 0.304 = 1.407.
    const std::vector<Case> cases = {
        {4, 2.0f, 0.2042f, {{1.407f, 0.304f}, {3.294f, 0.09391f}}},
        {6, 2.0f, 0.1997f, {{1.407f, 0.2973f}, {3.294f, 0.09185f}, {5.202f, 0.01099f}}},
    };
    for (const Case& c : cases) {
        const auto w = GaussianBlurShader::weights(c.radius, c.sigma);
        ASSERT_EQ(w.size(), static_cast<size_t>(c.radius + 1));
        // The list holds the centre and one side of the kernel, radius + 1 values, so everything
        // but the centre counts twice towards the sum of 1.
        double total = w[0];
        for (size_t i = 1; i < w.size(); ++i) total += 2.0 * w[i];
        EXPECT_NEAR(total, 1.0, 1e-6);
        EXPECT_NEAR(w[0], c.w0, 5e-5);
        const auto pairs = GaussianBlurShader::pairs(w, c.radius);
        ASSERT_EQ(pairs.size(), c.pairs.size());
        for (size_t k = 0; k < pairs.size(); ++k) {
            EXPECT_NEAR(pairs[k].offset, c.pairs[k].first, 5e-4) << k;
            EXPECT_NEAR(pairs[k].weight, c.pairs[k].second, 5e-5) << k;
        }
        // The numbers reach the texts with four significant digits.
        const std::string fragment = GaussianBlurShader::getFragmentFunction(c.radius, c.sigma, {});
        EXPECT_NE(fragment.find(GaussianBlurShader::number(c.w0, 4)), std::string::npos) << fragment;
    }
    // A whole number must keep its ".0", since GLSL ES does not turn an integer literal into a
    // float. The second argument counts significant digits, so leading zeros do not use any up.
    EXPECT_EQ(GaussianBlurShader::number(2.0f, 4), "2.0");
    EXPECT_EQ(GaussianBlurShader::number(0.09391f, 4), "0.09391");
    EXPECT_EQ(GaussianBlurShader::number(0.0109912f, 6), "0.0109912");
}

// The vertex stage hands on the texel's coordinates alone: each fragment computes its pairs'
// (interpolating one varying a pair costs a software rasterizer more).
TEST(GaussianBlurShaderTest, EveryPairIsComputedPerFragment) {
    for (const auto& [radius, sigma] : std::vector<std::pair<int64_t, float>>{{36, 20.0f}, {12, 5.0f}, {62, 60.0f}}) {
        SCOPED_TRACE(radius);
        const std::string vertex = GaussianBlurShader::getVertexFunction(radius, sigma, {});
        const std::string fragment = GaussianBlurShader::getFragmentFunction(radius, sigma, {});
        size_t varyings = 0;
        // The search resumes one character after the last hit, so each occurrence counts once. A
        // second varying would mean that sample coordinates had moved into the vertex stage.
        for (size_t at = vertex.find("varying"); at != std::string::npos; at = vertex.find("varying", at + 1))
            ++varyings;
        EXPECT_EQ(varyings, 1u) << vertex;
        // Two texels share a pair, and an odd one left over would get its own: radius 36 gives 18
        // pairs and 62 gives 31. Each pair is read once on either side of the centre.
        const size_t pairs = static_cast<size_t>(radius / 2 + radius % 2);
        for (const char* side : {"textureCoords + singleStep * ", "textureCoords - singleStep * "}) {
            size_t count = 0;
            for (size_t at = fragment.find(side); at != std::string::npos; at = fragment.find(side, at + 1)) ++count;
            EXPECT_EQ(count, pairs) << side;
        }
    }
}

using GaussianBlurEffectTest = kytest::RenderManagerTest;

TEST_F(GaussianBlurEffectTest, EveryGeneratedVariantLinks) {
    // The sizes reach both ends of the generator: no samples at 0, the longest text with radius 62
    // at 60, and a wide sigma with a short radius at 102 (for a ratio of 1, which calling the rule
    // directly implies).
    for (float size : {0.0f, 1.0f, 2.0f, 5.0f, 20.0f, 60.0f, 102.0f}) {
        int64_t radius = 0;
        float sigma = 0.0f;
        GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(size, radius, sigma);
        for (int variant = 0; variant < 3; ++variant) {
            // Variant 0 is the plain form, 1 the coloured and 2 the alpha-only one. The last also
            // turns flip off and writes six digits, so both settings of those options get
            // compiled.
            GaussianBlurShader::Options options;
            options.colored = variant == 1;
            options.alphaOnly = variant == 2;
            options.flip = variant != 2;
            options.digits = variant == 2 ? 6 : 4;
            GLShader shader(GaussianBlurShader::getVertexFunction(radius, sigma, options),
                            GaussianBlurShader::getFragmentFunction(radius, sigma, options));
            shader.buildShader();
            EXPECT_NE(shader.program(), 0u) << "size " << size << " variant " << variant;
        }
    }
}

// The chain's budget counts a blur's passes by the texels their fragments read (a pass reading one
// texel a pixel is one full pass, each further texel an eighth): read off the texts the blur draws
// with, the plain form's premultiplying pass one texel, its two blur passes the pairs; the
// coloured form the pairs in two passes and nothing before them.
TEST_F(GaussianBlurEffectTest, CountedWorkFollowsTheTexelsTheGeneratedPassesRead) {
    // Counts sampling calls in the text. That equals the texels read per fragment as long as the
    // samples are written out one by one; reads inside a loop would count once.
    auto reads = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("texture2D(texture_v1e"); at != std::string::npos;
             at = text.find("texture2D(texture_v1e", at + 1)) {
            ++count;
        }
        return count;
    };
    struct Case {
        float size;
        bool colored;
    };
    const std::vector<Case> cases = {{2.0f, false},  {5.0f, false}, {12.0f, false}, {20.0f, false},
                                     {60.0f, false}, {5.0f, true},  {60.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.colored ? " coloured" : ""));
        // Radius and sigma are taken from the effect itself below, so the expected work holds
        // whatever ratio the fixture's manager applies to the size.
        GaussianBlurEffect blur(mManager.get(), false);
        blur.setBlurScale(c.size);
        if (c.colored) blur.setColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
        GaussianBlurShader::Options options;
        options.colored = c.colored;
        double expected = 0.0;
        if (GaussianBlurShader::premultipliesFirst(options)) {
            EXPECT_EQ(reads(GaussianBlurShader::getPremultiplyFunction(options)), 1u);
            expected += 1.0;
        }
        EXPECT_EQ(GaussianBlurShader::premultipliesFirst(options), !c.colored);
        for (auto pass : {GaussianBlurShader::Options::Pass::First, GaussianBlurShader::Options::Pass::Second}) {
            options.pass = pass;
            const size_t read =
                reads(GaussianBlurShader::getFragmentFunction(blur.sampleRadius(), blur.sigma(), options));
            // The centre texel plus two reads per pair. Radius 12 has 6 pairs and 13 reads, so a
            // pass costs 1 + 12 / 8 = 2.5; two passes and the premultiplying one make 6 for the
            // plain form.
            EXPECT_EQ(read, size_t(1 + 2 * (blur.sampleRadius() / 2 + blur.sampleRadius() % 2)));
            expected += 1.0 + static_cast<double>(read - 1) / 8.0;
        }
        EXPECT_DOUBLE_EQ(blur.workPerPixel(), expected);
    }
}

TEST_F(GaussianBlurEffectTest, TwoPixelBlurMatchesImageMagickOnTestsrc) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string in = dir.file("in.png");
    const std::string out = dir.file("out.png");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=256x256:rate=1 -frames:v 1 '" + in + "'"),
              0);
    // The 6x2 argument fixes ImageMagick's radius at the 6 that the rule gives for sigma 2, so
    // both kernels end at the same texel. The edge setting must come before the blur to apply to
    // it, and it repeats border pixels as the engine's sampling does.
    ASSERT_EQ(kytest::runCommand("convert '" + in + "' -virtual-pixel edge -blur 6x2 '" + out + "'"), 0);
    const auto input = kytest::magickRGBA(in);
    const auto reference = kytest::magickRGBA(out);
    ASSERT_EQ(input.size(), 256u * 256u * 4u);
    // At a ratio of 100 the size 2 stays 2 pixels; a lower ratio would shrink sigma and no longer
    // match the reference.
    makeManager(256, 256, 100);
    GaussianBlurEffect blur(mManager.get(), true);
    blur.setBlurScale(2.0f);
    ASSERT_EQ(blur.sampleRadius(), 6);
    // Rows go in top first and come back top first: the blur is the same either way up.
    const GLuint texture = kytest::engineTexture(256, 256, input);
    GLRenderDestination target(256, 256, -1, true, -1);
    blur.blurTexture(GLTexture(texture, false), 256, 256, &target);
    const auto ours = kytest::readTextureRGBA(target.texture(), 256, 256);
    EXPECT_LE(kytest::maxChannelDifference(ours, reference), 3);
    blur.unprepare();
    glDeleteTextures(1, &texture);
}

TEST_F(GaussianBlurEffectTest, BlurSizeFollowsTheRatioAndRebuildsOnlyOnChange) {
    makeManager(64, 32, 50);
    GaussianBlurEffect blur(mManager.get(), false);
    // These are the starting values, not a result of the radius rule, which would give 6 for sigma
    // 2. They hold until a size is set.
    EXPECT_EQ(blur.sampleRadius(), 4);
    EXPECT_EQ(blur.sigma(), 2.0f);
    // The ratio of 50 % halves the size before the rule is applied: 10 becomes sigma 5 and radius
    // 12.
    blur.setBlurScale(10.0f);
    EXPECT_EQ(blur.sigma(), 5.0f);
    EXPECT_EQ(blur.sampleRadius(), 12);
    const GLuint texture = kytest::makeTextureRGBA(8, 8);
    GLRenderDestination target(8, 8, -1, true, -1);
    blur.blurTexture(GLTexture(texture, false), 8, 8, &target);
    // Drawing builds the shader and clears the flag. Setting the same size again must leave it
    // clear, or an unchanged blur would be recompiled frame after frame.
    EXPECT_FALSE(blur.shaderDirty());
    blur.setBlurScale(10.0f);
    EXPECT_FALSE(blur.shaderDirty());
    blur.setBlurScale(206.0f);  // 103 after the ratio: a copy
    EXPECT_EQ(blur.sampleRadius(), 0);
    EXPECT_TRUE(blur.shaderDirty());
    blur.unprepare();
    glDeleteTextures(1, &texture);
}

TEST_F(GaussianBlurEffectTest, CopyAndColourWhenTheRadiusIsZero) {
    const auto pixels = kytest::randomRGBA(16, 16, 7, false);
    const GLuint texture = kytest::engineTexture(16, 16, pixels);
    GaussianBlurEffect blur(mManager.get(), false);
    blur.setBlurScale(0.4f);
    ASSERT_EQ(blur.sampleRadius(), 0);
    GLRenderDestination target(16, 16, -1, true, -1);
    blur.blurTexture(GLTexture(texture, false), 16, 16, &target);
    // Radius 0 has to copy byte for byte. Going through 8-bit premultiplied colour would change
    // the straight colour of pixels with a low alpha.
    EXPECT_EQ(kytest::readTextureRGBA(target.texture(), 16, 16), pixels);
    blur.setColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    // The coloured form is a different shader text, so a new colour calls for a rebuild even
    // though the radius has not changed.
    EXPECT_TRUE(blur.shaderDirty());
    blur.blurTexture(GLTexture(texture, false), 16, 16, &target);
    const auto painted = kytest::readTextureRGBA(target.texture(), 16, 16);
    for (size_t i = 0; i < painted.size(); i += 4) {
        ASSERT_EQ(painted[i], 255);
        ASSERT_EQ(painted[i + 1], 0);
        // The paint replaces the colour alone; with radius 0 the alpha is the source's own,
        // unblurred.
        ASSERT_EQ(painted[i + 3], pixels[i + 3]);
    }
    blur.unprepare();
    glDeleteTextures(1, &texture);
}

TEST_F(GaussianBlurEffectTest, ColouredBlurPaintsTheBlurredAlpha) {
    // An opaque square in a transparent field: the colour is everywhere, alpha falls off smoothly.
    std::vector<uint8_t> pixels(32 * 32 * 4, 0);
    // The square covers texels 12 to 19 both ways, so x = 11 is the first column outside it and x
    // = 8 lies three further out.
    for (int y = 12; y < 20; ++y) {
        for (int x = 12; x < 20; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>((y * 32 + x) * 4)];
            p[0] = 10, p[1] = 200, p[2] = 30, p[3] = 255;
        }
    }
    const GLuint texture = kytest::engineTexture(32, 32, pixels);
    GaussianBlurEffect blur(mManager.get(), false);
    blur.setBlurScale(3.0f);
    blur.setColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    GLRenderDestination target(32, 32, -1, true, -1);
    blur.blurTexture(GLTexture(texture, false), 32, 32, &target);
    const auto out = kytest::readTextureRGBA(target.texture(), 32, 32);
    auto at = [&out](int x, int y) { return &out[static_cast<size_t>((y * 32 + x) * 4)]; };
    EXPECT_EQ(at(16, 16)[2], 255);
    EXPECT_EQ(at(16, 16)[0], 0);
    EXPECT_GT(at(16, 16)[3], at(11, 16)[3]);
    EXPECT_GT(at(11, 16)[3], at(8, 16)[3]);
    EXPECT_GT(at(10, 16)[3], 0);
    // The corner is 12 texels from the square along both axes, beyond the radius of 8 that belongs
    // to sigma 3, so no alpha may reach it.
    EXPECT_EQ(at(0, 0)[3], 0);
    blur.unprepare();
    glDeleteTextures(1, &texture);
}

// A transparent layer's picture (straight colour, as layer textures hold it) blurs as
// premultiplied colour along both axes and is taken out of its alpha once: a shape symmetric under
// a swap of x and y stays symmetric (neither axis darkens its edges), and the picture equals a 2-D
// Gaussian of the premultiplied colour, divided by the blurred alpha. Where the half-covered ring
// meets the opaque disc their colours mix by coverage, not half and half.
TEST_F(GaussianBlurEffectTest, TransparentShapeBlursAsPremultipliedColourAlongBothAxes) {
    constexpr int kSide = 48;
    constexpr float kSigma = 3.0f;
    constexpr int kRadius = 8;  // the radius rule's value for sigma 3
    // A disc of one colour inside a half-covered ring of another, straight colour, centred.
    std::vector<uint8_t> pixels(kSide * kSide * 4, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Distances run from texel centres to the middle of the picture, which makes the shape
            // exactly symmetric under a swap of x and y. The ring ends 13 texels out, leaving 11
            // clear texels to each border, more than the radius of 8, so edge handling has no part
            // in the result.
            const double d = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
            uint8_t* p = &pixels[static_cast<size_t>((y * kSide + x) * 4)];
            if (d < 7.0) {
                p[0] = 200, p[1] = 120, p[2] = 40, p[3] = 255;
            } else if (d < 13.0) {
                p[0] = 40, p[1] = 80, p[2] = 220, p[3] = 128;
            }
        }
    }
    // The model: normalised Gaussian taps out to the radius, clamped at the edges, in double.
    std::vector<double> taps;
    double total = 0.0;
    for (int i = -kRadius; i <= kRadius; ++i) {
        taps.push_back(std::exp(-double(i * i) / (2.0 * kSigma * kSigma)));
        total += taps.back();
    }
    // The kernel is cut at 8 texels, so its 17 taps do not add up to 1 by themselves. Without this
    // division the model would come out darker and more transparent than the shader's normalised
    // weights.
    for (double& t : taps) t /= total;
    // Blurs along one axis. A Gaussian is separable, so a horizontal run followed by a vertical
    // one equals the full 2-D blur.
    auto blurAxis = [&](const std::vector<double>& in, bool horizontal) {
        std::vector<double> out(in.size(), 0.0);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                for (int i = -kRadius; i <= kRadius; ++i) {
                    const int sx = horizontal ? std::clamp(x + i, 0, kSide - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, kSide - 1);
                    for (int c = 0; c < 4; ++c) {
                        out[static_cast<size_t>((y * kSide + x) * 4 + c)] +=
                            taps[static_cast<size_t>(i + kRadius)] * in[static_cast<size_t>((sy * kSide + sx) * 4 + c)];
                    }
                }
            }
        }
        return out;
    };
    std::vector<double> model(pixels.begin(), pixels.end());
    for (size_t i = 0; i < model.size(); i += 4) {
        // Colour is weighted by its coverage while alpha stays as it is: the ring's red 40 at
        // alpha 128 becomes 20.1. Transparent texels then add no colour to their neighbours.
        for (size_t c = 0; c < 3; ++c) model[i + c] *= model[i + 3] / 255.0;
    }
    const std::vector<double> premultiplied = blurAxis(blurAxis(model, true), false);

    makeManager(kSide, kSide, 100);
    const GLuint texture = kytest::engineTexture(kSide, kSide, pixels);
    GaussianBlurEffect blur(mManager.get(), false);
    blur.setBlurScale(kSigma);
    ASSERT_EQ(blur.sampleRadius(), kRadius);
    GLRenderDestination target(kSide, kSide, -1, true, -1);
    blur.blurTexture(GLTexture(texture, false), kSide, kSide, &target);
    const auto out = kytest::readTextureRGBA(target.texture(), kSide, kSide);
    auto at = [&out](int x, int y) { return &out[static_cast<size_t>((y * kSide + x) * 4)]; };
    int asymmetry = 0, alphaError = 0, colourError = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Compared premultiplied: where little is covered the straight colour is ill-defined.
            for (int c = 0; c < 4; ++c) {
                // Adding 127 before the integer division rounds to the nearest level: 40 at alpha
                // 128 gives 5247 / 255 = 20. Alpha is compared unchanged.
                const auto premultiplied = [&](const uint8_t* p) { return c == 3 ? p[3] : (p[c] * p[3] + 127) / 255; };
                // A pass that treated colour differently from the other one would darken the edges
                // along its own axis, and this comparison with the mirrored texel would show it.
                asymmetry = std::max(asymmetry, std::abs(premultiplied(at(x, y)) - premultiplied(at(y, x))));
            }
            // Inside the loop this name hides the unblurred vector above; it points at the four
            // values of the blurred, still premultiplied model.
            const double* model = &premultiplied[static_cast<size_t>((y * kSide + x) * 4)];
            alphaError = std::max(alphaError, std::abs(at(x, y)[3] - static_cast<int>(std::lround(model[3]))));
            // Straight colour is exact to a level where enough of the pixel is covered for the
            // premultiplied sums (8 bits between the passes) to carry it.
            if (model[3] < 128.0) continue;
            for (int c = 0; c < 3; ++c) {
                // Takes the colour out of its alpha, as the effect does once at the end, so that
                // it can be compared with the straight colour read back.
                const int expected = static_cast<int>(std::lround(255.0 * model[c] / model[3]));
                colourError = std::max(colourError, std::abs(at(x, y)[c] - expected));
            }
        }
    }
    EXPECT_LE(asymmetry, 1);
    EXPECT_LE(alphaError, 1);
    EXPECT_LE(colourError, 1);
    blur.unprepare();
    glDeleteTextures(1, &texture);
}

TEST_F(GaussianBlurEffectTest, DataFromJsonAndDataFiles) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(dir, {{"blur.json", "[1, 2, 3]"},
                                                 {"mixed.json", "[1, \"2\", 3]"},
                                                 {"nested.json", "[[4], 5]"},
                                                 {"object.json", "{\"a\": 1}"},
                                                 {"broken.json", "[1, 2"}});
    // Written directly and not passed in as one of the template's data files, so its two nines
    // must not turn up for the "../outside.json" case below.
    kytest::writeText(dir.file("outside.json"), "[9, 9]");
    struct Case {
        std::string data;
        std::vector<float> values;
        bool logs;
    };
    // A number is cut to a whole one and capped, and a string names a data file holding an array
    // of numbers. One bad element drops the whole array instead of leaving a shorter list.
    // Unreadable names and bad elements are logged, whereas a value of the wrong kind, such as an
    // object, an inline array or true, is ignored silently.
    const std::vector<Case> cases = {
        {"7", {7.0f}, false},
        {"7.9", {7.0f}, false},
        {"1e30", {GaussianBlurShader::kMaxBlurPixels}, false},
        {"\"blur.json\"", {1.0f, 2.0f, 3.0f}, false},
        {"\"mixed.json\"", {}, true},
        {"\"nested.json\"", {}, true},
        {"\"object.json\"", {}, false},
        {"\"broken.json\"", {}, true},
        {"\"missing.json\"", {}, true},
        {"\"../outside.json\"", {}, true},
        {"\"/etc/passwd\"", {}, true},
        {"[1, 2]", {}, false},
        {"true", {}, false},
    };
    for (const Case& c : cases) {
        // A fresh effect per case keeps values loaded by one case from passing as the result of
        // the next, notably where an empty list is expected.
        GaussianBlurEffect blur(mManager.get(), false);
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        const std::string log = kytest::captureLog([&] { blur.loadFromJson(doc, config.get()); });
        EXPECT_EQ(blur.blurValues(), c.values) << c.data;
        EXPECT_EQ(!log.empty(), c.logs) << c.data << ": " << log;
    }
}

TEST_F(GaussianBlurEffectTest, FrameValuesAndTheRegisteredNames) {
    makeManager(64, 32, 100);
    RenderLayer layer(mManager.get(), 0, false);
    // The five names lead to one class, and whichever name was used the effect reports the same
    // matchName.
    for (const char* name :
         {"WY_Gaussian_Blur", "ADBE Fast Blur", "ADBE Box Blur2", "ADBE Gaussian Blur 2", "ADBE Gaussian Blur"}) {
        RenderEffect* effect = RenderEffectManager::createEffect(name, &layer);
        auto* blur = dynamic_cast<GaussianBlurEffect*>(effect);
        ASSERT_NE(blur, nullptr) << name;
        EXPECT_EQ(blur->matchName(), "WY_Gaussian_Blur");
        blur->addAnimation(3.0f);
        blur->addAnimation(4.0f);
        blur->addAnimation(5.0f);
        EXPECT_TRUE(blur->hasAnimation());
        for (int64_t frame : {int64_t(5), int64_t(-1)}) {
            // Resetting the size makes the check meaningful: frame 5 leaves sigma at 5, which
            // would otherwise still be there for frame -1. Frames 0 to 2 have values of their own;
            // both a frame past the end and a negative one take the last value.
            blur->setBlurScale(1.0f);
            blur->prepareForFrame(TimeUnit(frame, 25.0));
            EXPECT_EQ(blur->sigma(), 5.0f) << frame;
        }
        blur->prepareForFrame(TimeUnit(int64_t(1), 25.0));
        EXPECT_EQ(blur->sigma(), 4.0f);
        RenderLayer other(mManager.get(), 0, false);
        // The copy takes over the list of frame values but belongs to the layer it was cloned for.
        // It starts with a dirty shader, as it has to build its own program.
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(blur, &other));
        auto* copied = dynamic_cast<GaussianBlurEffect*>(copy.get());
        ASSERT_NE(copied, nullptr) << name;
        EXPECT_EQ(copied->blurValues(), blur->blurValues());
        EXPECT_EQ(copied->parent(), &other);
        EXPECT_TRUE(copied->shaderDirty());
        blur->unprepare();
        // The factory's pointer is owned by the caller. The copy is destroyed after this, at the
        // end of the loop body, so it must not depend on the original.
        delete effect;
    }
}

TEST_F(GaussianBlurEffectTest, CallersFramebufferGetsTheSameBlur) {
    // A host framebuffer cannot lend its texture: the first pass goes elsewhere, the result is the same.
    const auto pixels = kytest::randomRGBA(24, 24, 3, true);
    const GLuint texture = kytest::engineTexture(24, 24, pixels);
    GaussianBlurEffect blur(mManager.get(), false);
    blur.setBlurScale(3.0f);
    GLRenderDestination own(24, 24, -1, true, -1);
    blur.blurTexture(GLTexture(texture, false), 24, 24, &own);
    const GLuint hostTexture = kytest::makeTextureRGBA(24, 24);
    GLuint hostFramebuffer = 0;
    glGenFramebuffers(1, &hostFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hostTexture, 0);
    {
        // Wraps the framebuffer made above without a texture of its own. The inner scope ends the
        // wrapper before the texture is read back and the framebuffer is deleted.
        GLRenderDestination host(24, 24, -1, false, static_cast<int>(hostFramebuffer));
        blur.blurTexture(GLTexture(texture, false), 24, 24, &host);
    }
    EXPECT_EQ(kytest::readTextureRGBA(hostTexture, 24, 24), kytest::readTextureRGBA(own.texture(), 24, 24));
    // Rules out that the two results agree merely because both are unblurred copies of the input.
    EXPECT_NE(kytest::readTextureRGBA(own.texture(), 24, 24), pixels);
    blur.unprepare();
    glDeleteFramebuffers(1, &hostFramebuffer);
    glDeleteTextures(1, &hostTexture);
    glDeleteTextures(1, &texture);
}

TEST_F(GaussianBlurEffectTest, LayerEffectBlursIntoItsOwnTargetAndKeepsACallersTexture) {
    makeManager(32, 32, 100);
    RenderLayer layer(mManager.get(), 0, false);
    layer.layerSizeExtendData().reset(Vec2i(32, 32));
    GaussianBlurEffect blur(&layer);
    blur.addAnimation(2.0f);
    // With a flat colour the flip flag on the input cannot change the expected picture, and a
    // kernel whose weights did not add up to 1 would show as a change of level.
    const auto pixels = kytest::solidRGBA(32, 32, {40, 80, 120, 255});
    const GLuint texture = kytest::engineTexture(32, 32, pixels);
    const GLuint caller = kytest::makeTextureRGBA(32, 32);
    // The false leaves the texture with the caller: unprepare must let go of the name, which then
    // reads 0, without deleting the GL texture.
    blur.setTempTex(caller, false);
    blur.draw(GLTexture(texture, true), TimeUnit(int64_t(0), 25.0));
    ASSERT_NE(blur.getDestination(), nullptr);
    // A flat picture stays flat, edges included (samples repeat the edge texel).
    const auto out = kytest::readTextureRGBA(blur.getOutputTexture().id, 32, 32);
    EXPECT_LE(kytest::maxChannelDifference(out, pixels), 1);
    blur.unprepare();
    EXPECT_TRUE(glIsTexture(caller));
    EXPECT_EQ(blur.tempTexture(), 0u);
    glDeleteTextures(1, &caller);
    glDeleteTextures(1, &texture);
}

using GaussianBlurCompositionTest = kytest::EffectHarness;

// A layer holding a half-covered and an opaque rectangle side by side, blurred over an opaque
// colour layer, equals the model: premultiply, the engine's Gaussian, premultiplied source over the
// colour.
TEST_F(GaussianBlurCompositionTest, HalfCoveredAndOpaqueShapesBlurOverAColourAsTheirPremultipliedColour) {
    // The shapes cover x from 18 to 77 and y from 18 to 45, which leaves 18 transparent pixels on
    // each side for the blur to spread into.
    constexpr int kW = 96, kH = 64;
    constexpr float kSize = 6.0f;
    const uint8_t background[4] = {30, 60, 90, 255};
    makeLayer(kW, kH, 100, kW, kH);
    kytest::Picture colour(kW * kH * 4), shapes(kW * kH * 4, 0);
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = background[i % 4];
    for (int y = 18; y < 46; ++y) {
        for (int x = 18; x < 78; ++x) {
            const uint8_t half[4] = {220, 60, 40, 128}, opaque[4] = {40, 160, 220, 255};
            // The half-covered part ends at x = 45 and the opaque one starts at 46, so their
            // blurred colours overlap there and must mix by coverage.
            std::copy_n(x < 46 ? half : opaque, 4, &shapes[static_cast<size_t>((y * kW + x) * 4)]);
        }
    }
    addPictureSource("colour", colour, kW, kH);
    addPictureSource("shapes", shapes, kW, kH);
    // The sources have to be added first, as the layers refer to them by name. The colour is
    // listed first and lies underneath; the effect's data of 6 matches kSize.
    const kytest::Picture frame = drawLayers(
        R"([{"type": 1, "uuid": "colour", "source": "colour", "range": [0, 1000]},
            {"type": 1, "uuid": "shapes", "source": "shapes", "range": [0, 1000],
             "effects": [{"name": "ADBE Gaussian Blur 2", "data": 6}]}])");
    ASSERT_EQ(frame.size(), colour.size());

    // Kernel and weights come from the engine's own functions, so this test judges premultiplying
    // and compositing; the numbers of the kernel are checked elsewhere.
    const GaussianBlurShader::Kernel kernel = GaussianBlurShader::kernelAt(kSize, 1.0f);
    const std::vector<float> w = GaussianBlurShader::weights(kernel.radius, kernel.sigma, kernel.reach);
    const int r = static_cast<int>(kernel.radius);
    // Premultiplied, then blurred along x and y with nothing outside the picture (the canvas grows
    // by the blur's reach, transparent).
    std::vector<double> premultiplied(shapes.size()), across(shapes.size(), 0.0), blurred(shapes.size(), 0.0);
    for (size_t i = 0; i < shapes.size(); ++i) {
        // The index steps to the alpha of the same pixel. Colours are scaled by it, 220 at alpha
        // 128 becoming 110.4, while alpha is scaled by 255 / 255 and stays as it is.
        premultiplied[i] = (i % 4 == 3 ? 255.0 : shapes[i - i % 4 + 3]) * shapes[i] / 255.0;
    }
    // Adds into out, which must therefore start at zero. Samples outside the picture are skipped
    // and not clamped, so they count as transparent. The weights hold one side of the kernel,
    // hence the absolute index.
    auto blurAxis = [&](const std::vector<double>& in, std::vector<double>& out, int dx, int dy) {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int i = -r; i <= r; ++i) {
                    const int sx = x + i * dx, sy = y + i * dy;
                    if (sx < 0 || sx >= kW || sy < 0 || sy >= kH) continue;
                    for (int c = 0; c < 4; ++c) {
                        out[static_cast<size_t>((y * kW + x) * 4 + c)] +=
                            w[static_cast<size_t>(std::abs(i))] * in[static_cast<size_t>((sy * kW + sx) * 4 + c)];
                    }
                }
            }
        }
    };
    blurAxis(premultiplied, across, 1, 0);
    blurAxis(across, blurred, 0, 1);
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t at = static_cast<size_t>((y * kW + x) * 4);
            for (int c = 0; c < 3; ++c) {
                // Source-over with a premultiplied source. Well inside the half-covered part red
                // is 110.4 + (1 - 0.502) * 30 = 125.4; multiplying the source by its alpha once
                // more would give a visibly darker value.
                const double model = blurred[at + c] + (1.0 - blurred[at + 3] / 255.0) * background[c];
                const int error = std::abs(frame[at + c] - static_cast<int>(std::lround(model)));
                // Keeps the position of the largest error, so that a failure names the pixel to
                // look at.
                if (error > worst) worst = error, worstX = x, worstY = y;
            }
        }
    }
    EXPECT_LE(worst, 2) << "at " << worstX << "," << worstY;
}

}  // namespace
