#pragma once
// JPEG pictures through libjpeg-turbo. The size and EXIF orientation come from the loader's own
// bounds-checked header walk (PictureHeader): the decoder reads no metadata segment.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "source/picture/DecodedPicture.h"

namespace Orrin::Core {

class JpegPicture {
public:
    // The stored size and orientation without decoding; false, with why, when no JPEG header reads.
    static bool readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
    // Decodes the pixels, each side divided by shrink (1, 2, 4 or 8, rounded up) as libjpeg scales
    // while decoding. The picture may end early (its missing rows come grey, as libjpeg gives them);
    // a picture of more than 500 scans is refused (a few kilobytes of scans can otherwise take
    // minutes).
    static bool decode(const uint8_t* bytes, size_t length, int shrink, DecodedPicture& out, std::string& why);
};

}  // namespace Orrin::Core
