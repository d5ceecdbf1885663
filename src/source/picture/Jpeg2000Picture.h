#pragma once
// JPEG 2000 pictures (a bare codestream or one in JP2 boxes, whose palette and channel definitions
// openjpeg applies) through openjpeg, as 8-bit B, G, R, A with straight alpha: grey, grey and
// alpha, RGB, RGBA and sYCC (or three components with subsampled chroma, taken for full-range
// BT.601 YCbCr), each sample's precision scaled to 8 bits and signed samples shifted to unsigned.
// CMYK, e-YCC and pictures of more than four components are refused; so is a cut codestream.
//
// A picture of several tiles is decoded tile by tile in one pass over its codestream, asking
// whether to stop (DecodeStop) before each row of tiles and each run of about a step's pixels, the
// JP2 boxes applied as openjpeg applies them; a picture of tiles of more than 8 megapixels (or of
// JP2 boxes of rarer kinds) is decoded an area at a time, a band of rows of a large tile at a
// time, asking between them.
//
// Threading: stateless; any thread. openjpeg's notes go to the debug log.

#include <cstddef>
#include <cstdint>
#include <string>

#include "source/picture/DecodedPicture.h"

namespace Orrin::Core {

class Jpeg2000Picture {
public:
    // The size from the main header, without decoding; false, with why, when no header reads or
    // its components are of a kind that is refused.
    static bool readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
    static bool decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
    // Tests have small pictures decoded in bands: a tile of more than pixels is decoded in bands of
    // about that many (by default a tile of up to 2^23 pixels is whole, larger ones in bands of
    // about 2^21); 0 restores the defaults.
    static void setStepPixels(uint64_t pixels);
    // The bytes of codestreams openjpeg has read so far, every picture and thread together: tests
    // check that a picture's bytes are read once, not once for each part of it.
    static uint64_t bytesRead();
};

}  // namespace Orrin::Core
