/*
 * Checks skin retouching: a blur limited to pixels near a skin hue, followed by optional
 * whitening, reddening and pinking. Noisy patches of one colour measure the blur by how much
 * variance it removes, while colourStages repeats the colour arithmetic on the CPU as the expected
 * picture. The effect generates its shader for a variant, made of the kernel and the enabled
 * stages, when it draws. Setters alone build nothing, so tests draw before they look at the
 * shader, its build count or the built variant.
 */
#include "face/FaceTouch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "comp/RenderEffectManager.h"
#include "face/BeautyModel.h"
#include "gl/GLShader.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;
using namespace kytest;
using namespace kytest::beauty;

namespace {

// A patch of one colour with the same random offset on all three channels: the hue stays the
// colour's, only the brightness is noisy.
Picture noisyPatch(int w, int h, std::array<int, 3> rgb, int amplitude, unsigned seed) {
    // A fixed seed gives the same patch on every run, so the variance limits do not depend on
    // chance.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> offset(-amplitude, amplitude);
    Picture p;
    for (int i = 0; i < w * h; ++i) {
        const int d = offset(random);
        // Hue depends on differences between channels, so one shared offset keeps it: (200, 140,
        // 110) + 8 is (208, 148, 118), with the same differences of 60 and 30. Clamping a channel
        // would break that, so colour and amplitude should stay inside 0 to 255 where hue matters.
        for (int c = 0; c < 3; ++c) p.push_back(static_cast<uint8_t>(std::clamp(rgb[c] + d, 0, 255)));
        p.push_back(255);
    }
    return p;
}

// Variance of the red channel over the pixels at least margin from the borders.
double innerVariance(const Picture& p, int w, int h, int margin) {
    // The margin must leave at least one pixel, or n stays 0 and the result is not a number. Red
    // alone is enough because noisyPatch moves all channels together.
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = margin; y < h - margin; ++y) {
        for (int x = margin; x < w - margin; ++x) {
            const double v = p[(static_cast<size_t>(y) * w + x) * 4];
            sum += v;
            squares += v * v;
            ++n;
        }
    }
    const double mean = sum / n;
    // Variance as the mean of the squares minus the square of the mean: values 1 and 3 give 5 - 4
    // = 1.
    return squares / n - mean * mean;
}

Picture greyRamp(int w, int h) {
    Picture p;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The last column is exactly 255, and w must be at least 2 for the division. With w =
            // 64, column 1 is 255 / 63 = 4.05, stored as 4.
            const auto v = static_cast<uint8_t>(std::lround(255.0 * x / (w - 1)));
            p.insert(p.end(), {v, v, v, 255});
        }
    }
    return p;
}

// The weights add up to 1, so a grey pixel's luma is its own value.
constexpr double kLuma[3] = {0.299, 0.587, 0.114};
double luma(const double* c) { return kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2]; }

// The colour stages on one pixel (each only when its value is at least 1), as the shader runs
// them.
Picture colourStages(const Picture& in, float whiten, float redden, float pinking) {
    Picture out(in.size());
    for (size_t i = 0; i < in.size(); i += 4) {
        double c[3] = {in[i] / 255.0, in[i + 1] / 255.0, in[i + 2] / 255.0};
        if (whiten >= 1.0f) {
            // The luma is taken before the loop because the loop overwrites c. A grey 0.5 at
            // whiten 100 has k = 0.5 and a lift of 0.75 - 0.5 = 0.25, which gives 0.625.
            const double k = whiten / 100.0 * luma(c);
            for (double& v : c) v = std::clamp(v + (1 - (1 - v) * (1 - v) - v) * k, 0.0, 1.0);
        }
        if (redden >= 1.0f) {
            const double r = redden / 100.0;
            double red[3], t3[3], t4[3];
            for (int j = 0; j < 3; ++j) red[j] = c[j] + (1 - (1 - c[j]) * (1 - c[j]) - c[j]) * 0.2 * r;
            const double grey = luma(red);
            // Saturation is pushed away from grey without clamping, by up to a factor of 2 at
            // redden 100. A channel can therefore leave the range 0 to 1 here, and only the last
            // line of the stage brings it back.
            for (int j = 0; j < 3; ++j) t3[j] = grey + (red[j] - grey) * (1 + r);
            // Blue is replaced by green, so the average below keeps red and green as they are and
            // moves blue halfway to green.
            const double yy[3] = {t3[0], t3[1], t3[1]};
            for (int j = 0; j < 3; ++j) t4[j] = (yy[j] + t3[j]) * 0.5;
            const double t5 = luma(t4);
            for (int j = 0; j < 3; ++j) {
                // The max keeps a negative channel from turning the square root into NaN, which
                // the final clamp would not remove.
                const double inner = t4[j] + (std::sqrt(std::max(t4[j], 0.0)) - t4[j]) * t5;
                c[j] = std::clamp(t3[j] + (inner - t3[j]) * r * t5, 0.0, 1.0);
            }
        }
        if (pinking >= 1.0f) {
            const double k = pinking / 100.0 * luma(c);
            // Each pair of weights adds up to 1, so 0 and 1 stay fixed while values between rise,
            // blue the most and red the least. No max is needed under these roots, since c is
            // within 0 to 1 at this point.
            const double pink[3] = {std::sqrt(c[0]) * 0.41 + 0.59 * c[0], std::sqrt(c[1]) * 0.568 + 0.432 * c[1],
                                    std::sqrt(c[2]) * 0.7640001 + 0.2359999 * c[2]};
            for (int j = 0; j < 3; ++j) c[j] = std::clamp(c[j] + (pink[j] - c[j]) * k, 0.0, 1.0);
        }
        for (int j = 0; j < 3; ++j) out[i + j] = toByte(c[j]);
        out[i + 3] = in[i + 3];
    }
    return out;
}

