#include "audio/DecodedSoundEnd.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

namespace Orrin::Audio {

namespace {
// An Opus frame lasts a whole number of 2.5 ms steps (120 samples at 48 kHz, the only rate its
// decoder gives).
constexpr int kOpusRate = 48000;
constexpr int kOpusStep = 120;

// The samples the Opus decoder drops at the stream's start (its identification header's pre-skip),
// or -1 when the stream names none.
int opusPreSkip(const AVCodecParameters* parameters) {
    if (parameters->extradata != nullptr && parameters->extradata_size >= 19 &&
        std::memcmp(parameters->extradata, "OpusHead", 8) == 0) {
        return AV_RL16(parameters->extradata + 10);
    }
    return parameters->initial_padding > 0 ? parameters->initial_padding : -1;
}

// A frame start in samples from a time base coarser than the samples (a WebM block's
// milliseconds, rounded): the nearest start an Opus frame can have, counted in whole steps from the
// stream's first packet, which lies the pre-skip before the sound's first sample.
int64_t opusFrameStart(int64_t rounded, int preSkip) {
    const int64_t offset = ((rounded + preSkip) % kOpusStep + kOpusStep) % kOpusStep;
    return offset <= kOpusStep / 2 ? rounded - offset : rounded + (kOpusStep - offset);
}
}  // namespace

bool decoderCutsPadding(const AVCodecParameters* parameters) {
    return parameters != nullptr &&
           (parameters->codec_id == AV_CODEC_ID_MP3 || parameters->codec_id == AV_CODEC_ID_OPUS);
}

int64_t decodedSoundEnd(const AVFormatContext* format, int streamIndex, int64_t startTime, int64_t length,
                        const ReopenFile& reopen) {
    if (format == nullptr || streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) return length;
    const AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    if (length <= 0 || !decoderCutsPadding(parameters) || parameters->sample_rate <= 0) return length;
    // Only a length the container states (not one estimated from the bit rate) ends where the
    // frames do.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return length;
    const AVRational samples{1, parameters->sample_rate};
    // A time base as fine as the samples tells exactly where a frame starts; a coarser one (a WebM
    // file's milliseconds) only an Opus stream's, whose frames start on a grid of their own.
    const bool exact = av_cmp_q(stream->time_base, samples) <= 0;
    const int preSkip = parameters->codec_id == AV_CODEC_ID_OPUS ? opusPreSkip(parameters) : -1;
    if (!exact && (parameters->sample_rate != kOpusRate || preSkip < 0)) return length;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    AVFormatContext* tail = nullptr;
    if (decoder == nullptr || !reopen(&tail) || tail == nullptr) return length;

    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t end = -1;
    constexpr int kTailFrames = 8;
    const int64_t frameSize = parameters->frame_size > 0 ? parameters->frame_size : 2048;
    const int64_t from = std::max<int64_t>(0, length - kTailFrames * frameSize);
    bool ready = packet != nullptr && frame != nullptr && streamIndex < static_cast<int>(tail->nb_streams) &&
                 tail->streams[streamIndex]->codecpar->codec_id == parameters->codec_id &&
                 (codec = avcodec_alloc_context3(decoder)) != nullptr &&
                 avcodec_parameters_to_context(codec, parameters) >= 0;
    if (ready) {
        // The decoder moves a frame's timestamp past the samples it cuts at its start.
        codec->pkt_timebase = tail->streams[streamIndex]->time_base;
        ready = avcodec_open2(codec, decoder, nullptr) >= 0;
    }
    if (ready) {
        const AVRational base = tail->streams[streamIndex]->time_base;
        const int64_t target = av_rescale_q(from, samples, base) + startTime;
        // A hostile file's tail of tiny packets is not read to its end.
        constexpr int kMostPackets = 4096;
        bool flushing = false;
        int frames = 0;
        int packets = av_seek_frame(tail, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 ? kMostPackets : 0;
        while (packets < kMostPackets || flushing) {
            const int error = avcodec_receive_frame(codec, frame);
            if (error == 0) {
                const int64_t pts = frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE && exact) {
                    end = std::max(end, av_rescale_q(pts - startTime, base, samples) + frame->nb_samples);
                } else if (pts != AV_NOPTS_VALUE && ++frames >= 2) {
                    // The first frame decoded loses the pre-skip at its start, the decoder being
                    // new: only a later, whole one starts on the grid.
                    end = opusFrameStart(av_rescale_q(pts, base, samples), preSkip) + frame->nb_samples -
                          av_rescale_q(startTime, base, samples);
                }
                av_frame_unref(frame);
                continue;
            }
            if (error != AVERROR(EAGAIN) || flushing) break;
            if (av_read_frame(tail, packet) < 0) {
                flushing = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Where the seek lands before the tail (a WebM file's cluster start), the packets that
            // end before it are not decoded: only the frames' lengths are looked at.
            const bool before = packet->pts != AV_NOPTS_VALUE && packet->pts + packet->duration < target;
            if (packet->stream_index == streamIndex && !before) {
                ++packets;
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
    }
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&tail);
    // An end before the frames read, or past the container's length, leaves the container's length.
    return end > from && end < length ? end : length;
}

}  // namespace Orrin::Audio
