#pragma once
// CPU models of the beauty and skin-retouch passes for the face tests: pictures are RGBA rows top
// first, 8 bits a channel, and every texture a pass writes is rounded to 8 bits as GL stores it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/EffectHarness.h"

namespace kytest::beauty {

inline uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
inline double channel(const Picture& p, int w, int x, int y, int c) {
    return p[(static_cast<size_t>(y) * w + x) * 4 + c] / 255.0;
}

// One direction of the box blur: 2n + 1 taps spaced by step texels, the edge texel repeated
// outside (clamp to edge); the alpha is the centre's.
inline Picture boxPass(const Picture& in, int w, int h, int n, int step, bool vertical) {
    Picture out(in.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int i = -n; i <= n; ++i) {
                    const int sx = vertical ? x : std::clamp(x + i * step, 0, w - 1);
                    const int sy = vertical ? std::clamp(y + i * step, 0, h - 1) : y;
                    sum += channel(in, w, sx, sy, c);
                }
                out[(static_cast<size_t>(y) * w + x) * 4 + c] = toByte(sum / (2 * n + 1));
            }
            out[(static_cast<size_t>(y) * w + x) * 4 + 3] = in[(static_cast<size_t>(y) * w + x) * 4 + 3];
        }
    }
    return out;
}

// The separable blur as the pass draws it: vertical into a texture, then horizontal.
inline Picture boxBlur(const Picture& in, int w, int h, int n, int step = 1) {
    return boxPass(boxPass(in, w, h, n, step, true), w, h, n, step, false);
}

// A picture sampled bilinearly at the centres of a target of tw x th (as a full-screen pass
// samples a texture of another size), rounded to bytes.
inline Picture resample(const Picture& in, int w, int h, int tw, int th) {
    Picture out(static_cast<size_t>(tw) * th * 4);
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            const auto s = sampleBilinear(in, w, h, (x + 0.5) * w / tw, (y + 0.5) * h / th);
            for (int c = 0; c < 4; ++c) out[(static_cast<size_t>(y) * tw + x) * 4 + c] = toByte(s[c] / 255.0);
        }
    }
    return out;
}

// The largest channel difference over the pixels at least margin from every border.
inline int maxInnerDifference(const Picture& a, const Picture& b, int w, int h, int margin, int channels = 4) {
    int worst = 0;
    for (int y = margin; y < h - margin; ++y) {
        for (int x = margin; x < w - margin; ++x) {
            for (int c = 0; c < channels; ++c) {
                const size_t i = (static_cast<size_t>(y) * w + x) * 4 + c;
                worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
            }
        }
    }
    return worst;
}

}  // namespace kytest::beauty

namespace kytest::beauty {

// One direction of a box blur drawn into a target of tw x th from a source texture of sw x sh:
// taps at the target pixel's centre plus i x step texels of the target, sampled bilinearly from
// the source (clamped to the edge); alpha the centre sample's.
inline Picture boxPassFrom(const Picture& src, int sw, int sh, int tw, int th, int n, int step, bool vertical) {
    Picture out(static_cast<size_t>(tw) * th * 4);
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            double sum[3] = {0, 0, 0};
            double alpha = 0;
            for (int i = -n; i <= n; ++i) {
                const double u = (x + 0.5 + (vertical ? 0 : i * step)) / tw;
                const double v = (y + 0.5 + (vertical ? i * step : 0)) / th;
                const auto s = sampleBilinear(src, sw, sh, u * sw, v * sh);
                for (int c = 0; c < 3; ++c) sum[c] += s[c];
                if (i == 0) alpha = s[3];
            }
            uint8_t* px = &out[(static_cast<size_t>(y) * tw + x) * 4];
            for (int c = 0; c < 3; ++c) px[c] = toByte(sum[c] / (2 * n + 1) / 255.0);
            px[3] = toByte(alpha / 255.0);
        }
    }
    return out;
}