// One record list per parameter index: a single value, or one value per frame.
std::string params(const std::vector<std::pair<int, std::vector<float>>>& values) {
    // For example {3, {0, 50}} becomes a record for index 3 with 2 frames and a list of values,
    // while {1, {40}} has 1 frame and a bare number.
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        const std::vector<float>& v = values[i].second;
        list += (i ? ", " : "") + std::string(R"({"param_index": )") + std::to_string(values[i].first) +
                R"(, "type": 5, "start_frame": 0, "frames": )" + std::to_string(v.size()) + R"(, "value": )" +
                (v.size() == 1 ? std::to_string(v[0]) : numberList(v)) + "}";
    }
    return R"({"name": "WY_Face_Touch", "data": )" + list + "]}";
}

class FaceTouchTest : public EffectHarness {
protected:
    // Skin retouch with only the blur (no colour stage) unless the test sets more.
    std::unique_ptr<FaceTouch> touch(float blur = 9.0f) {
        auto effect = std::make_unique<FaceTouch>(&layer());
        effect->setBlurAmount(blur);
        // A new effect whitens by 30, which would change every pixel and hide what the blur does.
        effect->setWhiten(0.0f);
        return effect;
    }
};

// The patch's hue is about 0.635, far from the default skin hue 0.05 even around the circle
// (0.415). The tolerance of 1 allows for rounding.
TEST_F(FaceTouchTest, ABlueNoisyPatchIsLeftAlone) {
    const int w = 40, h = 32;
    makeLayer(w, h);
    const Picture blue = noisyPatch(w, h, {40, 70, 200}, 12, 3);
    auto effect = touch();
    EXPECT_LE(maxChannelDifference(drawEffect(*effect, texture(blue, w, h)), blue), 1);
}

TEST_F(FaceTouchTest, ASkinNoisyPatchLosesAtLeastHalfItsVariance) {
    const int w = 48, h = 40;
    makeLayer(w, h);
    // Hue (140 - 110) / (6 x 90) = 0.056, near the default skin hue 0.05.
    const Picture skin = noisyPatch(w, h, {200, 140, 110}, 8, 4);
    auto effect = touch();
    const Picture out = drawEffect(*effect, texture(skin, w, h));
    // The margin of 5 is wider than the default kernel's reach of 4, so no measured pixel has a
    // window that crosses the border.
    const double before = innerVariance(skin, w, h, 5);
    const double after = innerVariance(out, w, h, 5);
    RecordProperty("variance_before", std::to_string(before));
    RecordProperty("variance_after", std::to_string(after));
    EXPECT_LE(after, 0.5 * before);
    // A range of 0 lets no hue through.
    effect->setSkinColorRange(0.0f);
    EXPECT_LE(maxChannelDifference(drawEffect(*effect, texture(skin, w, h)), skin), 1);
}

