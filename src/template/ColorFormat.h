#pragma once

#include <cstdint>

namespace Orrin::Core {

// Layout of a pixel buffer.
enum ColorFormat : int32_t {
    ColorFormatUnknown = 0,
    ColorFormatRGB = 1,   // three 8-bit channels a pixel
    ColorFormatRGBA = 2,  // four 8-bit channels a pixel (decoded pictures: B, G, R, A in memory)
};

}  // namespace Orrin::Core