// The complexion pass on a picture, with the curve (256 x 1) and grade (64 x 64) pictures as
// read back (rows top first).
inline Picture complexion(const Picture& in, const Picture& curve, const Picture& lut, double alpha) {
    Picture out(in.size());
    for (size_t i = 0; i < in.size(); i += 4) {
        double v[3];
        for (int c = 0; c < 3; ++c) {
            const double level = std::clamp((in[i + c] / 255.0 - 0.01960784) * 1.040816, 0.0, 1.0);
            v[c] = sampleBilinear(curve, 256, 1, level * 256.0, 0.5)[c] / 255.0;
        }
        const double blue = v[2] * 15.0;
        auto lookup = [&](double level) {
            const double row = std::floor(level / 4.0), column = level - 4.0 * row;
            const double x = (column * 0.25 + 0.5 / 64 + (0.25 - 1.0 / 64) * v[0]) * 64.0;
            const double y = (row * 0.25 + 0.5 / 64 + (0.25 - 1.0 / 64) * v[1]) * 64.0;
            return sampleBilinear(lut, 64, 64, x, y);
        };
        const auto low = lookup(std::floor(blue));
        const auto high = lookup(std::ceil(blue));
        const double f = blue - std::floor(blue);
        for (int c = 0; c < 3; ++c) {
            const double graded = (low[c] + (high[c] - low[c]) * f) / 255.0;
            out[i + c] = toByte(v[c] + (graded - v[c]) * alpha);
        }
        out[i + 3] = in[i + 3];
    }
    return out;
}

// The whole beauty chain on a w x h picture (the half size truncated), intensities in percent.
inline Picture beautyChain(const Picture& in, int w, int h, const Picture& curve, const Picture& lut,
                           unsigned complexionIntensity, unsigned adjustIntensity) {
    const Picture working = complexionIntensity != 0 ? complexion(in, curve, lut, complexionIntensity / 100.0) : in;
    if (adjustIntensity == 0) return working;
    const int hw = std::max(1, w / 2), hh = std::max(1, h / 2);
    const Picture blur = boxPassFrom(boxPassFrom(working, w, h, hw, hh, 5, 1, true), hw, hh, hw, hh, 5, 1, false);
    Picture highPass(static_cast<size_t>(hw) * hh * 4);
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            const auto src = sampleBilinear(working, w, h, (x + 0.5) * w / hw, (y + 0.5) * h / hh);
            const size_t at = (static_cast<size_t>(y) * hw + x) * 4;
            for (int c = 0; c < 3; ++c) {
                const double d = src[c] / 255.0 - blur[at + c] / 255.0;
                highPass[at + c] = toByte(2.0 * d * d * 24.0);
            }
            highPass[at + 3] = toByte(src[3] / 255.0);
        }
    }
    const Picture signal = boxPassFrom(boxPassFrom(highPass, hw, hh, hw, hh, 2, 1, true), hw, hh, hw, hh, 2, 1, false);
    Picture out(in.size());
    const double intensity = adjustIntensity / 100.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = (static_cast<size_t>(y) * w + x) * 4;
            const auto b = sampleBilinear(blur, hw, hh, (x + 0.5) * hw / w, (y + 0.5) * hh / h);
            const auto s = sampleBilinear(signal, hw, hh, (x + 0.5) * hw / w, (y + 0.5) * hh / h);
            const double value = std::clamp((std::min(working[at + 2] / 255.0, b[2] / 255.0) - 0.2) * 5.0, 0.0, 1.0);
            const double m = std::max({s[0], s[1], s[2]}) / 255.0;
            const double k = (1.0 - m / (m + 0.2)) * value * intensity;
            for (int c = 0; c < 3; ++c) out[at + c] = toByte((working[at + c] + (b[c] - working[at + c]) * k) / 255.0);
            out[at + 3] = working[at + 3];
        }
    }
    return out;
}

}  // namespace kytest::beauty
