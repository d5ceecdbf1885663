#pragma once
// PNG pictures through libpng: every colour type and depth as 8-bit B, G, R, A (16-bit samples
// rounded to the nearest of 256 levels, transparency chunks as alpha), and the orientation of an
// eXIf chunk.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "source/picture/DecodedPicture.h"

namespace Orrin::Core {

class PngPicture {
public:
    // The size and orientation without decoding; false, with why, when no PNG header reads.
    static bool readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
    // Decodes the first (or only) picture's pixels.
    static bool decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
};

}  // namespace Orrin::Core
