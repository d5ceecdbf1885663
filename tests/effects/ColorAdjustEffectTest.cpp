/*
 * Draws small pictures through colour effects and compares the result with ImageMagick, with a
 * formula or with pixel values worked out by hand. A test makes an effect by its match name and
 * JSON data, draws a picture of RGBA rows through it and allows a difference of a step or two per
 * channel where rounding matters. The later tests leave the shaders' arithmetic aside: they check
 * how data becomes records, which record a frame takes, and that a copied effect draws without its
 * source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/ColorEffectTestUtil.h"
#include "effects/color/ColorChannelAdjustment.h"
#include "effects/color/ContrastEffect.h"
#include "effects/color/GammaEffect.h"
#include "effects/color/HueAndSaturationEffect.h"
#include "effects/color/LevelAdjustment.h"
#include "effects/color/TintEffect.h"
#include "effects/color/TritoneEffect.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

using ColorAdjustEffectTest = kytest::EffectOverPictureTest;

// The size of the ramps given to ImageMagick. magickReference writes its input at this size, so a
// picture passed to it must hold exactly kW x kH pixels.
constexpr int kW = 256;
constexpr int kH = 6;

// The ramp through ImageMagick with options, as RGBA rows.
std::vector<uint8_t> magickReference(const kytest::TempDir& dir, const std::vector<uint8_t>& in,
                                     const std::string& options) {
    // Both file names are fixed, so a second call with the same directory overwrites the first
    // one's pictures.
    const std::string inPath = dir.file("in.png");
    const std::string outPath = dir.file("out.png");
    EXPECT_TRUE(kytest::writeMagickPicture(inPath, in, kW, kH));
    // PNG32 forces four channels of eight bits; without it ImageMagick may write an opaque or grey
    // picture with fewer channels.
    EXPECT_EQ(kytest::runCommand("convert '" + inPath + "' " + options + " PNG32:'" + outPath + "'"), 0) << options;
    return kytest::magickRGBA(outPath);
}

TEST_F(ColorAdjustEffectTest, GammaMatchesImageMagickPow) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const auto in = kytest::rampRGBA(kW, kH);
    // The power applies to the channel as a fraction of 1: 128 becomes 255 * (128 / 255)^2.2,
    // about 56.
    const auto reference = magickReference(dir, in, "-evaluate pow 2.2");
    RenderEffect* gamma = makeEffect("WY_Gamma", kW, kH, "2.2");
    ASSERT_NE(dynamic_cast<GammaEffect*>(gamma), nullptr);
    EXPECT_LE(kytest::maxChannelDifference(drawThrough(gamma, in, kW, kH), reference), 2);
}

TEST_F(ColorAdjustEffectTest, ContrastMatchesTheFormulaThroughImageMagickFx) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const auto in = kytest::rampRGBA(kW, kH);
    // The second setting is a percentage added after the contrast is scaled around 0.5. An input
    // of 128 gives 0.003 + 0.5 + 0.1, about 154; an input of 0 gives -0.15, which is cut to 0.
    // Alpha stays out of the formula through -channel RGB.
    const auto reference = magickReference(dir, in, "-channel RGB -fx '(u-0.5)*1.5+0.5+10/100'");
    RenderEffect* contrast = makeEffect("WY_Contrast", kW, kH, "[1.5, 10]");
    ASSERT_NE(dynamic_cast<ContrastEffect*>(contrast), nullptr);
    EXPECT_LE(kytest::maxChannelDifference(drawThrough(contrast, in, kW, kH), reference), 1);
}

TEST_F(ColorAdjustEffectTest, NeutralSettingsLeaveThePictureUnchanged) {
    const auto in = kytest::randomRGBA(32, 16, 11, false);
    // The last number of tint and tritone runs in opposite directions: 0 leaves the picture alone
    // for tint, 1 does for tritone. Their colours are far from neutral, so a strength read the
    // wrong way round shows up at once.
    struct Case {
        const char* name;
        std::string data;
        int tolerance;
    };
    // No data at all must be neutral too: a brightness of 100 turned every layer white and a hue of
    // 1 degree tinted it.
    const std::vector<Case> cases = {
        {"ADBE Tint", "[0.2, 0.1, 0.9, 1, 1, 0.5, 0, 1, 0]", 0},
        {"ADBE Tritone", "[0.2, 0.1, 0.9, 1, 0.1, 0.5, 0.3, 1, 1, 0.5, 0, 1, 1]", 0},
        {"WY_Contrast", "", 0},
        {"WY_Gamma", "", 0},
        {"WY_Hue_And_Saturation", "", 1},
        {"WY_Color_Channel_Adjustment", "", 0},
        {"WY_Level_Adjustment", "", 1},
    };
    for (const Case& c : cases) {
        RenderEffect* effect = makeEffect(c.name, 32, 16, c.data);
        ASSERT_NE(effect, nullptr) << c.name;
        EXPECT_EQ(effect->matchName(), c.name);
        EXPECT_LE(kytest::maxChannelDifference(drawThrough(effect, in, 32, 16), in), c.tolerance) << c.name;
    }
}

TEST_F(ColorAdjustEffectTest, HueTurnsModuloAFullTurn) {
    const auto in = kytest::randomRGBA(32, 16, 5, true);
    const auto at10 = drawThrough(makeEffect("WY_Hue_And_Saturation", 32, 16, "[10, 1]"), in, 32, 16);
    const auto at370 = drawThrough(makeEffect("WY_Hue_And_Saturation", 32, 16, "[370, 1]"), in, 32, 16);
    const auto atMinus10 = drawThrough(makeEffect("WY_Hue_And_Saturation", 32, 16, "[-10, 1]"), in, 32, 16);
    EXPECT_LE(kytest::maxChannelDifference(at10, at370), 1);
    // Without these two checks an effect that ignored the hue, or lost its sign, would still pass
    // the comparison of 10 with 370 degrees.
    EXPECT_GT(kytest::maxChannelDifference(at10, in), 4);
    EXPECT_GT(kytest::maxChannelDifference(at10, atMinus10), 4);
    // Saturation 0 is the luma grey of the turned colour.
    const auto grey = drawThrough(makeEffect("WY_Hue_And_Saturation", 32, 16, "[0, 0]"), in, 32, 16);
    // The hue is 0 here, so the luma can be taken from the input pixel itself. Alpha must come
    // through untouched.
    for (size_t i = 0; i < grey.size(); i += 4) {
        const double l = 0.2125 * in[i] + 0.7154 * in[i + 1] + 0.0721 * in[i + 2];
        ASSERT_NEAR(grey[i], l, 1.0) << i;
        ASSERT_EQ(grey[i], grey[i + 1]);
        ASSERT_EQ(grey[i + 3], in[i + 3]);
    }
}

TEST_F(ColorAdjustEffectTest, TintAndTritoneAtFullStrength) {
    // Black, white, middle grey and a half transparent red, whose luma is 0.2125.
    const std::vector<uint8_t> in = {0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 255, 0, 0, 128};
    const auto tint = drawThrough(makeEffect("ADBE Tint", 4, 1, "[1, 0, 0, 1, 0, 0, 1, 1, 1]"), in, 4, 1);
    // Black maps to the first colour and white to the second, mixed by luma: the red pixel gets
    // 255 * (1 - 0.2125) = 201 of red and 54 of blue.
    const std::vector<uint8_t> tinted = {255, 0, 0, 255, 0, 0, 255, 255, 128, 0, 127, 255, 201, 0, 54, 128};
    EXPECT_LE(kytest::maxChannelDifference(tint, tinted), 1);
    const auto tritone =
        drawThrough(makeEffect("ADBE Tritone", 4, 1, "[0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0]"), in, 4, 1);
    // The middle colour sits at luma 0.5, so the red pixel is 0.2125 / 0.5 = 0.425 of the way from
    // black to green: 108.
    const std::vector<uint8_t> toned = {0, 0, 0, 255, 255, 255, 255, 255, 1, 255, 1, 255, 0, 108, 0, 128};
    EXPECT_LE(kytest::maxChannelDifference(tritone, toned), 1);
}

TEST_F(ColorAdjustEffectTest, ChannelPushAndLevels) {
    const std::vector<uint8_t> in = {40, 120, 200, 255, 0, 255, 100, 60};
    const auto pushed = drawThrough(makeEffect("WY_Color_Channel_Adjustment", 2, 1, "[1, 0, -1, 1]"), in, 2, 1);
    // A push of 1 or -1 saturates the channel whatever its input. Alpha keeps its 60 although the
    // fourth value is 1.
    EXPECT_EQ(pushed, (std::vector<uint8_t>{255, 120, 0, 255, 255, 255, 0, 60}));
    auto* levels = dynamic_cast<LevelAdjustment*>(makeEffect("WY_Level_Adjustment", 2, 1));
    ASSERT_NE(levels, nullptr);
    levels->setRed(0.0f, 1.0f, 0.5f);   // red doubled
    levels->setBlue(0.5f, 1.0f, 0.5f);  // an empty range: a step at 0.5, no division by zero
    const auto leveled = drawThrough(levels, in, 2, 1);
    EXPECT_NEAR(leveled[0], 80, 1);
    EXPECT_NEAR(leveled[1], 120, 1);
    // Blue 200 is 0.78, above the step, and blue 100 is 0.39, below it.
    EXPECT_EQ(leveled[2], 255);
    EXPECT_EQ(leveled[6], 0);
    EXPECT_EQ(leveled[4], 0);
}

TEST_F(ColorAdjustEffectTest, RecordsFromDataAndDataFiles) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(dir, {{"contrast.json", "[[1, 0], [2, 0], [3, 5]]"},
                                                 {"short.json", "[[1, 0], [2]]"},
                                                 {"text.json", "[[1, 0], [2, \"0\"]]"},
                                                 {"gamma.json", "[1, [2], 3]"},
                                                 {"object.json", "{\"a\": 1}"}});
    struct Case {
        const char* name;
        std::string data;
        size_t records;
        bool logs;
    };
    // An array in place is one record, a string names a data file holding a list of records, and a
    // plain number will do for gamma alone. One malformed record rejects the whole file:
    // short.json yields 0 records, not 1.
    const std::vector<Case> cases = {
        {"WY_Contrast", "[1.5, 10]", 1, false},
        {"WY_Contrast", "[1.5]", 0, true},
        {"WY_Contrast", "[1.5, \"10\"]", 0, true},
        {"WY_Contrast", "1.5", 0, true},
        {"WY_Contrast", "\"contrast.json\"", 3, false},
        {"WY_Contrast", "\"short.json\"", 0, true},
        {"WY_Contrast", "\"text.json\"", 0, true},
        {"WY_Contrast", "\"object.json\"", 0, true},
        {"WY_Contrast", "\"../escape.json\"", 0, true},
        {"ADBE Tint", "[0, 0, 0, 1, 1, 1, 1, 1]", 0, true},
        {"ADBE Tritone", "[0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5]", 1, false},
        {"WY_Gamma", "2.2", 1, false},
        {"WY_Gamma", "\"gamma.json\"", 3, false},
        {"WY_Hue_And_Saturation", "[10]", 0, true},
        {"WY_Color_Channel_Adjustment", "[1, 0, 0]", 0, true},
    };
    for (const Case& c : cases) {
        // Made without data, so the count starts at 0; loading adds to the records already there.
        RenderEffect* effect = makeEffect(c.name, 8, 8);
        // The data is pasted in as raw JSON, which is why file names in the table carry their own
        // quotes.
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        const std::string log = kytest::captureLog([&] { effect->loadFromJson(doc, config.get()); });
        auto* adjust = dynamic_cast<ColorAdjustEffect*>(effect);
        ASSERT_NE(adjust, nullptr) << c.name;
        EXPECT_EQ(adjust->recordCount(), c.records) << c.name << " " << c.data;
        EXPECT_EQ(!log.empty(), c.logs) << c.name << " " << c.data << ": " << log;
        EXPECT_EQ(adjust->hasAnimation(), c.records > 1) << c.name << " " << c.data;
    }
}

TEST_F(ColorAdjustEffectTest, FramesPastEitherEndTakeTheLastRecord) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(dir, {{"contrast.json", "[[1, 0], [2, 0], [3, 5]]"}});
    auto* contrast = dynamic_cast<ContrastEffect*>(makeEffect("WY_Contrast", 8, 8, "\"contrast.json\"", config.get()));
    ASSERT_NE(contrast, nullptr);
    // Frame -1 takes the last record, 3, and not the first.
    const std::vector<std::pair<int64_t, float>> frames = {{0, 1.0f}, {1, 2.0f}, {2, 3.0f}, {9, 3.0f}, {-1, 3.0f}};
    for (const auto& [frame, value] : frames) {
        contrast->prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(contrast->contrast(), value) << frame;
    }
    // Loading again appends.
    const auto doc = kytest::json("{\"data\": [4, 0]}");
    contrast->loadFromJson(doc, config.get());
    EXPECT_EQ(contrast->recordCount(), 4u);
}

TEST_F(ColorAdjustEffectTest, ACopyDrawsTheSameWithItsOwnProgram) {
    const auto in = kytest::randomRGBA(16, 16, 3, true);
    RenderEffect* hue = makeEffect("WY_Hue_And_Saturation", 16, 16, "[40, 0.5]");
    const auto original = drawThrough(hue, in, 16, 16);
    // The test owns the copy, unlike the effects from makeEffect, so it also has to unprepare it
    // before the pointer destroys it.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(hue, mLayers.back().get()));
    ASSERT_NE(dynamic_cast<HueAndSaturationEffect*>(copy.get()), nullptr);
    hue->unprepare();  // the copy shares nothing with its source
    EXPECT_EQ(drawThrough(copy.get(), in, 16, 16), original);
    copy->unprepare();
}

}  // namespace
