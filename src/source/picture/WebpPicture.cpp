#include "source/picture/WebpPicture.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstring>

#include "source/PictureHeader.h"

namespace Orrin::Core {

namespace {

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
            decoded = WebPDecodeBGRAInto(frame.fragment.bytes, frame.fragment.size, out.pixels + at, total - at,
                                         static_cast<int>(stride)) != nullptr;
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
    if (WebPDecodeBGRAInto(bytes, length, out.pixels, stride * size_t(out.height), static_cast<int>(stride)) ==
        nullptr) {
        why = "the picture's data cannot be decoded";
        return false;
    }
    return true;
}

}  // namespace Orrin::Core
