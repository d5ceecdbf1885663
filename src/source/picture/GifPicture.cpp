/*
 * Turns a GIF's first frame into a still picture in the loader's byte order. Both entry points
 * differ only in where the decoder reads from; they share one drawing routine, which checks the
 * decoder, allocates the picture and fills it band by band. A failure at any step returns false
 * with its reason in why.
 */
#include "source/picture/GifPicture.h"

#include <algorithm>
#include <utility>

#include "foundation/DecodeStop.h"
#include "source/GifDecoder.h"

namespace Orrin::Core {

namespace {

// Rows drawn between two questions whether the decoding is to stop.
constexpr int kRowsBetweenStopChecks = 16;

// The first frame that decoder read drawn into out.
bool drawFirstFrame(const GifDecoder& decoder, DecodedPicture& out, std::string& why) {
    // Asked before the decoder's state is looked at, so that a requested stop is reported as such
    // even when no frame was read.
    if (DecodeStop::requested()) {
        why = "stopped";
        return false;
    }
    if (decoder.getGif() == nullptr || !decoder.hasFrames()) {
        why = "giflib cannot read its first picture";
        return false;
    }
    const int width = decoder.getWidth();
    const int height = decoder.getHeight();
    if (width <= 0 || height <= 0) {
        why = "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return false;
    }
    // After a later stop the buffer stays with out, whose destructor frees it.
    if (!out.allocate(width, height)) {
        why = "out of memory";
        return false;
    }
    auto* canvas = reinterpret_cast<uint32_t*>(out.pixels);
    for (int top = 0; top < height; top += kRowsBetweenStopChecks) {
        if (DecodeStop::requested()) {
            why = "stopped";
            return false;
        }
        // The last band may be shorter: 40 rows go as 0 to 16, 16 to 32 and 32 to 40.
        const int bottom = std::min(top + kRowsBetweenStopChecks, height);
        decoder.drawFirstFrameRows(canvas, width, top, bottom);
        // The decoder's pixels are R, G, B, A in memory; the loader's B, G, R, A.
        unsigned char* pixel = out.pixels + size_t(top) * size_t(width) * 4;
        unsigned char* const end = out.pixels + size_t(bottom) * size_t(width) * 4;
        // Only this band's rows are swapped, since a second swap would undo the first.
        for (; pixel < end; pixel += 4) std::swap(pixel[0], pixel[2]);
    }
    out.orientation = 1;
    return true;
}

}  // namespace

bool GifPicture::decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    const GifDecoder decoder(bytes, length, GifDecoder::ReadFirst);
    return drawFirstFrame(decoder, out, why);
}

bool GifPicture::decodeFile(const std::string& path, DecodedPicture& out, std::string& why) {
    const GifDecoder decoder(path.c_str(), GifDecoder::ReadFirst);
    return drawFirstFrame(decoder, out, why);
}

}  // namespace Orrin::Core
