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
