#pragma once
// The picture loader's decoders for BMP (run-length ones included), TGA (run-length included) and a
// GIF's first picture: FFmpeg's, fuzzed upstream, given the whole file as one packet and converted
// to B, G, R, A by swscale, every pixel with exact rounding. Registered when the library is loaded.
// A decoding asked to stop (DecodeStop) gives up after the decoder's pass over the file, or between
// bands of rows of the conversion.
//
// Threading: stateless; any thread, several at once (each call has its own decoder).

#include "source/picture/PictureCodec.h"

namespace Orrin::Core {

class FfmpegPictureCodec : public PictureCodec {
public:
    bool decode(Kind kind, const uint8_t* bytes, size_t length, uint64_t maxPixels, DecodedPicture& out,
                std::string& why) override;
};

}  // namespace Orrin::Core
