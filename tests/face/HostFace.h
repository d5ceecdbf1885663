#pragma once
// A face and a picture for the face effects' tests on a 128 x 128 layer: the 68 points a host
// hands in the layer's pixels, and a picture on which a moved face shows in every channel.

#include <cmath>
#include <cstddef>
#include <vector>

#include "effects/EffectHarness.h"
#include "support/TestUtil.h"

namespace kytest {

// The side of the layer hostFace() is laid on.
constexpr int kHostFaceSide = 128;

// A 68-point face in the layer's pixels of a 128 layer: eyes, mouth, nose, cheeks, jaw, chin and
// brows where the warps read them, every other point on an oval around the face.
inline std::vector<float> hostFace() {
    std::vector<float> f(136);
    for (int k = 0; k < 68; ++k) {
        f[2 * k] = 64.0f + 44.0f * std::cos(k * 0.0924f);
        f[2 * k + 1] = 66.0f + 52.0f * std::sin(k * 0.0924f);
    }
    const auto set = [&](int k, float x, float y) { f[2 * k] = x, f[2 * k + 1] = y; };
    set(36, 36, 50), set(39, 54, 50), set(42, 74, 50), set(45, 92, 50);
    set(48, 44, 90), set(54, 84, 90), set(51, 64, 80), set(57, 64, 102);
    set(31, 56, 74), set(35, 72, 74), set(30, 64, 68), set(33, 64, 76), set(29, 64, 58);
    set(28, 64, 52), set(2, 26, 74), set(14, 102, 74), set(5, 36, 100), set(11, 92, 100);
    set(6, 48, 112), set(10, 80, 112), set(8, 64, 120), set(19, 42, 40), set(24, 86, 40);
    set(0, 20, 44), set(16, 108, 44);
    return f;
}

// Position in red and green, stripes every 4 pixels in blue, side x side: a moved face shows in
// every channel.
inline Picture stripedRamp(int side) {
    Picture out = uvRamp(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) out[size_t((y * side + x) * 4 + 2)] = (x + y) % 8 < 4 ? 30 : 230;
    }
    return out;
}

// Makes s.png in dir: an orange 32 x 32 picture (ImageMagick) for kOrangeSticker; true when made.
inline bool makeOrangeStickerPicture(const TempDir& dir) {
    return runCommand("convert -size 32x32 xc:'#FF8000' '" + dir.file("s.png") + "'") == 0;
}

// A sticker's JSON: s.png, 32 x 32, pinned to the face's point 1 from the start.
constexpr const char* kOrangeSticker =
    R"({"items": [{"position": 1, "name": "s.png", "width": 32, "height": 32, "duration": 0}]})";

}  // namespace kytest
