#include "platform/VideoSourceProviderPrivate.h"

#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "audio/RiffChunkCheck.h"
#include "foundation/CoreLog.h"
#include "gl/Driver.h"
#include "platform/VideoDecodeAhead.h"

namespace Orrin::Core {

const char* const VideoSourceProviderPrivate::kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,aac,mp3,wav,flac,ogg,gif,image2,png_pipe,jpeg_pipe,bmp_pipe,webp_pipe,tiff_pipe,"
    "gif_pipe";
const char* const VideoSourceProviderPrivate::kProtocolWhitelist = "file";

namespace {

// Packets read in a row without a decoded frame before a stream is given up as unreadable.
constexpr int kMaxPacketsWithoutFrame = 4096;
// Forward steps in a row after which a reader decodes ahead (when asked to): a seek followed by
// a step or two, as scrubbing does, never starts a worker.
constexpr int kStepsBeforeAhead = 3;
// Decoding threads of a reader asked to decode ahead (an export): one thread decodes a 1080p
// stream slower than an export draws it. Frame threads each hold frames of their own, and give a
// seek's first frame a few packets later, so the other readers (a preview's) keep one.
constexpr int kAheadDecoderThreads = 2;

}  // namespace

bool VideoSourceProviderPrivate::openUserMedia(const std::string& path, AVFormatContext** format) {
    *format = nullptr;
    std::string problem;
    if (!Orrin::Audio::riffChunksFitFile(path, &problem)) {
        WYLogError("Damaged WAV file '%s': %s", path.c_str(), problem.c_str());
        return false;
    }
    *format = avformat_alloc_context();
    if (*format == nullptr) return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    // A picture is one file, never a numbered series or a glob.
    av_dict_set(&options, "pattern_type", "none", 0);
    const int result = avformat_open_input(format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // avformat_open_input frees the context on failure.
        *format = nullptr;
        return false;
    }
    return true;
}

VideoSourceProviderPrivate::VideoSourceProviderPrivate(const std::string& path) : filePath(path) {}

VideoSourceProviderPrivate::~VideoSourceProviderPrivate() {
    ahead.reset();
    if (texture.id != 0 && Driver::GL() != nullptr) Driver::GL()->glDeleteTextures(1, &texture.id);
    sws_freeContext(scaler);
    sws_freeContext(planeScaler);
    sws_freeContext(tailScaler);
    av_frame_free(&scaledPlanes);
    av_frame_free(&cropView);
    av_frame_free(&current);
    av_frame_free(&next);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    if (format) avformat_close_input(&format);
}

bool VideoSourceProviderPrivate::open() {
    if (!openUserMedia(filePath, &format)) {
        WYLogError("VideoSourceProvider: cannot open %s", filePath.c_str());
        return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        WYLogError("VideoSourceProvider: no stream information in %s", filePath.c_str());
        avformat_close_input(&format);
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !videoTrack && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            videoTrack = stream;
        } else if (type == AVMEDIA_TYPE_AUDIO && !audioTrack) {
            audioTrack = stream;
        }
    }
    return true;
}

int VideoSourceProviderPrivate::wantedDecoderThreads() const { return aheadFrames > 0 ? kAheadDecoderThreads : 1; }

double VideoSourceProviderPrivate::ticksToSeconds(int64_t ticks) const {
    return static_cast<double>(ticks) * av_q2d(videoTrack->time_base);
}

int64_t VideoSourceProviderPrivate::secondsToTicks(double seconds) const {
    // Rounded half away from zero.
    return std::llround(seconds / av_q2d(videoTrack->time_base));
}

