// The halftone on a layer: the dot grid against a CPU model of its formulas, no dots on black,
// the channel kept to the four there are, and defaults when the data says nothing.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
#include "effects/print/HalfTone.h"
#include "effects/print/StyleTestParams.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::GeneralParam;

// One case drives both sides of the comparison: paramsOf turns it into the effect's parameters,
// and modelHalfTone computes the expected pixel from the same fields. The picture is a single
// colour, so every dot has the same radius and the model needs no sampling. The remaining tests
// load only a few parameters, or none, and check the values that the effect falls back to or
// clamps to.
struct HalfToneCase {
    // Bytes from 0 to 255, unlike the two colours below, which run from 0 to 1.
    std::array<uint8_t, 4> picture;
    float size;
    float rotation;
    std::array<double, 2> origin;
    std::array<double, 4> foreground;
    std::array<double, 4> background;
    bool transparent;
    int channel;   // as the data counts, 1 to 4
    double range;  // percent
    bool invert;
};

// All nine parameters are written, so the comparison with the model never depends on a default.
std::vector<GeneralParam> paramsOf(const HalfToneCase& c) {
    auto v4 = [](const std::array<double, 4>& a) {
        return std::vector<float>{static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]),
                                  static_cast<float>(a[3])};
    };
    return {{1, {c.size}},
            {2, {c.rotation}},
            {3, {static_cast<float>(c.origin[0]), static_cast<float>(c.origin[1])}},
            {4, v4(c.foreground)},
            {5, v4(c.background)},
            {6, {c.transparent ? 1.0f : 0.0f}},
            {7, {static_cast<float>(c.channel)}},
            {8, {static_cast<float>(c.range)}},
            {9, {c.invert ? 1.0f : 0.0f}}};
}

// The halftone written out for a picture of one colour on a w x h canvas at ratio 1.
std::array<double, 4> modelHalfTone(const HalfToneCase& c, int height, int x, int y) {
    const double cr = c.picture[0] / 255.0, cg = c.picture[1] / 255.0, cb = c.picture[2] / 255.0;
    const double ca = c.picture[3] / 255.0;
    // From the data's 1 to 4 to an index of 0 to 3; a 9 becomes 8 and is held at 3, blue.
    const int type = std::clamp(c.channel - 1, 0, 3);
    // Luma, red, green and blue, each multiplied by alpha, so a more transparent picture counts as
    // darker.
    const double values[4] = {(0.2125 * cr + 0.7154 * cg + 0.0721 * cb) * ca, cr * ca, cg * ca, cb * ca};
    const double u = 1.0 - c.range / 100.0;
    double w = c.invert ? values[type] : 1.0 - values[type];
    // Weights under the threshold give no dot: a range of 60 % sets u to 0.4. A weight of exactly
    // 1 gives none either, which is why plain black without inversion stays bare paper.
    if (w < u || w == 1.0) w = 0.0;
    w *= 1.0 - u;
    const double s = c.size;
    const double r = c.rotation * 0.017453292;
    // The grid's y axis points up from the bottom edge, so row 0 of an 80 pixel canvas lies at
    // 79.5.
    const double px = x + 0.5 - c.origin[0], py = height - y - 0.5 - c.origin[1];
    // Turns the point by -r into the grid's own axes, where cells are upright squares. The dot
    // centres are turned back by r below, so distances are measured on the canvas.
    const double qx = std::cos(r) * px + std::sin(r) * py, qy = -std::sin(r) * px + std::cos(r) * py;
    // Grey 128 with cells of 20 gives w = 0.498 and a radius of 0.498 * 0.6 * 20, about 6 pixels.
    const double d = w * 0.6 * s;
    double a = 1.0;
    // A radius can reach 0.6 of a cell, past the cell's edge at 0.5, so dots from the four side
    // neighbours have to be looked at too.
    const double offsets[5][2] = {{0, 0}, {-s, 0}, {s, 0}, {0, -s}, {0, s}};
    for (const auto& o : offsets) {
        // The bracket is the remainder within the cell, so this reduces to the cell's start plus
        // half a cell: with s = 20 and qx = 47 the centre is at 50.
        const double kx = qx - (qx - s * std::floor(qx / s)) + 0.5 * s + o[0];
        const double ky = qy - (qy - s * std::floor(qy / s)) + 0.5 * s + o[1];
        const double bx = kx * std::cos(r) - ky * std::sin(r), by = kx * std::sin(r) + ky * std::cos(r);
        // 0 inside the dot and 1 outside, with an edge one pixel wide. Below a radius of 0.5 the
        // inner edge would be negative, so no dot is drawn.
        const double dot = d < 0.5 ? 1.0 : kytest::smoothstepRef(d - 0.5, d + 0.5, std::hypot(bx - px, by - py));
        // The smallest value wins, which joins overlapping dots instead of darkening them twice.
        a = std::min(a, dot);
    }
    const double bgAlpha = c.transparent ? 0.0 : 1.0;
    std::array<double, 4> out{};
    for (int i = 0; i < 3; ++i) {
        const double paper = c.foreground[i] + (c.background[i] - c.foreground[i]) * a;
        // With a transparent background the colour is the foreground everywhere, and only the
        // alpha, 1 - a, shapes the dots.
        out[i] = c.foreground[i] + (paper - c.foreground[i]) * bgAlpha;
    }
    out[3] = (1.0 - a) + a * bgAlpha;
    return out;
}

