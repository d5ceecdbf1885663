#pragma once
// TIFF pictures through libtiff: the first directory's picture as 8-bit B, G, R, A with straight
// alpha (libtiff's RGBA reading) and its orientation tag (274), applied by the loader like an EXIF
// orientation rather than by libtiff (which only flips).
//
// The picture is read a strip, or a row of tiles, at a time; between them a decoding asked to stop
// (DecodeStop) gives up.
//
// Threading: stateless; any thread. libtiff's notes go to the log through process-wide handlers
// installed once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "source/picture/DecodedPicture.h"

namespace Orrin::Core {

class TiffPicture {
public:
    static bool readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
    static bool decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
};

}  // namespace Orrin::Core