bool VideoSourceProviderPrivate::startReader(int64_t startTicks) {
    // The worker owns the decoder while it runs, and what it decoded ahead is of the old position.
    ahead.reset();
    sequentialSteps = 0;
    readerLost = false;
    if (!videoTrack) return false;
    // A decoder of another thread count is opened anew: the count is fixed when it opens.
    if (decoder && decoderThreads != wantedDecoderThreads()) avcodec_free_context(&decoder);
    if (!decoder) {
        const AVCodec* codec = avcodec_find_decoder(videoTrack->codecpar->codec_id);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        decoderThreads = wantedDecoderThreads();
        if (decoder) decoder->thread_count = decoderThreads;
        int opened = -1;
        if (decoder && avcodec_parameters_to_context(decoder, videoTrack->codecpar) >= 0) {
            // FFmpeg's decoding threads start inside the open and take the opening thread's name:
            // opened on a thread named as the decode-ahead worker, they show as decoding.
            const auto open = [&] { opened = avcodec_open2(decoder, codec, nullptr); };
            if (decoderThreads > 1) {
                std::thread([&] {
                    pthread_setname_np(pthread_self(), VideoDecodeAhead::kThreadName);
                    open();
                }).join();
            } else {
                open();
            }
        }
        if (opened < 0) {
            WYLogError("VideoSourceProvider: no decoder for %s", filePath.c_str());
            avcodec_free_context(&decoder);
            return false;
        }
        if (!packet) packet = av_packet_alloc();
        if (!current) current = av_frame_alloc();
        if (!next) next = av_frame_alloc();
        if (!packet || !current || !next) return false;
    } else {
        avcodec_flush_buffers(decoder);
    }
    dropFrames();
    ++readerStarts;
    demuxerDone = false;
    decoderDone = false;
    lastPts = 0;
    if (av_seek_frame(format, videoTrack->index, startTicks, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format, videoTrack->index, startTicks, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        // Streams that cannot seek are read again from their start.
        avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, 0);
    }
    return true;
}

bool VideoSourceProviderPrivate::decodeFrame(AVFrame* frame, int64_t& pts) {
    if (!decoder || decoderDone) return false;
    for (int idle = 0; idle < kMaxPacketsWithoutFrame; ++idle) {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == 0) {
            int64_t stamp = frame->best_effort_timestamp;
            if (stamp == AV_NOPTS_VALUE) stamp = frame->pts;
            if (stamp == AV_NOPTS_VALUE) stamp = lastPts + ticksPerFrame;
            pts = stamp;
            lastPts = stamp;
            return true;
        }
        if (received == AVERROR_EOF) {
            decoderDone = true;
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            WYLogError("VideoSourceProvider: decoding failed in %s", filePath.c_str());
            decoderDone = true;
            return false;
        }
        if (demuxerDone) {
            // The drain packet was sent and the decoder still asks for input: nothing more comes.
            decoderDone = true;
            return false;
        }
        const int read = av_read_frame(format, packet);
        if (read < 0) {
            demuxerDone = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == videoTrack->index) {
            // A damaged packet is skipped; the decoder goes on with the next one.
            avcodec_send_packet(decoder, packet);
        }
        av_packet_unref(packet);
    }
    WYLogError("VideoSourceProvider: no frame decoded from %s", filePath.c_str());
    decoderDone = true;
    return false;
}

bool VideoSourceProviderPrivate::nextFrame(AVFrame* frame, int64_t& pts) {
    if (!ahead && aheadFrames > 0 && decoder != nullptr && ++sequentialSteps >= kStepsBeforeAhead) {
        ahead = std::make_unique<VideoDecodeAhead>([this](AVFrame* f, int64_t& p) { return decodeFrame(f, p); },
                                                   static_cast<size_t>(aheadFrames));
    }
    return ahead ? ahead->take(frame, pts) : decodeFrame(frame, pts);
}

void VideoSourceProviderPrivate::retirePixels() {
    // Moving leaves pixels empty; without a picture the older spare stays.
    if (pixels) spare = std::move(pixels);
}

void VideoSourceProviderPrivate::dropFrames() {
    if (current) av_frame_unref(current);
    if (next) av_frame_unref(next);
    hasCurrent = false;
    hasNext = false;
    currentPts = 0;
    nextPts = 0;
    pixels.reset();
}

