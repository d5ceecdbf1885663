#pragma once
// A GIF read as a still picture: its first frame over the logical screen, as B, G, R, A rows,
// through giflib (the decoder of animated GIFs), read and drawn a band of rows at a time, from
// bytes in memory or from its file.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "source/picture/DecodedPicture.h"

namespace Orrin::Core {

class GifPicture {
public:
    // Decodes the first frame: the screen filled with the background (transparent where the
    // frame has a transparent colour), the frame at its place with its transparent colour left
    // out. False, with why, when it cannot be read or when the decoding is asked to stop
    // (DecodeStop) between its bands.
    static bool decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why);
    // The same from a file, read through giflib's stream as far as the first frame ends: never
    // the file whole.
    static bool decodeFile(const std::string& path, DecodedPicture& out, std::string& why);
};

}  // namespace Orrin::Core