// The hue distance goes around the circle: a reddish skin hue of 0.98 is next to a skin hue of
// 0.02 and is smoothed.
TEST_F(FaceTouchTest, HueDistanceIsMeasuredAroundTheCircle) {
    // Hue 0.986 is 0.966 from 0.02 in a straight line but 0.034 across the wrap from 1 to 0, so a
    // plain subtraction would leave this patch noisy.
    const int w = 40, h = 32;
    makeLayer(w, h);
    // Hue 1 - (40 / (6 x 120)) = 0.944... for (220, 100, 140): use (220, 100, 110): 0.986.
    const Picture reddish = noisyPatch(w, h, {220, 100, 110}, 8, 5);
    auto effect = touch();
    effect->setSkinHue(0.02f);
    const Picture out = drawEffect(*effect, texture(reddish, w, h));
    EXPECT_LE(innerVariance(out, w, h, 5), 0.5 * innerVariance(reddish, w, h, 5));
}

TEST_F(FaceTouchTest, ColourStagesEqualTheirFormulasOnAGreyRamp) {
    const int w = 64, h = 4;
    makeLayer(w, h);
    const Picture ramp = greyRamp(w, h);
    struct Case {
        float whiten, redden, pinking;
    };
    // The first four cases run one stage alone; the last runs all three, where each works on the
    // result of the one before, so their order counts too.
    for (const Case& c : {Case{100, 0, 0}, Case{30, 0, 0}, Case{0, 60, 0}, Case{0, 0, 80}, Case{50, 40, 40}}) {
        auto effect = touch(0.0f);
        effect->setWhiten(c.whiten);
        effect->setRedden(c.redden);
        effect->setPinking(c.pinking);
        EXPECT_LE(maxChannelDifference(drawEffect(*effect, texture(ramp, w, h)),
                                       colourStages(ramp, c.whiten, c.redden, c.pinking)),
                  2)
            << c.whiten << " " << c.redden << " " << c.pinking;
    }
}

