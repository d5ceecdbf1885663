#include "source/picture/WebpPicture.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/DecodeStop.h"
#include "source/PictureHeader.h"

namespace Orrin::Core {

namespace {

// Compressed bytes handed to the decoder between two questions whether the decoding is to stop:
// libwebp decodes the rows those bytes complete.
constexpr size_t kBytesBetweenStopChecks = size_t(16) << 10;

// Decodes a picture's bitstream (a whole file, or an animation frame's) into B, G, R, A rows at
// target, stride bytes apart, as libwebp's one-call decoding would; false, with why, when it cannot
// or when the decoding is asked to stop. The bytes are given a chunk more at a time to libwebp's
// incremental decoder, which decodes what each completes.
bool decodeInto(const uint8_t* bytes, size_t length, uint8_t* target, size_t size, int stride, std::string& why) {
    WebPIDecoder* decoder = WebPINewRGB(MODE_BGRA, target, size, stride);
    if (decoder == nullptr) {
        why = "out of memory";
        return false;
    }
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (size_t given = 0; status == VP8_STATUS_SUSPENDED && given < length;) {
        if (DecodeStop::requested()) {
            WebPIDelete(decoder);
            why = "stopped";
            return false;
        }
        given += std::min(kBytesBetweenStopChecks, length - given);
        // The bytes so far, from the first: libwebp reads them in place rather than copying.
        status = WebPIUpdate(decoder, bytes, given);
    }
    WebPIDelete(decoder);
    if (status != VP8_STATUS_OK) {
        why = "the picture's data cannot be decoded";
        return false;
    }
    return true;
}

bool features(const uint8_t* bytes, size_t length, WebPBitstreamFeatures& found, std::string& why) {
    if (bytes == nullptr || WebPGetFeatures(bytes, length, &found) != VP8_STATUS_OK) {
        why = "not a WebP picture that can be read";
        return false;
    }
    return true;
}

// An animation's first frame over its canvas: decoded straight into the canvas, transparent
// around it, as libwebp's animation decoder draws it over a transparent canvas, but without that
// decoder's state (a canvas of its own and the previous frame's, each as large as the picture):
// an animation costs what a still picture of its size costs.
bool firstFrame(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    why = "the animation's first frame cannot be decoded";
    const WebPData data = {bytes, length};
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (demuxer == nullptr) return false;
    WebPIterator frame;
    bool decoded = false;
    if (WebPDemuxGetFrame(demuxer, 1, &frame)) {
        const uint64_t canvasWidth = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH);
        const uint64_t canvasHeight = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT);
        const bool inside = canvasWidth == uint64_t(out.width) && canvasHeight == uint64_t(out.height) &&
                            frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 && frame.height > 0 &&
                            uint64_t(frame.x_offset) + uint64_t(frame.width) <= canvasWidth &&
                            uint64_t(frame.y_offset) + uint64_t(frame.height) <= canvasHeight;
        if (inside && out.allocate(out.width, out.height)) {
            const size_t stride = size_t(out.width) * 4;
            const size_t total = stride * size_t(out.height);
            std::memset(out.pixels, 0, total);
            const size_t at = size_t(frame.y_offset) * stride + size_t(frame.x_offset) * 4;
            std::string frameWhy;
            decoded = decodeInto(frame.fragment.bytes, frame.fragment.size, out.pixels + at, total - at,
                                 static_cast<int>(stride), frameWhy);
        } else if (inside) {
            why = "out of memory";
        }
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demuxer);
    return decoded;
}

}  // namespace

bool WebpPicture::readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    WebPBitstreamFeatures found;
    if (!features(bytes, length, found, why)) return false;
    out.width = found.width;
    out.height = found.height;
    out.orientation = PictureHeader::webpOrientation(bytes, length);
    return true;
}

bool WebpPicture::decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    WebPBitstreamFeatures found;
    if (!features(bytes, length, found, why)) return false;
    out.width = found.width;
    out.height = found.height;
    if (found.has_animation) return firstFrame(bytes, length, out, why);
    if (!out.allocate(found.width, found.height)) {
        why = "out of memory";
        return false;
    }
    const size_t stride = size_t(out.width) * 4;
    return decodeInto(bytes, length, out.pixels, stride * size_t(out.height), static_cast<int>(stride), why);
}

}  // namespace Orrin::Core
