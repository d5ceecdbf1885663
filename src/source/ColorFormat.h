#pragma once
// Pixel layout of decoded frames.

#include <cstdint>

namespace Orrin::Core {

enum ColorFormat : int32_t {
    ColorFormatNone = 0,
    ColorFormatRGB = 1,   // three 8-bit channels a pixel
    ColorFormatRGBA = 2,  // four 8-bit channels a pixel
};

}  // namespace Orrin::Core
