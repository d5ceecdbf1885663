#pragma once
// WebP pictures through libwebp (an animation's first frame through its demuxer), and the
// orientation of an EXIF chunk.
//
// The bitstream is given to libwebp a chunk at a time; between chunks a decoding asked to stop
// (DecodeStop) gives up.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "source/picture/DecodedPicture.h"

namespace Orrin::Core {

class WebpPicture {
public:
    // The size (an animation's canvas) and orientation without decoding; false, with why, when no
    // WebP header reads.
    static bool readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
    static bool decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
};

}  // namespace Orrin::Core
