#include "platform/VideoSourceProviderPrivate.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
}

#include "audio/MediaStartTime.h"
#include "audio/RiffChunkCheck.h"
#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"
#include "gl/Driver.h"
#include "platform/VideoDecodeAhead.h"
#include "platform/VideoFrameConverter.h"

namespace Orrin::Core {

const char* const VideoSourceProviderPrivate::kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,aac,mp3,wav,flac,ogg,gif,image2,png_pipe,jpeg_pipe,bmp_pipe,webp_pipe,tiff_"
    "pipe,"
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
// The largest picture the worker converts ahead: each frame waiting holds its picture. A frame
// converted at its own size takes swscale's direct path, which costs the reader little (about
// 1 ms for 1080p) against 8 MiB a picture held; a frame scaled on the way costs more, and a slot
// of the template's size holds less.
constexpr int64_t kMaxAheadPixels = 1280 * 720;

}  // namespace

const AVCodec* VideoSourceProviderPrivate::decoderFor(const AVStream* video, const std::string& path,
                                                      const AVCodec* (*findByName)(const char*)) {
    const AVCodecID id = video->codecpar->codec_id;
    // A VP8 or VP9 picture with alpha (a WebM overlay as editors export it) keeps its alpha in the
    // block additions beside each frame, which only libvpx's decoders read: FFmpeg's own draw the
    // colour stored under the transparent parts.
    const AVDictionaryEntry* alpha = av_dict_get(video->metadata, "alpha_mode", nullptr, 0);
    if ((id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_VP8) && alpha != nullptr && std::strcmp(alpha->value, "0") != 0) {
        const char* name = id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : "libvpx";
        if (const AVCodec* withAlpha = (findByName ? findByName : avcodec_find_decoder_by_name)(name)) return withAlpha;
        WYLogError("%s: its alpha cannot be read (FFmpeg has no %s decoder): the picture is drawn opaque", path.c_str(),
                   name);
    }
    return avcodec_find_decoder(id);
}

PictureOrientation VideoSourceProviderPrivate::orientationOf(const AVStream* video) {
    size_t sideSize = 0;
    const uint8_t* side = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
    if (side == nullptr || sideSize < 9 * sizeof(int32_t)) return PictureOrientation();
    int32_t matrix[9];
    std::memcpy(matrix, side, sizeof(matrix));
    return PictureOrientation::fromDisplayMatrix(matrix);
}

bool VideoSourceProviderPrivate::openUserMedia(const std::string& path, AVFormatContext** format, std::string* why) {
    *format = nullptr;
    std::string problem;
    if (!Orrin::Audio::riffChunksFitFile(path, &problem)) {
        WYLogError("Damaged WAV file '%s': %s", path.c_str(), problem.c_str());
        if (why != nullptr) *why = "a damaged WAV file: " + problem;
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
    // Every sample takes at least a byte of the file: a sample table claiming more samples than
    // that is a lie, which would be played as that many frames of nothing.
    const int64_t bytes = (*format)->pb != nullptr ? avio_size((*format)->pb) : -1;
    for (unsigned i = 0; bytes > 0 && i < (*format)->nb_streams; ++i) {
        const int64_t samples = (*format)->streams[i]->nb_frames;
        if (samples <= bytes) continue;
        problem = "its sample table claims " + std::to_string(samples) + " samples, more than its " +
                  std::to_string(bytes) + " bytes can hold";
        WYLogError("Damaged media file '%s': %s", path.c_str(), problem.c_str());
        if (why != nullptr) *why = problem;
        avformat_close_input(format);
        return false;
    }
    // Nor may the sizes claim more than the file holds: samples that share bytes (each would be
    // decoded from its neighbours' data, most frames drawn damaged), or a stream whose first sample
    // (the first played, or the first stored) already runs past the file's end: nothing of that
    // stream could be played from its start. A file cut short is not refused: its samples are whole
    // up to the cut, and it plays that far.
    std::vector<std::pair<int64_t, int64_t>> samples;  // position and size
    // (Compared without adding: a hostile 64-bit chunk offset may be near the largest integer.)
    const auto pastEnd = [bytes](const AVIndexEntry* entry) {
        return entry != nullptr && (entry->pos > bytes || entry->size > bytes - entry->pos);
    };
    for (unsigned i = 0; bytes > 0 && i < (*format)->nb_streams; ++i) {
        AVStream* stream = (*format)->streams[i];
        const int entries = avformat_index_get_entries_count(stream);
        const AVIndexEntry* played = nullptr;  // the index is in time order
        const AVIndexEntry* stored = nullptr;
        for (int k = 0; k < entries; ++k) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, k);
            if (entry == nullptr || entry->pos < 0 || entry->size <= 0) continue;
            samples.emplace_back(entry->pos, entry->size);
            if (played == nullptr) played = entry;
            if (stored == nullptr || entry->pos < stored->pos) stored = entry;
        }
        if (const AVIndexEntry* first = pastEnd(played) ? played : pastEnd(stored) ? stored : nullptr) {
            problem = "its sample table claims " + std::to_string(first->size) + " bytes at byte " +
                      std::to_string(first->pos) + " for a stream's first sample, past the end of its " +
                      std::to_string(bytes) + " bytes";
            break;
        }
    }
    std::sort(samples.begin(), samples.end());
    for (size_t k = 0; problem.empty() && k + 1 < samples.size(); ++k) {
        const auto& [at, size] = samples[k];
        // The same bytes named twice (a picture repeated) are no lie.
        if (size <= samples[k + 1].first - at || samples[k] == samples[k + 1]) continue;
        problem = "its sample table claims samples that share bytes (" + std::to_string(size) + " bytes at byte " +
                  std::to_string(at) + " run over the sample at byte " + std::to_string(samples[k + 1].first) + ")";
    }
    if (!problem.empty()) {
        WYLogError("Damaged media file '%s': %s", path.c_str(), problem.c_str());
        if (why != nullptr) *why = problem;
        avformat_close_input(format);
        return false;
    }
    return true;
}

