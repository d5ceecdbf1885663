#include "platform/FfmpegPictureCodec.h"
#include "platform/FfmpegLog.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "foundation/DecodeStop.h"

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
    }
    return AV_CODEC_ID_NONE;
}

// Rows converted between two questions whether the decoding is to stop; a multiple of every
// vertical chroma subsampling, so that each band converts as the same rows of the whole would.
constexpr int kRowsBetweenStopChecks = 16;
// Bytes copied or taken between two such questions: the packet and the decoder's picture of the
// largest BMP or TGA are hundreds of MiB each, and taking fresh memory costs more than decoding
// into it.
constexpr size_t kBytesBetweenStopChecks = size_t(1) << 20;

// Memory handed out: zeroed a band at a time, asking before each whether the decoding is to stop;
// false when it is asked.
bool zeroUnlessStopped(uint8_t* data, size_t size) {
    for (size_t done = 0; done < size; done += kBytesBetweenStopChecks) {
        if (DecodeStop::requested()) return false;
        std::memset(data + done, 0, std::min(kBytesBetweenStopChecks, size - done));
    }
    return true;
}

// The decoder's picture: libavcodec's own allocation is zeroed in one pass; this one gives the
// same zeroed room (what a decoder leaves unwritten, as a run-length BMP's skipped pixels, stays
// 0) in bands, and fails the decoding when it is asked to stop meanwhile.
int getBufferUnlessStopped(AVCodecContext* context, AVFrame* frame, int /*flags*/) {
    // The rows and columns the decoder may write past the picture, as libavcodec's own
    // allocation leaves them.
    const int width = frame->width;
    const int height = frame->height;
    int linesizeAlign[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &frame->width, &frame->height, linesizeAlign);
    const int result = av_frame_get_buffer(frame, 0);
    frame->width = width;
    frame->height = height;
    if (result < 0) return result;
    for (AVBufferRef* buffer : frame->buf) {
        if (buffer != nullptr && !zeroUnlessStopped(buffer->data, buffer->size)) {
            av_frame_unref(frame);
            return AVERROR_EXIT;
        }
    }
    return 0;
}

// Where a band of rows from row on starts in a plane of frame: swscale takes a slice's planes from
// its first row (a subsampled plane's row divided as the format divides it); a palette is whole.
const uint8_t* bandStart(const AVFrame& frame, int plane, int row) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const uint8_t* data = frame.data[plane];
    if (data == nullptr || format == nullptr) return data;
    if (plane == 1 && (format->flags & AV_PIX_FMT_FLAG_PAL) != 0) return data;
    const int shift = plane == 1 || plane == 2 ? format->log2_chroma_h : 0;
    return data + std::ptrdiff_t(row >> shift) * frame.linesize[plane];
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
    context->get_buffer2 = getBufferUnlessStopped;
    int result = avcodec_open2(context, codec, nullptr);
    // The packet's padding (zeroed) lets the decoder's bit readers run past the end safely. The
    // bytes are copied into it a band at a time.
    if (result >= 0) result = av_new_packet(decoding.packet, static_cast<int>(length));
    for (size_t copied = 0; result >= 0 && copied < length; copied += kBytesBetweenStopChecks) {
        if (DecodeStop::requested()) {
            result = AVERROR_EXIT;
        } else {
            std::memcpy(decoding.packet->data + copied, bytes + copied,
                        std::min(kBytesBetweenStopChecks, length - copied));
        }
    }
    if (result >= 0) result = avcodec_send_packet(context, decoding.packet);
    if (result >= 0) result = avcodec_send_packet(context, nullptr);
    if (result >= 0 || result == AVERROR_EOF) result = avcodec_receive_frame(context, decoding.frame);
    // The decoding itself is one pass over the file for a BMP or a TGA, after its picture's room is
    // taken in steps.
    if (DecodeStop::requested()) {
        why = "stopped";
        return false;
    }
    if (result < 0) {
        why = "FFmpeg's " + std::string(codec->name) + " decoder: " + FfmpegLog::errorText(result);
        return false;
    }
    const AVFrame* frame = decoding.frame;
    if (frame->width <= 0 || frame->height <= 0 || uint64_t(frame->width) * uint64_t(frame->height) > maxPixels) {
        why = "a picture of " + std::to_string(frame->width) + "x" + std::to_string(frame->height) + " pixels";
        return false;
    }
    // Exact rounding, the same on every processor: swscale's fast YUV to RGB conversion writes
    // pixels in blocks of 8 and, where a row of the picture (stride width * 4) has no room for its
    // last block, leaves the last width % 8 pixels of every row unwritten, showing whatever the
    // buffer held (a 322-pixel-wide picture differed from run to run).
    decoding.scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_BGRA,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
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
    // The conversion a band of rows at a time, in order from the top, as swscale takes slices.
    int converted = 0;
    for (int row = 0; row < frame->height; row += kRowsBetweenStopChecks) {
        if (DecodeStop::requested()) {
            why = "stopped";
            return false;
        }
        const int rows = std::min(kRowsBetweenStopChecks, frame->height - row);
        const uint8_t* source[4] = {};
        for (int plane = 0; plane < 4; ++plane) source[plane] = bandStart(*frame, plane, row);
        const int made = sws_scale(decoding.scaler, source, frame->linesize, row, rows, planes, strides);
        if (made < 0) break;
        converted += made;
    }
    if (converted != frame->height) {
        why = "its pixels cannot be converted";
        return false;
    }
    out.orientation = 1;
    return true;
}

}  // namespace Orrin::Core