std::shared_ptr<KyPixelData> VideoSourceProviderPrivate::currentPixels(int width, int height,
                                                                       const BaseVideoSourceProvider::Crop& asked) {
    if (!hasCurrent || width <= 0 || height <= 0) return nullptr;
    const AVFrame* frame = current;
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) return nullptr;
    const BaseVideoSourceProvider::Crop crop = asked.inside(frame->width, frame->height);
    if (pixels && pixels->width == width && pixels->height == height && pixelsCrop == crop) return pixels;
    // Another size asked for the same frame: the buffer of the other size is kept as the spare.
    retirePixels();
    // A frame whose size differs from the stream's (a mid-stream change) is scaled to the size
    // asked for all the same, so that the packed buffer below always has the size promised.
    const AVCodecParameters* codec = videoTrack != nullptr ? videoTrack->codecpar : nullptr;
    if (codec != nullptr && (frame->width != codec->width || frame->height != codec->height) && !sizeWarned) {
        sizeWarned = true;
        WYLogWarn("VideoSourceProvider: frame of %dx%d in a %dx%d stream of %s", frame->width, frame->height,
                  codec->width, codec->height, filePath.c_str());
    }
    if (!crop.whole()) {
        // A view of the frame's rectangle: the planes' pointers moved, nothing copied.
        if (!cropView) cropView = av_frame_alloc();
        if (!cropView || av_frame_ref(cropView, frame) < 0) return nullptr;
        cropView->crop_left = static_cast<size_t>(crop.x);
        cropView->crop_top = static_cast<size_t>(crop.y);
        cropView->crop_right = static_cast<size_t>(frame->width - crop.x - crop.width);
        cropView->crop_bottom = static_cast<size_t>(frame->height - crop.y - crop.height);
        if (av_frame_apply_cropping(cropView, AV_FRAME_CROP_UNALIGNED) < 0) {
            av_frame_unref(cropView);
            WYLogError("VideoSourceProvider: frames of %s cannot be cropped", filePath.c_str());
            return nullptr;
        }
        frame = cropView;
    }
    std::shared_ptr<KyPixelData> converted = convertToBgra(frame, width, height);
    if (cropView) av_frame_unref(cropView);
    if (!converted) return nullptr;
    pixels = std::move(converted);
    pixelsCrop = crop;
    return pixels;
}

