#include "platform/FfmpegPictureCodec.h"
#include "platform/FfmpegLog.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace Orrin::Core {

namespace {

// Registers the codec when the library is loaded; the object lives as long as the library.
FfmpegPictureCodec gCodec;
const bool kRegistered = [] {
    PictureCodec::setInstance(&gCodec);
    return true;
}();

AVCodecID codecOf(PictureCodec::Kind kind) {
    switch (kind) {
        case PictureCodec::Kind::Bmp:
            return AV_CODEC_ID_BMP;
        case PictureCodec::Kind::Tga:
            return AV_CODEC_ID_TARGA;
        case PictureCodec::Kind::Gif:
            return AV_CODEC_ID_GIF;
        case PictureCodec::Kind::Jpeg2000:
            return AV_CODEC_ID_JPEG2000;
    }
    return AV_CODEC_ID_NONE;
}

// What one decoding holds, freed at the end of its scope.
struct Decoding {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    ~Decoding() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

}  // namespace

bool FfmpegPictureCodec::decode(Kind kind, const uint8_t* bytes, size_t length, uint64_t maxPixels, DecodedPicture& out,
                                std::string& why) {
    const AVCodec* codec = avcodec_find_decoder(codecOf(kind));
    if (codec == nullptr) {
        why = "FFmpeg has no decoder for this kind";
        return false;
    }
    if (bytes == nullptr || length == 0 || length > size_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
        why = "no bytes to decode";
        return false;
    }
    Decoding decoding;
    decoding.context = avcodec_alloc_context3(codec);
    decoding.packet = av_packet_alloc();
    decoding.frame = av_frame_alloc();
    if (decoding.context == nullptr || decoding.packet == nullptr || decoding.frame == nullptr) {
        why = "out of memory";
        return false;
    }
    AVCodecContext* context = decoding.context;
    // The decoder refuses a picture over the budget before it allocates its pixels.
    context->max_pixels = static_cast<int64_t>(maxPixels);
    context->thread_count = 1;
    // The decoder's own complaints about a damaged file go to the debug log: the loader's refusal
    // line names the file and the reason.
    context->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
    int result = avcodec_open2(context, codec, nullptr);
    // The packet's padding (zeroed) lets the decoder's bit readers run past the end safely.
    if (result >= 0) result = av_new_packet(decoding.packet, static_cast<int>(length));
    if (result >= 0) {
        std::memcpy(decoding.packet->data, bytes, length);
        result = avcodec_send_packet(context, decoding.packet);
    }
    if (result >= 0) result = avcodec_send_packet(context, nullptr);
    if (result >= 0 || result == AVERROR_EOF) result = avcodec_receive_frame(context, decoding.frame);
    if (result < 0) {
        why = "FFmpeg's " + std::string(codec->name) + " decoder: " + FfmpegLog::errorText(result);
        return false;
    }
    const AVFrame* frame = decoding.frame;
    if (frame->width <= 0 || frame->height <= 0 || uint64_t(frame->width) * uint64_t(frame->height) > maxPixels) {
        why = "a picture of " + std::to_string(frame->width) + "x" + std::to_string(frame->height) + " pixels";
        return false;
    }
    decoding.scaler =
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (decoding.scaler == nullptr) {
        why = "its pixel format cannot be converted";
        return false;
    }
    if (!out.allocate(frame->width, frame->height)) {
        why = "out of memory";
        return false;
    }
    uint8_t* planes[4] = {out.pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {frame->width * 4, 0, 0, 0};
    if (sws_scale(decoding.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height) {
        why = "its pixels cannot be converted";
        return false;
    }
    out.orientation = 1;
    return true;
}

}  // namespace Orrin::Core
