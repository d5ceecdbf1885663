/*
 * Checks the multi colour adjust effect by drawing small pictures through it and comparing the
 * bytes read back with values worked out here, with a picture made by ImageMagick or with another
 * draw. Settings are flags, so validSettings and builtSettings are bit masks: the first tells
 * which settings are switched on, the second which ones the built shader handles.
 * shaderGenerations counts shader builds, which tells a new shader from a changed uniform. The
 * last tests cover draws limited to a region of the target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effects/ColorEffectTestUtil.h"
#include "effects/color/MultiColorAdjustEffect.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

using MultiColorAdjustEffectTest = kytest::EffectOverPictureTest;
using S = MultiColorAdjustEffect::Settings;

MultiColorAdjustEffect* multi(RenderEffect* effect) { return dynamic_cast<MultiColorAdjustEffect*>(effect); }

// The colour of a black body at kelvin, from the fitted curves, evaluated here in double.
std::array<double, 3> kelvin(double T) {
    // The curves are read at the clamped temperature, which keeps the divisors t + b positive; the
    // blend to white below still uses the T passed in.
    const double t = std::clamp(T, 1000.0, 40000.0);
    double a[3] = {0.0, -2902.1955373783176, -8257.7997278925690};
    double b[3] = {0.0, 1669.5803561666639, 2575.2827530017594};
    double c[3] = {1.0, 1.3302673723350029, 1.8993753891711275};
    // Above 6500 red and green fall as t grows, while the blue terms are the same numbers as
    // before. At 13100 red is 1745.04 / (13100 - 2666.35) + 0.56, about 0.727, and blue comes to
    // 1.37 and is clamped to 1.
    if (T > 6500.0) {
        const double a2[3] = {1745.0425298314172, 1216.6168361476490, -8257.7997278925690};
        const double b2[3] = {-2666.3474220535695, -2173.1012343082230, 2575.2827530017594};
        const double c2[3] = {0.55995389139931482, 0.70381203140554553, 1.8993753891711275};
        std::copy(a2, a2 + 3, a);
        std::copy(b2, b2 + 3, b);
        std::copy(c2, c2 + 3, c);
    }
    const double s = std::clamp((1000.0 - T) / 1000.0, 0.0, 1.0);
    const double toWhite = s * s * (3.0 - 2.0 * s);
    std::array<double, 3> k{};
    for (int i = 0; i < 3; ++i) {
        const double v = std::clamp(a[i] / (t + b[i]) + c[i], 0.0, 1.0);
        k[i] = v + (1.0 - v) * toWhite;
    }
    return k;
}

// With no setting on, the effect passes on the input texture itself, id and flip flag included,
// and builds no shader. A contrast set back to zero counts as off again.
TEST_F(MultiColorAdjustEffectTest, NothingSwitchedOnHandsTheInputOn) {
    auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 8, 8, "[1, 2]"));
    ASSERT_NE(effect, nullptr);
    const GLuint texture = kytest::engineTexture(8, 8, kytest::randomRGBA(8, 8, 1, true));
    effect->draw(GLTexture(texture, true), TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(effect->getOutputTexture().id, texture);
    EXPECT_TRUE(effect->getOutputTexture().flip);
    EXPECT_EQ(effect->shaderGenerations(), 0);
    effect->setValueForSetting(S::Contrast, 0.2f);
    effect->draw(GLTexture(texture, true), TimeUnit(int64_t(0), 25.0));
    EXPECT_NE(effect->getOutputTexture().id, texture);
    effect->setValueForSetting(S::Contrast, 0.0f);
    effect->draw(GLTexture(texture, true), TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(effect->getOutputTexture().id, texture);
    glDeleteTextures(1, &texture);
}

TEST_F(MultiColorAdjustEffectTest, RangesAndSwitching) {
    auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 8, 8));
    effect->setValueForSetting(S::Brightness, -0.5f);
    EXPECT_EQ(effect->validSettings(), 0u);
    effect->setValueForSetting(S::Brightness, 1.5f);
    EXPECT_EQ(effect->getValueForSetting(S::Brightness), 1.0f);
    // Two flags joined name no single setting: the call leaves the mask as it was, and the range
    // reported for such a value (3 = 1 | 2) is empty.
    effect->setValueForSetting(static_cast<S>(S::Brightness | S::Contrast), 0.5f);
    EXPECT_EQ(MultiColorAdjustEffect::GetValueRangeForSetting(static_cast<S>(3)), Vec2(0.0f, 0.0f));
    EXPECT_EQ(effect->validSettings(), uint64_t(S::Brightness));
    effect->setValueForSetting(S::Brightness, NAN);
    EXPECT_EQ(effect->validSettings(), 0u);
    effect->setValueForSetting(S::Shadows, 0.2f);
    drawThrough(effect, kytest::solidRGBA(8, 8, {10, 20, 30, 255}), 8, 8);
    // Highlights and shadows are built as a pair: shadows alone is switched on, yet both bits are
    // in the built shader.
    EXPECT_EQ(effect->builtSettings(), uint64_t(S::Highlights | S::Shadows));
}

TEST_F(MultiColorAdjustEffectTest, ContrastChangesOnlyItsUniform) {
    auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 4, 1));
    const std::vector<uint8_t> in = {0, 64, 128, 255, 192, 255, 30, 255, 100, 100, 100, 10, 200, 150, 50, 255};
    effect->setValueForSetting(S::Contrast, 0.5f);
    drawThrough(effect, in, 4, 1);
    effect->setValueForSetting(S::Contrast, 0.7f);
    const auto out = drawThrough(effect, in, 4, 1);
    EXPECT_EQ(effect->shaderGenerations(), 1);
    for (size_t i = 0; i < in.size(); ++i) {
        // The factor is 1 + contrast about the middle: 64 becomes (0.251 - 0.5) x 1.7 + 0.5 =
        // 0.077, or about 19.6. Colour is not divided by alpha, as the pixel of 100s at alpha 10
        // shows: 100 goes to about 80.75 there and alpha stays 10.
        const double expected = i % 4 == 3 ? in[i] : std::clamp((in[i] / 255.0 - 0.5) * 1.7 + 0.5, 0.0, 1.0) * 255.0;
        EXPECT_NEAR(out[i], expected, 1.0) << i;
    }
}

TEST_F(MultiColorAdjustEffectTest, ExposureOneMultipliesByFour) {
    const auto in = kytest::rampRGBA(256, 3);
    auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 256, 3));
    effect->setValueForSetting(S::Exposure, 1.0f);
    const auto out = drawThrough(effect, in, 256, 3);
    for (size_t i = 0; i < in.size(); ++i) {
        // Alpha is left as it was; in colour 63 becomes 252, while 64 would be 256 and stops at
        // 255.
        const int expected = i % 4 == 3 ? in[i] : std::min(255, in[i] * 4);
        ASSERT_NEAR(out[i], expected, 1) << i;
    }
}

TEST_F(MultiColorAdjustEffectTest, SaturationMinusOneMatchesImageMagickGrey) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const auto in = kytest::randomRGBA(64, 16, 9, true);
    ASSERT_TRUE(kytest::writeMagickPicture(dir.file("in.png"), in, 64, 16));
    // PNG32 makes ImageMagick write RGBA even for a grey picture, so the reference has the same
    // four channels as the output.
    ASSERT_EQ(kytest::runCommand("convert '" + dir.file("in.png") + "' -grayscale Rec709Luma PNG32:'" +
                                 dir.file("grey.png") + "'"),
              0);
    const auto reference = kytest::magickRGBA(dir.file("grey.png"));
    auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 64, 16));
    effect->setValueForSetting(S::Saturation, -1.0f);
    EXPECT_LE(kytest::maxChannelDifference(drawThrough(effect, in, 64, 16), reference), 1);
}

TEST_F(MultiColorAdjustEffectTest, TemperatureUsesTheKelvinColour) {
    // A grey keeps its luminance and takes the kelvin colour's hue: out = grey x k / W(k).
    const std::vector<uint8_t> in = {102, 102, 102, 255};
    // Both pairs lie on T = 6550 x (1 - value), so the negative value is the colder one.
    for (const auto& [value, T] : std::vector<std::pair<float, double>>{{-1.0f, 13100.0}, {0.5f, 3275.0}}) {
        auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 1, 1));
        effect->setValueForSetting(S::Temperature, value);
        const auto out = drawThrough(effect, in, 1, 1);
        const auto k = kelvin(T);
        const double w = 0.2126 * k[0] + 0.7152 * k[1] + 0.0722 * k[2];
        for (int i = 0; i < 3; ++i) {
            // 0.4 is 102 / 255. At 3275 the colour is about (1, 0.743, 0.488) and w is 0.779, so
            // red is expected near 0.513 x 255 = 131 and blue near 64. Dividing by w keeps the
            // luminance because the weights add up to 1.
            const double expected = std::clamp(0.4 * k[i] / w, 0.0, 1.0) * 255.0;
            EXPECT_NEAR(out[i], expected, 1.0) << "T " << T << " channel " << i;
        }
        EXPECT_EQ(out[3], 255);
    }
    // Warm below 6500 K, cold above.
    EXPECT_GT(kelvin(3275.0)[0], kelvin(3275.0)[2]);
    EXPECT_LT(kelvin(13100.0)[0], kelvin(13100.0)[2]);
}

TEST_F(MultiColorAdjustEffectTest, ClosedLevelsRangeIsAStepNotADivisionByZero) {
    auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 3, 1));
    // Highlights at 1 closes the levels range at 0, so a colour byte above 0 becomes 255 and a 0
    // stays 0: the pixel (0, 40, 0) turns into (0, 255, 0).
    effect->setValueForSetting(S::Highlights, 1.0f);
    const auto out = drawThrough(effect, {0, 0, 0, 255, 1, 128, 255, 255, 0, 40, 0, 255}, 3, 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 0, 255, 0, 255}));
}

TEST_F(MultiColorAdjustEffectTest, EverySettingTogetherLinksAndACopyBuildsItsOwn) {
    auto* effect = multi(makeEffect("WY_Multi_Color_Adjust", 16, 16));
    for (uint64_t flag = 1; flag <= 2048; flag <<= 1) effect->setValueForSetting(static_cast<S>(flag), 0.1f);
    const auto in = kytest::randomRGBA(16, 16, 4, true);
    const auto out = drawThrough(effect, in, 16, 16);
    EXPECT_EQ(effect->builtSettings(), 4095u);
    EXPECT_NE(out, in);
    // The clone keeps the settings but counts its own shader build. It is owned here, so it is
    // unprepared before the pointer frees it.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect, mLayers.back().get()));
    auto* copied = multi(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->validSettings(), 4095u);
    EXPECT_EQ(drawThrough(copied, in, 16, 16), out);
    EXPECT_EQ(copied->shaderGenerations(), 1);
    copied->unprepare();
}

// A target drawn only over a region (and the pixels its readers reach around it) keeps whatever
// it held elsewhere, and holds inside exactly the picture a whole draw makes.
struct RegionCase {
    // Fractions of the target as x, y, width and height. The pixels expected are these edges
    // rounded outwards, grown by margin + 1 and cut to the target: 0.1 to 0.4 of 32 is 3.2 to
    // 12.8, so 3 to 13, grown to 2 to 14.
    Rect region;
    int margin;
    bool sharpen;
    int left, top, right, bottom;  // the pixels expected drawn, of a 32 x 16 target
};

TEST_F(MultiColorAdjustEffectTest, DrawsOnlyTheRegionAndWhatItsReadersReach) {
    const RegionCase cases[] = {
        {Rect(0.25f, 0.25f, 0.5f, 0.5f), 0, false, 7, 3, 25, 13},
        {Rect(0.25f, 0.25f, 0.5f, 0.5f), 2, false, 5, 1, 27, 15},
        {Rect(0.25f, 0.25f, 0.5f, 0.5f), 0, true, 7, 3, 25, 13},
        {Rect(0.1f, 0.0f, 0.3f, 1.0f), 0, false, 2, 0, 14, 16},
        {Rect(0.0f, 0.0f, 1.0f, 1.0f), 0, false, 0, 0, 32, 16},
    };
    const int w = 32;
    const int h = 16;
    const auto input = kytest::randomRGBA(w, h, 7, true);
    const auto earlier = kytest::solidRGBA(w, h, {1, 2, 3, 255});
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.x << "," << c.region.y << " margin " << c.margin);
        auto* whole = multi(makeEffect("WY_Multi_Color_Adjust", w, h));
        auto* part = multi(makeEffect("WY_Multi_Color_Adjust", w, h));
        for (MultiColorAdjustEffect* effect : {whole, part}) {
            effect->setValueForSetting(S::Saturation, -0.4f);
            effect->setValueForSetting(S::Brightness, 0.1f);
            if (c.sharpen) effect->setValueForSetting(S::Sharpness, 0.5f);
        }
        // Sharpening reads one pixel around the one it draws. That widens what it needs from its
        // input and not what it draws, so its case expects the same pixels as the plain one.
        EXPECT_EQ(part->inputReach(), c.sharpen ? 1 : 0);
        const auto expected = drawThrough(whole, input, w, h);
        // Fills the target with a known picture before the region is set, so a pixel left alone by
        // the next draw can be told from a redrawn one.
        const auto before = drawThrough(part, earlier, w, h);
        part->setDrawnRegion(c.region, c.margin);
        const auto drawn = drawThrough(part, input, w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const size_t at = (size_t(y) * w + x) * 4;
                const auto& want = inside ? expected : before;
                ASSERT_TRUE(std::equal(drawn.begin() + at, drawn.begin() + at + 4, want.begin() + at))
                    << "pixel " << x << "," << y << (inside ? " inside" : " outside");
            }
        }
    }
}

// An effect that moves pixels draws its whole target whatever region it is given.
TEST_F(MultiColorAdjustEffectTest, AnEffectThatMovesPixelsDrawsWhole) {
    RenderEffect* blur = makeEffect("CC Radial Blur", 32, 32);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->inputReach(), -1);
    const auto input = kytest::randomRGBA(32, 32, 3, true);
    const auto expected = drawThrough(blur, input, 32, 32);
    blur->setDrawnRegion(Rect(0.4f, 0.4f, 0.2f, 0.2f), 0);
    // Puts another picture in the target, so the final comparison fails if pixels outside the
    // small region are left over from this draw.
    drawThrough(blur, kytest::solidRGBA(32, 32, {9, 9, 9, 255}), 32, 32);
    EXPECT_EQ(drawThrough(blur, input, 32, 32), expected);
}

}  // namespace
