// The engraving on a layer: only paper at a threshold of 0, and the six line layers against a
// CPU model of their formulas.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
#include "effects/print/MoneyFilter.h"
#include "effects/print/StyleTestParams.h"

using namespace Orrin::Core;

namespace {

// Tests fill this by position, so reordering fields changes what their brace lists mean. waveWidth
// must not be 0 in a case given to modelMoney, which divides by it.
struct MoneyCase {
    std::array<uint8_t, 4> picture;
    float waveWidth;
    float waveHeight;
    float threshold;  // percent
    std::array<float, 4> ink;
    bool useLayerColor;
    std::array<float, 2> origin;
    bool transparent;
};

double fractOf(double x) { return x - std::floor(x); }

// The usual branchless RGB to HSV and back, as the program has them.
std::array<double, 3> rgbToHsv(double r, double g, double b) {
    const double k[4] = {0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0};
    const double t = g >= b ? 1.0 : 0.0;  // step(c.b, c.g)
    double p[4];
    const double pa[4] = {b, g, k[3], k[2]}, pb[4] = {g, b, k[0], k[1]};
    for (int i = 0; i < 4; ++i) p[i] = pa[i] + (pb[i] - pa[i]) * t;
    const double s = r >= p[0] ? 1.0 : 0.0;  // step(p.x, c.r)
    // p[0] and p[1] are the larger and smaller of g and b; q[0] becomes the overall maximum. For
    // (200, 120, 40) q is (r, b, 0, g), so the hue is 80 / (6 * 160) = 1/12 and the saturation
    // 0.8.
    const double qa[4] = {p[0], p[1], p[3], r}, qb[4] = {r, p[1], p[2], p[0]};
    double q[4];
    for (int i = 0; i < 4; ++i) q[i] = qa[i] + (qb[i] - qa[i]) * s;
    const double d = q[0] - std::min(q[3], q[1]);
    // Keeps both divisions finite for greys, where d is 0, and for black, where q[0] is 0 too.
    const double e = 1.0e-10;
    return {std::abs(q[2] + (q[3] - q[1]) / (6.0 * d + e)), d / (q[0] + e), q[0]};
}

std::array<double, 3> hsvToRgb(double h, double s, double v) {
    const double k[4] = {1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0};
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double p = std::abs(fractOf(h + k[i]) * 6.0 - k[3]);
        out[static_cast<size_t>(i)] = v * (1.0 + (std::clamp(p - 1.0, 0.0, 1.0) - 1.0) * s);
    }
    return out;
}

// Expected RGBA of one pixel: starts from the paper and paints up to six sets of wavy lines over
// it, later sets on top of earlier ones.
std::array<double, 4> modelMoney(const MoneyCase& c, int height, int x, int y) {
    const double cr = c.picture[0] / 255.0, cg = c.picture[1] / 255.0, cb = c.picture[2] / 255.0;
    const double ca = c.picture[3] / 255.0;
    // Pixel centres counted from the bottom, while y counts rows from the top: at height 64, row 0
    // lies at 63.5 before the origin is subtracted.
    const double px = x + 0.5 - c.origin[0], py = height - y - 0.5 - c.origin[1];
    const std::array<double, 4> ink = c.useLayerColor ? std::array<double, 4>{cr, cg, cb, 1.0}
                                                      : std::array<double, 4>{c.ink[0], c.ink[1], c.ink[2], c.ink[3]};
    std::array<double, 3> hsv = rgbToHsv(cr, cg, cb);
    // Saturation and value are floored to sixths before the luma is taken: grey 76 has value
    // 0.298, times 6 is 1.79, so its tone is 1/6. The ink keeps the unrounded colour.
    hsv[1] = std::floor(hsv[1] * 6.0) / 6.0;
    hsv[2] = std::floor(hsv[2] * 6.0) / 6.0;
    const std::array<double, 3> tone = hsvToRgb(hsv[0], hsv[1], hsv[2]);
    const double luma = 0.2125 * tone[0] + 0.7154 * tone[1] + 0.0721 * tone[2];
    // Transparent paper carries the ink's colour, so painting lines on it changes only alpha.
    const std::array<double, 4> paper =
        c.transparent ? std::array<double, 4>{ink[0], ink[1], ink[2], 0.0} : std::array<double, 4>{1, 1, 1, 1};
    std::array<double, 4> o = paper;
    const double angles[6] = {-45, 0, 0, 90, 90, 0}, levels[6] = {0.0, 0.3, 0.5, 0.6, 0.7, 0.8};
    const double fades[6] = {0.9, 0.3, 0.3, 0.2, 0.0, 0.0}, thickness[6] = {0.5, 1.0, 1.8, 3.0, 4.0, 5.0};
    const double threshold = c.threshold / 100.0;
    for (int l = 0; l < 6; ++l) {
        // The cut is 1 - level at full threshold and -0.01 at 0, which even a black tone exceeds.
        // Grey 240 has luma 5/6: at 100 percent it passes the first cut, 1.0, but not the second,
        // 0.7.
        if (luma > 1.0 - (1.01 + (levels[l] - 1.01) * threshold)) continue;
        const double a = angles[l] * M_PI / 180.0;
        const double qx = px * std::cos(a) - py * std::sin(a), qy = px * std::sin(a) + py * std::cos(a);
        const double t = thickness[l] / 2.0;
        const double phase = qy - std::sin(qx / c.waveWidth) * c.waveHeight;
        // Distance from the line's centre, at 2t within a 6-pixel period. Thickness 5 gives a line
        // from 2.5 to 7.5, cut off at 6 because the distance does not wrap round, which leaves a
        // hard edge.
        const double dist = phase - 6.0 * std::floor(phase / 6.0) - 2.0 * t;
        const double line = kytest::smoothstepRef(t - 0.5, t + 0.5, std::abs(dist));
        for (int i = 0; i < 4; ++i) {
            const double faded = ink[i] + (paper[i] - ink[i]) * fades[l];
            o[i] = faded + (o[i] - faded) * line;
        }
    }
    return {o[0], o[1], o[2], o[3] * ca};
}

