#pragma once
// Small RGBA images for pass tests: random and solid pictures and per-pixel comparisons.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace kytest {

using Pixels = std::vector<uint8_t>;

// Random R, G, B, A bytes from a fixed seed; opaque forces alpha 255.
inline Pixels randomRGBA(int width, int height, unsigned seed, bool opaque) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Pixels pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i % 4 == 3 && opaque ? 255 : byte(random));
    }
    return pixels;
}

inline Pixels solidRGBA(int width, int height, std::array<uint8_t, 4> rgba) {
    Pixels pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    }
    return pixels;
}

inline const uint8_t* pixelAt(const Pixels& pixels, int width, int x, int row) {
    return &pixels[static_cast<size_t>((row * width + x) * 4)];
}

// Every channel within tolerance.
inline bool samePixel(const uint8_t* a, const uint8_t* b, int tolerance = 0) {
    for (int c = 0; c < 4; ++c) {
        if (std::abs(a[c] - b[c]) > tolerance) {
            return false;
        }
    }
    return true;
}

// Largest channel difference of two images of the same size (256 when the sizes differ).
inline int maxDifference(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) {
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return worst;
}

}  // namespace kytest
