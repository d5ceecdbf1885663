/*
 * Holds a decoded frame's pixels, accepting one non-null buffer and freeing it on destruction.
 */
#include "gl/KyPixelData.h"

#include <cstdlib>

namespace Orrin::Core {

KyPixelData::~KyPixelData() { std::free(data); }

void KyPixelData::setPixelData(unsigned char* buffer, int w, int h, ColorFormat format, bool rowsBottomUp) {
    if (buffer == nullptr || loaded) {
        return;
    }
    data = buffer;
    width = w;
    height = h;
    colorFormat = format;
    bottomUp = rowsBottomUp;
    const int64_t bytesPerPixel = format == ColorFormatRGB ? 3 : 4;
    // Widening w first keeps the product in 64 bits: 1920 x 1080 RGB gives 6,220,800 bytes.
    size = static_cast<int64_t>(w) * h * bytesPerPixel;
    loaded = true;
}

}  // namespace Orrin::Core