// Reddening pushes saturation past the colour: a channel can go below 0 before its square root.
TEST_F(FaceTouchTest, ReddeningASaturatedColourStaysANumber) {
    const int w = 8, h = 8;
    makeLayer(w, h);
    // Worked through for (0, 40, 255) at redden 100: after the first lift the luma is about 0.22,
    // and doubling the distance from it takes red from 0 to about -0.22. A grey ramp never gets
    // there, because its channels equal their luma.
    for (std::array<int, 3> rgb : {std::array<int, 3>{0, 40, 255}, {10, 250, 30}, {250, 0, 200}}) {
        const Picture patch = noisyPatch(w, h, rgb, 0, 1);
        auto effect = touch(0.0f);
        effect->setRedden(100.0f);
        EXPECT_LE(maxChannelDifference(drawEffect(*effect, texture(patch, w, h)), colourStages(patch, 0, 100, 0)), 2)
            << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
}

// Below 1 a stage is absent from the shader text, not merely multiplied by a small value, so the
// picture comes back exactly. The literals searched for are pieces of the generated source and
// must follow it when its wording changes.
TEST_F(FaceTouchTest, AValueBelowOneGeneratesNoStage) {
    const int w = 32, h = 2;
    makeLayer(w, h);
    const Picture ramp = greyRamp(w, h);
    auto effect = touch(0.0f);
    effect->setWhiten(0.5f);
    EXPECT_EQ(drawEffect(*effect, texture(ramp, w, h)), ramp);
    ASSERT_NE(effect->shader(), nullptr);
    const std::string text = effect->shader()->fragmentSource();
    EXPECT_EQ(text.find("whitening * dot"), std::string::npos);
    EXPECT_EQ(text.find("0.2 * redden"), std::string::npos);
    EXPECT_EQ(text.find("vec3 pink"), std::string::npos);
    // Exactly 1 is enough to turn the stage on. The draw has to come before the text is read
    // again, as the old shader stays until then.
    effect->setWhiten(1.0f);
    drawEffect(*effect, texture(ramp, w, h));
    EXPECT_NE(effect->shader()->fragmentSource().find("whitening * dot"), std::string::npos);
}

// The kernel is generated for a variant once; draws, value changes and an even amount that gives
// the same kernel make no new shader.
TEST_F(FaceTouchTest, TheShaderIsMadeOncePerVariant) {
    const int w = 16, h = 16;
    makeLayer(w, h);
    const GLTexture input = texture(noisyPatch(w, h, {200, 140, 110}, 8, 6), w, h);
    auto effect = touch(9.0f);
    for (int i = 0; i < 3; ++i) drawEffect(*effect, input);
    EXPECT_EQ(effect->shaderBuilds(), 1);
    // Range and hue are changed as well, to values that need no new shader text, and whitening
    // stays off; the variant is thus the same and the count stays at 1.
    effect->setBlurAmount(10.0f);  // (10 - 1) / 2 = 4, as for 9
    effect->setSkinColorRange(30.0f);
    effect->setSkinHue(0.1f);
    effect->setWhiten(0.0f);
    drawEffect(*effect, input);
    EXPECT_EQ(effect->shaderBuilds(), 1);
    // (11 - 1) / 2 = 5 is a new reach and costs one build, however many draws follow. Reddening
    // then adds a stage, which is a new variant with the same kernel.
    effect->setBlurAmount(11.0f);
    drawEffect(*effect, input);
    drawEffect(*effect, input);
    EXPECT_EQ(effect->shaderBuilds(), 2);
    effect->setRedden(5.0f);
    drawEffect(*effect, input);
    EXPECT_EQ(effect->shaderBuilds(), 3);
}

TEST_F(FaceTouchTest, KernelsAreBoundedAndSpreadOverTheSameReach) {
    struct Case {
        float amount;
        int reach, taps;
    };
    // The reach is (amount - 1) / 2 rounded down, held between 0 and 14, and the taps per side are
    // the reach up to 4. So 2.5 gives 0.75 and no kernel, while 11 reaches 5 pixels with 4 taps,
    // 1.25 pixels apart.
    for (const Case& c : {Case{0, 0, 0}, Case{0.9f, 0, 0}, Case{2.5f, 0, 0}, Case{3, 1, 1}, Case{9, 4, 4},
                          Case{10, 4, 4}, Case{11, 5, 4}, Case{30, 14, 4}, Case{1000, 14, 4}}) {
        const FaceTouch::ShaderVariant v = FaceTouch::variantFor(c.amount, 0, 0, 0);
        EXPECT_EQ(v.reach, c.reach) << c.amount;
        EXPECT_EQ(v.taps, c.taps) << c.amount;
        const std::string text = FaceTouch::fragmentSource(v);
        size_t taps = 0;
        // Each texture read of the kernel is written out in the source, so counting this text
        // counts the samples per pixel.
        for (size_t at = text.find("cc = texture2D"); at != std::string::npos; at = text.find("cc = texture2D", at + 1))
            ++taps;
        // Taps lie on both sides of the centre in x and y: 1 tap gives 3 x 3 = 9 reads and 4 taps
        // give 9 x 9 = 81, the most allowed.
        const size_t side = 2 * static_cast<size_t>(c.taps) + 1;
        EXPECT_EQ(taps, c.taps == 0 ? 0u : side * side) << c.amount;
        EXPECT_LE(taps, 81u);
    }
    // The widest kernel still reaches 14 pixels, in steps of 3.5; numbers are decimal literals
    // whatever the locale.
    const std::string widest = FaceTouch::fragmentSource(FaceTouch::variantFor(30, 0, 0, 0));
    EXPECT_NE(widest.find("textureCoords.x + -14.0000 / viewSize.x"), std::string::npos);
    EXPECT_NE(widest.find("textureCoords.y + 3.50000 / viewSize.y"), std::string::npos);
    EXPECT_NE(widest.find("/ 0.0100000) / 0.100000"), std::string::npos);
    // The default's kernel: whole pixels from -4 to 4.
    const std::string nine = FaceTouch::fragmentSource(FaceTouch::variantFor(9, 0, 0, 0));
    EXPECT_NE(nine.find("textureCoords.x + -4.00000 / viewSize.x"), std::string::npos);
}

// The widest kernel smooths a skin patch at least as well as the default one.
TEST_F(FaceTouchTest, TheWidestKernelSmoothsSkin) {
    const int w = 48, h = 40;
    makeLayer(w, h);
    const Picture skin = noisyPatch(w, h, {200, 140, 110}, 8, 10);
    auto effect = touch(30.0f);
    // The margin of 15 exceeds the reach of 14 and still leaves 18 x 10 pixels to measure.
    EXPECT_LE(innerVariance(drawEffect(*effect, texture(skin, w, h)), w, h, 15), 0.5 * innerVariance(skin, w, h, 15));
}

TEST_F(FaceTouchTest, AFlippedInputGivesTheSamePicture) {
    const int w = 30, h = 24;
    makeLayer(w, h);
    Picture skin = noisyPatch(w, h, {200, 140, 110}, 10, 7);
    for (int x = 0; x < w; ++x) skin[(static_cast<size_t>(3) * w + x) * 4 + 2] = 250;  // a row to tell up from down
    auto effect = touch();
    effect->setWhiten(30.0f);
    // The same rows are uploaded in both orders, each texture marked accordingly. Exact equality
    // means that blur offsets and colour stages work on the same pixels either way.
    EXPECT_EQ(drawEffect(*effect, texture(skin, w, h, true)), drawEffect(*effect, texture(skin, w, h, false)));
}

TEST_F(FaceTouchTest, NoInputDrawsNothing) {
    makeLayer(12, 10);
    auto effect = touch();
    // Transparent black is the target as it was before the draw. An input without a texture must
    // also not cause a shader to be built.
    EXPECT_EQ(drawEffect(*effect, GLTexture()), solidRGBA(12, 10, {0, 0, 0, 0}));
    EXPECT_EQ(effect->shader(), nullptr);
}

TEST_F(FaceTouchTest, ParametersDriveTheValuesWithinTheSettersBounds) {
    makeLayer(16, 16);
    // Indices 1 to 5 drive blur, skin range, whitening, reddening and pinking. Blur 40 is held to
    // 30, reddening -3 to 0 and pinking 200 to 100; whitening has one value per frame, 0 then 50.
    auto effect = loaded<FaceTouch>(params({{1, {40}}, {2, {150}}, {3, {0, 50}}, {4, {-3}}, {5, {200}}}));
    EXPECT_EQ(effect->matchName(), "WY_Face_Touch");
    const GLTexture input = texture(noisyPatch(16, 16, {200, 140, 110}, 8, 8), 16, 16);
    drawEffect(*effect, input, 0);
    EXPECT_EQ(effect->getBlurAmount(), 30.0f);
    EXPECT_EQ(effect->getSkinColorRange(), 150.0f);  // taken as it stands: every hue passes
    EXPECT_EQ(effect->getWhiten(), 0.0f);
    EXPECT_EQ(effect->getRedden(), 0.0f);
    EXPECT_EQ(effect->getPinking(), 100.0f);
    EXPECT_FALSE(effect->builtVariant().whitening);
    drawEffect(*effect, input, 1);
    EXPECT_EQ(effect->getWhiten(), 50.0f);
    // Parameters are applied before the variant is chosen, so the draw at frame 1 already uses a
    // shader with the whitening stage.
    EXPECT_TRUE(effect->builtVariant().whitening);
    // The setters clamp, and ignore what is not a number.
    effect->setBlurAmount(-4.0f);
    EXPECT_EQ(effect->getBlurAmount(), 0.0f);
    effect->setSkinHue(3.0f);
    EXPECT_EQ(effect->getSkinHue(), 1.0f);
    effect->setSkinColorRange(std::nanf(""));
    // The range keeps its earlier 150; clamping alone would not reliably stop NaN, as comparisons
    // with it are false.
    EXPECT_EQ(effect->getSkinColorRange(), 150.0f);
}

TEST_F(FaceTouchTest, RegisteredAndACloneBuildsItsOwnShader) {
    makeLayer(16, 16);
    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("WY_Face_Touch", &layer()));
    // The cast pointer only borrows the effect; made keeps ownership until the test ends.
    auto* effect = dynamic_cast<FaceTouch*>(made.get());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getBlurAmount(), 9.0f);
    EXPECT_EQ(effect->getSkinColorRange(), 10.0f);
    EXPECT_EQ(effect->getWhiten(), 30.0f);
    EXPECT_FLOAT_EQ(effect->getSkinHue(), 0.05f);
    effect->setPinking(20.0f);
    const Picture skin = noisyPatch(16, 16, {200, 140, 110}, 8, 9);
    const GLTexture input = texture(skin, 16, 16);
    const Picture first = drawEffect(*effect, input);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect, &layer()));
    auto* clone = dynamic_cast<FaceTouch*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // A clone takes over the values but no shader, and builds its own on its first draw. The same
    // picture with a different shader object shows that the two effects share settings by copy,
    // not a GL program.
    EXPECT_EQ(clone->shader(), nullptr);
    EXPECT_EQ(clone->getPinking(), 20.0f);
    EXPECT_EQ(drawEffect(*clone, input), first);
    EXPECT_NE(clone->shader(), effect->shader());
}

}  // namespace
