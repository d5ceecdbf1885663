#include "source/picture/WebpPicture.h"

#include <webp/decode.h>
#include <webp/demux.h>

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

// An animation's first frame over its canvas.
bool firstFrame(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data = {bytes, length};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    const bool decoded = decoder != nullptr && WebPAnimDecoderGetInfo(decoder, &info) &&
                         static_cast<int>(info.canvas_width) == out.width &&
                         static_cast<int>(info.canvas_height) == out.height &&
                         WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && out.allocate(out.width, out.height);
    if (decoded) std::memcpy(out.pixels, canvas, size_t(out.width) * size_t(out.height) * 4);
    WebPAnimDecoderDelete(decoder);
    if (!decoded) why = "the animation's first frame cannot be decoded";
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