class HalfToneTest : public kytest::EffectHarness {};

TEST_F(HalfToneTest, DotGridMatchesTheModel) {
    constexpr int kW = 120;
    constexpr int kH = 80;
    const std::vector<HalfToneCase> cases = {
        {{128, 128, 128, 255}, 20, 0, {0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}, false, 1, 100, false},
        {{100, 100, 100, 255}, 16, 45, {5, 7}, {1, 0, 0, 1}, {0, 0, 1, 1}, false, 1, 100, false},
        {{200, 50, 100, 255}, 18, 30, {0, 0}, {0.2, 0.8, 0.4, 1}, {1, 1, 1, 1}, true, 2, 60, true},
        {{40, 90, 160, 255}, 24, -20, {11, 3}, {0, 0, 0, 1}, {1, 1, 0.5, 1}, false, 4, 80, false},
        // A channel past the four reads as the last.
        {{40, 90, 160, 255}, 24, -20, {11, 3}, {0, 0, 0, 1}, {1, 1, 0.5, 1}, false, 9, 80, false},
    };
    makeLayer(kW, kH);
    for (const HalfToneCase& c : cases) {
        auto effect = loaded<HalfTone>(kytest::generalEffectJson("WY_Half_Tone", paramsOf(c)));
        const kytest::Picture out = drawEffect(*effect, texture(kytest::solidPicture(kW, kH, c.picture), kW, kH));
        ASSERT_EQ(out.size(), static_cast<size_t>(kW * kH * 4));
        // Makes sure that dots are there at all before the model comparison.
        EXPECT_GT(kytest::variedShare(out), 0.1) << c.size;
        kytest::expectMatchesModel(
            out, kW, kH, [&](int x, int y) { return modelHalfTone(c, kH, x, y); }, 2, 0.01,
            "size " + std::to_string(c.size) + " rotation " + std::to_string(c.rotation));
    }
}

TEST_F(HalfToneTest, BlackWithoutInversionHasNoDots) {
    constexpr int kW = 64;
    constexpr int kH = 48;
    makeLayer(kW, kH);
    auto effect = loaded<HalfTone>(kytest::generalEffectJson(
        "WY_Half_Tone", {{1, {12}}, {4, {1, 0, 0, 1}}, {5, {0.2f, 0.4f, 0.6f, 1}}, {7, {1}}, {8, {100}}, {9, {0}}}));
    const kytest::Picture out = drawEffect(*effect, texture(kytest::solidPicture(kW, kH, {0, 0, 0, 255}), kW, kH));
    // The background 0.2, 0.4, 0.6 in bytes; red anywhere would be a dot.
    const std::array<uint8_t, 4> paper = {51, 102, 153, 255};
    for (size_t i = 0; i < out.size(); i += 4) {
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(out[i + c], paper[static_cast<size_t>(c)], 1) << "pixel " << i / 4;
    }
}

TEST_F(HalfToneTest, ChannelIsKeptToTheFourAndLoggedOnce) {
    makeLayer(16, 16);
    const struct {
        // As the data counts, while the next field is zero-based. Both 0 and -3 lie below the
        // first channel, so they read as 0 and are logged.
        float value;
        int channel;
        bool logged;
    } cases[] = {{1, 0, false}, {2, 1, false}, {4, 3, false}, {9, 3, true}, {-3, 0, true}, {0, 0, true}};
    for (const auto& c : cases) {
        auto effect = loaded<HalfTone>(kytest::generalEffectJson("WY_Half_Tone", {{7, {c.value}}}));
        const GLTexture input = texture(kytest::solidPicture(16, 16, {90, 90, 90, 255}), 16, 16);
        const std::string log = kytest::captureLog([&] {
            drawEffect(*effect, input, 0);
            drawEffect(*effect, input, 1);
        });
        EXPECT_EQ(effect->affectChannel(), c.channel) << c.value;
        const size_t first = log.find("HalfTone: channel");
        EXPECT_EQ(first != std::string::npos, c.logged) << c.value << ": " << log;
        if (first != std::string::npos) {
            EXPECT_EQ(log.find("HalfTone: channel", first + 1), std::string::npos);
        }
    }
}

TEST_F(HalfToneTest, AbsentParametersTakeDefaults) {
    makeLayer(40, 40);
    auto effect = loaded<HalfTone>(R"({"name": "WY_Half_Tone", "data": []})");
    const kytest::Picture out = drawEffect(*effect, texture(kytest::solidPicture(40, 40, {0, 0, 0, 255}), 40, 40));
    EXPECT_EQ(effect->affectChannel(), 0);
    // Held as a fraction: 1.0 stands for a range of 100 %.
    EXPECT_FLOAT_EQ(effect->affectRange(), 1.0f);
    EXPECT_FLOAT_EQ(effect->cellSize(), 20.0f);
    // White dots on white paper: the whole canvas white.
    for (uint8_t v : out) ASSERT_EQ(v, 255);
    // A zero cell is one pixel, never a division by zero.
    auto zero = loaded<HalfTone>(kytest::generalEffectJson("WY_Half_Tone", {{1, {0}}}));
    drawEffect(*zero, texture(kytest::solidPicture(40, 40, {90, 90, 90, 255}), 40, 40));
    EXPECT_FLOAT_EQ(zero->cellSize(), 1.0f);
}

}  // namespace