// generalEffectJson picks the JSON type from the number of values, so a colour needs four floats,
// a point two and a flag one.
std::vector<kytest::GeneralParam> paramsOf(const MoneyCase& c) {
    return {{1, {c.waveWidth}},
            {2, {c.waveHeight}},
            {3, {c.threshold}},
            {4, {c.ink[0], c.ink[1], c.ink[2], c.ink[3]}},
            {5, {c.useLayerColor ? 1.0f : 0.0f}},
            {6, {c.origin[0], c.origin[1]}},
            {7, {c.transparent ? 1.0f : 0.0f}}};
}

class MoneyFilterTest : public kytest::EffectHarness {};

TEST_F(MoneyFilterTest, LinesMatchTheModel) {
    constexpr int kW = 96;
    constexpr int kH = 64;
    // In this order the cases draw six, one, five and one of the line layers.
    const std::vector<MoneyCase> cases = {
        {{76, 76, 76, 255}, 10, 5, 100, {0, 0, 0, 1}, false, {0, 0}, false},
        {{200, 120, 40, 255}, 7, 3, 60, {0, 0, 0, 1}, true, {3, 4}, true},
        {{30, 60, 200, 255}, 12, 8, 85, {0.1f, 0.3f, 0.2f, 1}, false, {-5, 9}, false},
        {{240, 240, 240, 255}, 10, 5, 100, {0, 0, 0, 1}, false, {0, 0}, false},
    };
    makeLayer(kW, kH);
    for (const MoneyCase& c : cases) {
        auto effect = loaded<MoneyFilter>(kytest::generalEffectJson("WY_Money_Filter", paramsOf(c)));
        const kytest::Picture out = drawEffect(*effect, texture(kytest::solidPicture(kW, kH, c.picture), kW, kH));
        EXPECT_GT(kytest::variedShare(out), 0.1) << c.threshold;
        // The share of 0.02 lets 122 of the 6144 pixels differ, room for the hard edges of the
        // thick lines.
        kytest::expectMatchesModel(
            out, kW, kH, [&](int x, int y) { return modelMoney(c, kH, x, y); }, 2, 0.02,
            "threshold " + std::to_string(c.threshold));
    }
}

TEST_F(MoneyFilterTest, ThresholdZeroDrawsOnlyPaper) {
    constexpr int kW = 48;
    constexpr int kH = 32;
    makeLayer(kW, kH);
    for (bool transparent : {false, true}) {
        // Grey 20 floors to a tone of 0, which would get all six layers at 100 percent, so the
        // threshold alone keeps the paper bare.
        const MoneyCase c{{20, 20, 20, 255}, 10, 5, 0, {0, 0, 0, 1}, false, {0, 0}, transparent};
        auto effect = loaded<MoneyFilter>(kytest::generalEffectJson("WY_Money_Filter", paramsOf(c)));
        const kytest::Picture out = drawEffect(*effect, texture(kytest::solidPicture(kW, kH, c.picture), kW, kH));
        for (size_t i = 0; i < out.size(); i += 4) {
            ASSERT_EQ(out[i + 3], transparent ? 0 : 255) << i / 4;
            if (!transparent) {
                ASSERT_EQ(out[i], 255) << i / 4;
            }
        }
    }
    // A wavelength of 0 is not a division by zero: still only paper, and finite.
    auto flat = loaded<MoneyFilter>(kytest::generalEffectJson("WY_Money_Filter", {{1, {0}}, {3, {0}}}));
    const kytest::Picture out = drawEffect(*flat, texture(kytest::solidPicture(kW, kH, {20, 20, 20, 255}), kW, kH));
    for (uint8_t v : out) ASSERT_EQ(v, 255);
    EXPECT_GT(flat->waveWidth(), 0.0f);
}

}  // namespace