namespace {

// A frame's picture converted on the decode-ahead worker, carried by the frame (opaque_ref).
struct AheadPicture {
    std::shared_ptr<KyPixelData> pixels;
    BaseVideoSourceProvider::Crop crop;
};

void freeAheadPicture(void*, uint8_t* data) { delete reinterpret_cast<AheadPicture*>(data); }

const AheadPicture* aheadPictureOf(const AVFrame* frame) {
    return frame->opaque_ref != nullptr ? reinterpret_cast<const AheadPicture*>(frame->opaque_ref->data) : nullptr;
}

}  // namespace

VideoSourceProviderPrivate::VideoSourceProviderPrivate(const std::string& path)
    : filePath(path), converter(std::make_unique<VideoFrameConverter>(path)) {}

VideoSourceProviderPrivate::~VideoSourceProviderPrivate() {
    ahead.reset();
    if (Driver::GL() != nullptr) {
        for (GLTexture* own : {&texture, &cutTexture}) {
            if (own->id != 0) Driver::GL()->glDeleteTextures(1, &own->id);
        }
    }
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
    if (videoTrack != nullptr && videoTrack->time_base.num > 0 && videoTrack->time_base.den > 0) {
        originTicks =
            av_rescale_q(Orrin::Audio::mediaStartTime(format), AVRational{1, AV_TIME_BASE}, videoTrack->time_base);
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
    stopped = false;
    if (!videoTrack) return false;
    // A decoder of another thread count is opened anew: the count is fixed when it opens.
    if (decoder && decoderThreads != wantedDecoderThreads()) avcodec_free_context(&decoder);
    if (!decoder) {
        const AVCodec* codec = decoderFor(videoTrack, filePath);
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
    readerStartTicks = startTicks;
    decodedSinceStart = false;
    if (av_seek_frame(format, videoTrack->index, startTicks, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format, videoTrack->index, startTicks, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        // Streams that cannot seek are read again from their start.
        avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, 0);
    }
    return true;
}

void VideoSourceProviderPrivate::noteStreamEnd() {
    if (earlyEndSaid.load() || videoTrack == nullptr || videoTrack->duration == AV_NOPTS_VALUE ||
        videoTrack->duration <= 0) {
        return;
    }
    const int64_t start = videoTrack->start_time != AV_NOPTS_VALUE ? videoTrack->start_time : 0;
    const int64_t stated = start + videoTrack->duration;
    // Where the frames stop: after the last one decoded, or (a read started past them) before the
    // read's start.
    const int64_t end = decodedSinceStart ? lastPts + ticksPerFrame : readerStartTicks;
    // Two frames of slack: streams round their stated length.
    if (end + 2 * ticksPerFrame > stated || earlyEndSaid.exchange(true)) return;
    WYLogWarn(
        "VideoSourceProvider: %s ends early, %s %.3f s of the %.3f s it states (the file is cut short?); its "
        "last frame stands for the rest",
        filePath.c_str(), decodedSinceStart ? "at" : "before", ticksToSeconds(end - start),
        ticksToSeconds(stated - start));
}

bool VideoSourceProviderPrivate::decodeFrame(AVFrame* frame, int64_t& pts) {
    if (!decoder || decoderDone) return false;
    for (int idle = 0; idle < kMaxPacketsWithoutFrame; ++idle) {
        if (DecodeStop::requested()) {
            // Nothing of the reader's position is kept: the next read starts a reader again.
            stopped = true;
            dropFrames();
            avcodec_free_context(&decoder);
            DecodeStop::noteAbandoned();
            return false;
        }
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == 0) {
            int64_t stamp = frame->best_effort_timestamp;
            if (stamp == AV_NOPTS_VALUE) stamp = frame->pts;
            if (stamp == AV_NOPTS_VALUE) stamp = lastPts + ticksPerFrame;
            pts = stamp;
            lastPts = stamp;
            decodedSinceStart = true;
            return true;
        }
        if (received == AVERROR_EOF) {
            decoderDone = true;
            noteStreamEnd();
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
            noteStreamEnd();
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
        if (!aheadConverter) aheadConverter = std::make_unique<VideoFrameConverter>(filePath);
        ahead = std::make_unique<VideoDecodeAhead>(
            [this](AVFrame* f, int64_t& p) {
                if (!decodeFrame(f, p)) return false;
                convertAhead(f, p);
                return true;
            },
            static_cast<size_t>(aheadFrames));
    }
    return ahead ? ahead->take(frame, pts) : decodeFrame(frame, pts);
}

void VideoSourceProviderPrivate::readerMoved(int64_t target) {
    const int64_t step = moved ? target - lastTarget : 0;
    lastTarget = target;
    moved = true;
    std::lock_guard<std::mutex> lock(wishMutex);
    wish.target = target;
    if (step > 0) wish.step = step;
}

void VideoSourceProviderPrivate::convertAhead(AVFrame* frame, int64_t pts) {
    AheadWish asked;
    {
        std::lock_guard<std::mutex> lock(wishMutex);
        asked = wish;
    }
    if (asked.width <= 0 || asked.height <= 0 || int64_t{asked.width} * asked.height > kMaxAheadPixels ||
        asked.crop.inside(frame->width, frame->height) != asked.crop) {
        return;
    }
    // A frame the reader's steps pass over (a stream of more frames a second than the reader
    // takes) is not converted: the first time a step reaches at or after it must come before
    // the frame after it.
    if (asked.step > 0 && pts > asked.target) {
        const int64_t steps = (pts - asked.target + asked.step - 1) / asked.step;
        if (asked.target + steps * asked.step >= pts + ticksPerFrame) return;
    }
    auto picture = std::make_unique<AheadPicture>();
    picture->pixels = aheadConverter->convert(frame, asked.width, asked.height, asked.crop);
    if (!picture->pixels) return;
    picture->crop = asked.crop;
    AVBufferRef* carried = av_buffer_create(reinterpret_cast<uint8_t*>(picture.get()), sizeof(AheadPicture),
                                            freeAheadPicture, nullptr, AV_BUFFER_FLAG_READONLY);
    if (carried == nullptr) return;
    picture.release();
    av_buffer_unref(&frame->opaque_ref);
    frame->opaque_ref = carried;
    ++convertedAhead;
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
    pixels.reset();
    {
        std::lock_guard<std::mutex> lock(wishMutex);
        wish.width = width;
        wish.height = height;
        wish.crop = crop;
    }
    // Converted by the worker as asked: only the upload is left.
    const AheadPicture* ready = aheadPictureOf(frame);
    std::shared_ptr<KyPixelData> converted;
    if (ready != nullptr && ready->pixels->width == width && ready->pixels->height == height && ready->crop == crop) {
        converted = ready->pixels;
        ++aheadTaken;
    } else {
        converted = convertCurrent(width, height, crop, *converter);
    }
    if (!converted) return nullptr;
    pixels = std::move(converted);
    pixelsCrop = crop;
    return pixels;
}

std::shared_ptr<KyPixelData> VideoSourceProviderPrivate::cutPixels(int width, int height,
                                                                   const BaseVideoSourceProvider::Crop& asked) {
    // The converter refuses an empty size or frame.
    if (!hasCurrent) return nullptr;
    if (!cutConverter) cutConverter = std::make_unique<VideoFrameConverter>(filePath);
    return convertCurrent(width, height, asked.inside(current->width, current->height), *cutConverter);
}

std::shared_ptr<KyPixelData> VideoSourceProviderPrivate::convertCurrent(int width, int height,
                                                                        const BaseVideoSourceProvider::Crop& crop,
                                                                        VideoFrameConverter& with) {
    const AVFrame* frame = current;
    // A frame whose size differs from the stream's (a mid-stream change) is scaled to the size
    // asked for all the same, so that the packed picture always has the size promised.
    const AVCodecParameters* codec = videoTrack != nullptr ? videoTrack->codecpar : nullptr;
    if (codec != nullptr && (frame->width != codec->width || frame->height != codec->height) && !sizeWarned) {
        sizeWarned = true;
        WYLogWarn("VideoSourceProvider: frame of %dx%d in a %dx%d stream of %s", frame->width, frame->height,
                  codec->width, codec->height, filePath.c_str());
    }
    return with.convert(frame, width, height, crop);
}

}  // namespace Orrin::Core
