#pragma once
// One decoded frame of the frame cache. Held by shared pointer; the pixel buffer (from the C
// allocator) is freed when the frame is destroyed.
//
// Threading: filled under the frame cache's lock; read by the GL thread once filled.

#include <cstdint>

#include "foundation/TimeUnit.h"
#include "template/ColorFormat.h"

namespace Orrin::Core {

class KyPixelData {
public:
    KyPixelData() = default;
    ~KyPixelData();

    KyPixelData(const KyPixelData&) = delete;
    KyPixelData& operator=(const KyPixelData&) = delete;

    // Takes ownership of buffer (malloc'ed) unless it is null or the frame is already loaded; the
    // byte size follows the colour format (3 bytes a pixel for RGB, else 4).
    void setPixelData(unsigned char* buffer, int w, int h, ColorFormat format, bool rowsBottomUp);

    unsigned char* data = nullptr;
    bool loaded = false;
    bool loading = false;
    int32_t width = 0;
    int32_t height = 0;
    int64_t size = 0;
    ColorFormat colorFormat = ColorFormatUnknown;
    // Rows in GL bottom-up order (pictures decoded by ImageLoader); the texture's flip flag is its
    // negation.
    bool bottomUp = false;
    // The frame's time: the provider's stamp, the time key at 1,000,000 fps, or 0 s at 30 fps for
    // a still picture.
    TimeUnit time{static_cast<int64_t>(0), 30.0};
};

}  // namespace Orrin::Core
