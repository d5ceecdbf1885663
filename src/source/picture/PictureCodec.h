#pragma once
// The picture kinds the loader has decoded by the platform's media decoders (FFmpeg's, which only
// the platform links): BMP (run-length ones included) and TGA.
// The platform implements the codec and registers it when the library is loaded; with none
// registered those kinds are refused.
//
// Threading: registration happens at load, before any other thread runs; decode may run on any
// thread at once, so an implementation keeps no state between calls.

#include <cstddef>
#include <cstdint>
#include <string>

#include "source/picture/DecodedPicture.h"

namespace Orrin::Core {

class PictureCodec {
public:
    enum class Kind { Bmp, Tga };

    virtual ~PictureCodec() = default;

    // Decodes a whole file's bytes into out (pixels and size). A picture of more than maxPixels
    // pixels is refused before its pixels are decoded. False, with why, when it cannot be decoded
    // or when the calling thread's decoding is asked to stop (DecodeStop) between its steps.
    virtual bool decode(Kind kind, const uint8_t* bytes, size_t length, uint64_t maxPixels, DecodedPicture& out,
                        std::string& why) = 0;

    // Installs the process-wide codec (not owned; it lives as long as the library). Null removes it.
    static void setInstance(PictureCodec* codec);
    // The installed codec's decoding; false ("no decoder for ...") without one.
    static bool decodeWith(Kind kind, const uint8_t* bytes, size_t length, uint64_t maxPixels, DecodedPicture& out,
                           std::string& why);
};

}  // namespace Orrin::Core
