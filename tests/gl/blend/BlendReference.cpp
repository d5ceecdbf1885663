// CPU reference of the blend-mode formulas, in float as the shaders compute them.
#include "gl/blend/BlendReference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

namespace blendref {

float lightenf(float b, float s) { return std::max(s, b); }
float darkenf(float b, float s) { return std::min(s, b); }
float screenf(float b, float s) { return 1.0f - (1.0f - b) * (1.0f - s); }
// Both branches give s at b = 0.5, so the curve has no jump there and it makes no difference which
// side takes the boundary.
float overlayf(float b, float s) { return b < 0.5f ? 2.0f * b * s : 1.0f - 2.0f * (1.0f - b) * (1.0f - s); }
float softLightf(float b, float s) {
    // At s = 0.5 either formula reduces to b, so a mid-grey layer leaves the base as it is.
    return s < 0.5f ? 2.0f * b * s + b * b * (1.0f - 2.0f * s)
                    : std::sqrt(b) * (2.0f * s - 1.0f) + 2.0f * b * (1.0f - s);
}
// The test for s = 1 comes before the division, so b = 0, s = 1 gives 1 and not 0 / 0. Elsewhere
// the quotient can pass 1 and is capped: b = 0.6, s = 0.5 gives 1.2, returned as 1.
float colorDodgef(float b, float s) { return s == 1.0f ? s : std::min(b / (1.0f - s), 1.0f); }
// A layer value of 0 returns 0 for every base, even b = 1, where the division would be 0 / 0. With
// b = 0.4, s = 0.5 the formula gives -0.2, which the max lifts to 0.
float colorBurnf(float b, float s) { return s == 0.0f ? s : std::max(1.0f - (1.0f - b) / s, 0.0f); }
float linearBurnf(float b, float s) { return std::max(b + s - 1.0f, 0.0f); }
float linearDodgef(float b, float s) { return std::min(b + s, 1.0f); }
// Each half of s is stretched to 0..1 before the burn or dodge. In both halves the sum is b + 2s -
// 1: s = 0.25 takes 0.5 from the base, s = 0.75 adds 0.5.
float linearLightf(float b, float s) { return s < 0.5f ? linearBurnf(b, 2 * s) : linearDodgef(b, 2 * (s - 0.5f)); }
// The stretched value reaches exactly 0 at s = 0 and exactly 1 at s = 1, so the guards against
// division by zero in the burn and dodge still apply.
float vividLightf(float b, float s) { return s < 0.5f ? colorBurnf(b, 2 * s) : colorDodgef(b, 2 * (s - 0.5f)); }
float pinLightf(float b, float s) { return s < 0.5f ? std::min(2 * s, b) : std::max(2 * (s - 0.5f), b); }
float hardMixf(float b, float s) { return vividLightf(b, s) < 0.5f ? 0.0f : 1.0f; }
float reflectf(float b, float s) { return s == 1.0f ? s : std::min(b * b / (1.0f - s), 1.0f); }
float phoenixf(float b, float s) { return std::min(b, s) - std::max(b, s) + 1.0f; }

static RGB perChannel(float (*f)(float, float), const RGB& b, const RGB& s) {
    return {f(b[0], s[0]), f(b[1], s[1]), f(b[2], s[2])};
}
static RGB perComponent(const std::function<float(float, float)>& f, const RGB& b, const RGB& s) {
    return {f(b[0], s[0]), f(b[1], s[1]), f(b[2], s[2])};
}

static RGB rgbToHsl(const RGB& c) {
    RGB hsl{0, 0, 0};
    const float fmin = std::min(std::min(c[0], c[1]), c[2]);
    const float fmax = std::max(std::max(c[0], c[1]), c[2]);
    const float delta = fmax - fmin;
    hsl[2] = (fmax + fmin) / 2.0f;
    // A grey has no hue, and the divisions by delta below would fail, so hue and saturation stay
    // 0.
    if (delta == 0.0f) {
        return hsl;
    }
    // For colours in 0..1 neither divisor can be 0 here: the first would need black and the second
    // white, and both have already returned as greys.
    hsl[1] = hsl[2] < 0.5f ? delta / (fmax + fmin) : delta / (2.0f - fmax - fmin);
    // Each value is a channel's distance below the maximum as a share of delta, scaled to a sixth
    // of the hue circle. The added half cancels in the differences below. For (1, 0.5, 0), dB - dG
    // = 0.6667 - 0.5833 = 1/12, an orange.
    const float dR = ((fmax - c[0]) / 6.0f + delta / 2.0f) / delta;
    const float dG = ((fmax - c[1]) / 6.0f + delta / 2.0f) / delta;
    const float dB = ((fmax - c[2]) / 6.0f + delta / 2.0f) / delta;
    // Exact comparison works because fmax is a copy of one of the channels. On a tie the earlier
    // channel wins.
    if (c[0] == fmax) {
        hsl[0] = dB - dG;
    } else if (c[1] == fmax) {
        hsl[0] = 1.0f / 3.0f + dR - dB;
    } else {
        hsl[0] = 2.0f / 3.0f + dG - dR;
    }
    // Hue is cyclic. Magenta (1, 0, 1) takes the red branch with -1/6 and wraps to 5/6.
    if (hsl[0] < 0.0f) {
        hsl[0] += 1.0f;
    } else if (hsl[0] > 1.0f) {
        hsl[0] -= 1.0f;
    }
    return hsl;
}

static float hueToRgb(float f1, float f2, float hue) {
    // The caller shifts a hue in 0..1 by a third either way, so a single wrap is enough.
    if (hue < 0.0f) {
        hue += 1.0f;
    } else if (hue > 1.0f) {
        hue -= 1.0f;
    }
    // Along the hue circle a channel climbs from f1 to f2 in the first sixth, holds f2 up to a
    // half, falls back until two thirds and then rests at f1. The order of the tests matters, as
    // each relies on the earlier ones having failed.
    if (6.0f * hue < 1.0f) return f1 + (f2 - f1) * 6.0f * hue;
    if (2.0f * hue < 1.0f) return f2;
    if (3.0f * hue < 2.0f) return f1 + (f2 - f1) * (2.0f / 3.0f - hue) * 6.0f;
    return f1;
}

static RGB hslToRgb(const RGB& hsl) {
    if (hsl[1] == 0.0f) {
        return {hsl[2], hsl[2], hsl[2]};
    }
    // f2 is the largest channel and f1 the smallest, and their mean is the lightness. Lightness
    // 0.5 with saturation 1 gives 1 and 0.
    const float f2 = hsl[2] < 0.5f ? hsl[2] * (1.0f + hsl[1]) : (hsl[2] + hsl[1]) - hsl[1] * hsl[2];
    const float f1 = 2.0f * hsl[2] - f2;
    return {hueToRgb(f1, f2, hsl[0] + 1.0f / 3.0f), hueToRgb(f1, f2, hsl[0]), hueToRgb(f1, f2, hsl[0] - 1.0f / 3.0f)};
}

static float signOf(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

RGB reference(int mode, const RGB& b, const RGB& s) {
    const RGB bh = rgbToHsl(b);
    const RGB sh = rgbToHsl(s);
    switch (mode) {
        case 0:
            return s;
        case 1:
            return perChannel(lightenf, b, s);
        case 2:
            return perChannel(darkenf, b, s);
        case 3:
            return perComponent([](float x, float y) { return x * y; }, b, s);
        case 4:
            return perComponent([](float x, float y) { return (x + y) / 2.0f; }, b, s);
        case 5:
        case 16:
            return perChannel(linearDodgef, b, s);
        case 6:
        case 17:
            return perChannel(linearBurnf, b, s);
        case 7:
            return perComponent([](float x, float y) { return std::fabs(x - y); }, b, s);
        case 8:
            return perComponent([](float x, float y) { return 1.0f - std::fabs(1.0f - x - y); }, b, s);
        case 9:
            return perComponent([](float x, float y) { return x + y - 2.0f * x * y; }, b, s);
        case 10:
            return perChannel(screenf, b, s);
        case 11:
            return perChannel(overlayf, b, s);
        case 12:
            return perChannel(softLightf, b, s);
        case 13:
            // The arguments are swapped, so the layer picks the branch. For b = 0.2, s = 0.8 this
            // gives 0.68, where mode 11 gives 0.32.
            return perChannel(overlayf, s, b);
        case 14:
            return perChannel(colorDodgef, b, s);
        case 15:
            return perChannel(colorBurnf, b, s);
        case 18:
            return perChannel(linearLightf, b, s);
        case 19:
            return perChannel(vividLightf, b, s);
        case 20:
            return perChannel(pinLightf, b, s);
        case 21:
            return perChannel(hardMixf, b, s);
        case 22:
            return perChannel(reflectf, b, s);
        case 23:
            return perChannel(reflectf, s, b);
        case 24:
            return perChannel(phoenixf, b, s);
        case 25:
            // A grey layer has hue 0, which would tint the base red. The sign factors turn the
            // saturation to 0 in that case, and the result is a grey of the base's lightness.
            return hslToRgb({sh[0], bh[1] * signOf(sh[1]) * signOf(sh[2]), bh[2]});
        case 26:
            return hslToRgb({bh[0], sh[1], bh[2]});
        case 27:
            return hslToRgb({sh[0], sh[1], bh[2]});
        case 28:
            return hslToRgb({bh[0], bh[1], sh[2]});
        default:
            return {0, 0, 0};
    }
}

RGBA over(int mode, const RGBA& previous, const RGBA& source) {
    const float as = source[3];
    const float ap = previous[3];
    const float alpha = as + ap * (1.0f - as);
    // Returning here keeps the division by alpha below from meeting a zero.
    if (alpha <= 0.0f) {
        return {previous[0], previous[1], previous[2], 0.0f};
    }
    const RGB prev{previous[0], previous[1], previous[2]};
    const RGB src{source[0], source[1], source[2]};
    const RGB mixed = reference(mode, prev, src);
    const float k = as / alpha;
    RGBA out{0, 0, 0, alpha};
    for (std::size_t c = 0; c < 3; ++c) {
        // ap weighs the blended colour against the plain source. With ap = 0, k is 1 and the
        // source comes through whatever the mode; with ap = 1, k is as and the result runs from
        // prev to mixed. For as = ap = 0.5, alpha is 0.75 and k is 2/3.
        out[c] = (1.0f - k) * prev[c] + k * ((1.0f - ap) * src[c] + ap * mixed[c]);
    }
    return out;
}

}  // namespace blendref
