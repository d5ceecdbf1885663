#pragma once
// Pictures for the tests that draw a layer on other canvases and at a fraction of its size: a
// picture reduced by means, as a chain drawn smaller and the composition showing it see it, and a
// picture placed on a larger or smaller transparent canvas, as a grown or a cut canvas holds it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kytest {

// picture (w x h, RGBA) reduced n times, each pixel the rounded mean of the n x n under it.
inline std::vector<uint8_t> reducedByMeans(const std::vector<uint8_t>& picture, int w, int h, int n) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h / n; ++y) {
        for (int x = 0; x < w / n; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < n; ++j) {
                    for (int i = 0; i < n; ++i) sum += picture[size_t(((y * n + j) * w + x * n + i) * 4 + c)];
                }
                out.push_back(static_cast<uint8_t>((sum + n * n / 2) / (n * n)));
            }
        }
    }
    return out;
}

// picture (w x h, RGBA) on a transparent width x height canvas with its top-left at (x, y); what
// falls outside the canvas is cut off.
inline std::vector<uint8_t> placedOnCanvas(const std::vector<uint8_t>& picture, int w, int h, int x, int y, int width,
                                           int height) {
    std::vector<uint8_t> out(size_t(width) * height * 4, 0);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int sx = column - x, sy = row - y;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            for (int c = 0; c < 4; ++c)
                out[size_t((row * width + column) * 4 + c)] = picture[size_t((sy * w + sx) * 4 + c)];
        }
    }
    return out;
}

// Smooth opaque waves of w x h (RGBA) that repeat over the picture, so that a tile of it has no
// seams: what detail a drawing shows is what effects make of it.
inline std::vector<uint8_t> seamlessWaves(int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = 2.0 * M_PI * x / w, v = 2.0 * M_PI * y / h;
            out.push_back(static_cast<uint8_t>(std::lround(128.0 + 100.0 * std::sin(u))));
            out.push_back(static_cast<uint8_t>(std::lround(128.0 + 100.0 * std::cos(v))));
            out.push_back(static_cast<uint8_t>(std::lround(128.0 + 60.0 * std::sin(2.0 * u + v))));
            out.push_back(255);
        }
    }
    return out;
}

}  // namespace kytest