std::shared_ptr<KyPixelData> VideoSourceProviderPrivate::convertToBgra(const AVFrame* frame, int width, int height) {
    const uint8_t* const* sourcePlanes = frame->data;
    const int* sourceStrides = frame->linesize;
    int sourceWidth = frame->width;
    int sourceHeight = frame->height;
    auto sourceFormat = static_cast<AVPixelFormat>(frame->format);
    if ((width != sourceWidth || height != sourceHeight) &&
        (sourceFormat == AV_PIX_FMT_YUV420P || sourceFormat == AV_PIX_FMT_YUVJ420P)) {
        // Scaling straight into packed B, G, R, A takes swscale's plain C path for the vertical
        // filter and the packing (2.5 ms for a 1080p frame to 540x304); scaling the planes first
        // takes its vector code, and the conversion at one size its direct path (1.5 ms in all).
        // 4:2:2 keeps a chroma row per row, as the packed path computes them: the same picture.
        const AVPixelFormat planar = sourceFormat == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P;
        if (!scaledPlanes || scaledPlanes->width != width || scaledPlanes->height != height ||
            scaledPlanes->format != planar) {
            av_frame_free(&scaledPlanes);
            scaledPlanes = av_frame_alloc();
            if (!scaledPlanes) return nullptr;
            scaledPlanes->width = width;
            scaledPlanes->height = height;
            scaledPlanes->format = planar;
            if (av_frame_get_buffer(scaledPlanes, 0) < 0) {
                av_frame_free(&scaledPlanes);
                return nullptr;
            }
        }
        planeScaler = sws_getCachedContext(planeScaler, sourceWidth, sourceHeight, sourceFormat, width, height, planar,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!planeScaler || sws_scale(planeScaler, sourcePlanes, sourceStrides, 0, sourceHeight, scaledPlanes->data,
                                      scaledPlanes->linesize) != height) {
            return nullptr;
        }
        sourcePlanes = scaledPlanes->data;
        sourceStrides = scaledPlanes->linesize;
        sourceWidth = width;
        sourceHeight = height;
        sourceFormat = planar;
    }
    scaler = sws_getCachedContext(scaler, sourceWidth, sourceHeight, sourceFormat, width, height, AV_PIX_FMT_BGRA,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // swscale's vector code may store a little past the last row of a packed picture; the slack
    // keeps those stores inside the buffer instead of in the allocator's bookkeeping.
    constexpr size_t kScalerSlack = 256;
    // The last frame's buffer is filled again when nobody else holds it: no 8 MiB allocation per
    // 1080p frame (which, freed and made again every frame, scatters the heap).
    std::shared_ptr<KyPixelData> reused = std::move(spare);
    if (reused && (reused.use_count() != 1 || reused->width != width || reused->height != height)) reused.reset();
    unsigned char* buffer =
        reused ? reused->data
               : static_cast<unsigned char*>(std::malloc(rowBytes * static_cast<size_t>(height) + kScalerSlack));
    if (!buffer) return nullptr;
    uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    const bool converted = sws_scale(scaler, sourcePlanes, sourceStrides, 0, sourceHeight, planes, strides) == height;
    const bool direct = sourceWidth == width && sourceHeight == height;
    if (!converted || (direct && !convertRowEnds(sourcePlanes, sourceStrides, sourceFormat, width, height, buffer))) {
        if (!reused) std::free(buffer);
        return nullptr;
    }
    if (reused) return reused;
    auto data = std::make_shared<KyPixelData>();
    data->setPixelData(buffer, width, height, ColorFormatRGBA, false);
    return data;
}

bool VideoSourceProviderPrivate::convertRowEnds(const uint8_t* const* sourcePlanes, const int* sourceStrides,
                                                int sourceFormat, int width, int height, uint8_t* buffer) {
    // swscale's direct vector converter of planar YUV to packed pixels works in groups of 16 and
    // leaves the last 1 to 7 columns of such a row unwritten (an 854 x 480 video would keep old
    // pixels at its right edge). Those columns are converted again on the plain path, which
    // writes every pixel; the rest of the row is left as it is.
    const int rest = width % 16;
    if (width <= 16 || rest == 0 || rest > 7) return true;
    const auto format = static_cast<AVPixelFormat>(sourceFormat);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || desc->nb_components < 3 ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0) {
        return true;
    }
    const int from = width - rest;  // a multiple of 16: whole chroma samples at any subsampling
    const uint8_t* tailPlanes[4] = {};
    for (int component = desc->nb_components - 1; component >= 0; --component) {
        const AVComponentDescriptor& c = desc->comp[component];
        if (c.plane < 0 || c.plane > 3 || sourcePlanes[c.plane] == nullptr) return true;
        const int shift = component == 1 || component == 2 ? desc->log2_chroma_w : 0;
        tailPlanes[c.plane] = sourcePlanes[c.plane] + static_cast<ptrdiff_t>(from >> shift) * c.step;
    }
    tailScaler = sws_getCachedContext(tailScaler, rest, height, format, rest, height, AV_PIX_FMT_BGRA,
                                      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!tailScaler) return false;
    // The plain path too writes whole groups of pixels: into rows of 16 of their own, then copied.
    constexpr int kTailStride = 16 * 4;
    tailRows.resize(static_cast<size_t>(kTailStride) * static_cast<size_t>(height) + 256);
    uint8_t* planes[4] = {tailRows.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {kTailStride, 0, 0, 0};
    if (sws_scale(tailScaler, tailPlanes, sourceStrides, 0, height, planes, strides) != height) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        std::memcpy(buffer + rowBytes * static_cast<size_t>(row) + static_cast<size_t>(from) * 4,
                    tailRows.data() + static_cast<size_t>(kTailStride) * static_cast<size_t>(row),
                    static_cast<size_t>(rest) * 4);
    }
    return true;
}

}  // namespace Orrin::Core
