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

// Samples of an Opus packet, from its table-of-contents byte (the frame duration its configuration
// names, times the frames the packet holds); 0 for a packet that is not one.
int opusPacketSamples(const AVPacket* packet) {
    if (packet->size < 1) return 0;
    const uint8_t toc = packet->data[0];
    const int config = toc >> 3;
    int frameSamples = 0;
    if (config < 12) {
        frameSamples = 480 << (config & 3);  // SILK: 10, 20, 40, 60 ms
    } else if (config < 16) {
        frameSamples = 480 << (config & 1);  // hybrid: 10, 20 ms
    } else {
        frameSamples = 120 << (config & 3);  // CELT: 2.5, 5, 10, 20 ms
    }
    int frames = 1;
    switch (toc & 3) {
        case 0:
            frames = 1;
            break;
        case 1:
        case 2:
            frames = 2;
            break;
        default:
            if (packet->size < 2) return 0;
            frames = packet->data[1] & 0x3F;
            break;
    }
    return frames * frameSamples;
}

// A frame start in samples from a time base coarser than the samples (a WebM block's
// milliseconds, rounded): the nearest start an Opus frame can have, counted in whole steps from the
// stream's first packet, which lies the pre-skip before the sound's first sample.
int64_t opusFrameStart(int64_t rounded, int preSkip) {
    const int64_t offset = ((rounded + preSkip) % kOpusStep + kOpusStep) % kOpusStep;
    return offset <= kOpusStep / 2 ? rounded - offset : rounded + (kOpusStep - offset);
}
}  // namespace

bool countsItsFrames(const AVFormatContext* format, int streamIndex) {
    if (format == nullptr || format->iformat == nullptr || streamIndex < 0 ||
        streamIndex >= static_cast<int>(format->nb_streams)) {
        return false;
    }
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    const char* name = format->iformat->name;
    const bool container = (parameters->codec_id == AV_CODEC_ID_MP3 && std::strcmp(name, "mp3") == 0) ||
                           (parameters->codec_id == AV_CODEC_ID_OPUS &&
                            (std::strcmp(name, "ogg") == 0 || std::strncmp(name, "matroska", 8) == 0));
    if (!container || parameters->sample_rate <= 0) return false;
    // A video's sound is placed on its picture's timeline: its timestamps, not a count, say where it ends.
    return std::none_of(format->streams, format->streams + format->nb_streams, [](const AVStream* s) {
        return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
    });
}

bool decoderCutsPadding(const AVCodecParameters* parameters) {
    return parameters != nullptr &&
           (parameters->codec_id == AV_CODEC_ID_MP3 || parameters->codec_id == AV_CODEC_ID_OPUS);
}

int64_t countDecodedSamples(const AVFormatContext* format, int streamIndex, const ReopenFile& reopen) {
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    const bool opus = parameters->codec_id == AV_CODEC_ID_OPUS;
    AVFormatContext* scan = nullptr;
    if (!reopen(&scan) || scan == nullptr) return -1;
    AVPacket* packet = av_packet_alloc();
    int64_t count = -1;
    if (packet != nullptr && streamIndex < static_cast<int>(scan->nb_streams) &&
        scan->streams[streamIndex]->codecpar->codec_id == parameters->codec_id) {
        for (unsigned i = 0; i < scan->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex) scan->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVRational base = scan->streams[streamIndex]->time_base;
        const AVRational samples{1, parameters->sample_rate};
        // The Opus decoder drops the pre-skip its header names; a packet's side data sets the
        // samples to drop at its start anew (as FFmpeg's decoding does, a later packet's zero
        // ends a skip larger than the stream) and those to drop at its end.
        int64_t skip = opus ? std::max(opusPreSkip(parameters), 0) : 0;
        count = 0;
        while (av_read_frame(scan, packet) >= 0) {
            if (packet->stream_index == streamIndex) {
                // An Ogg page's last packet lasts only up to its granule position: the frame
                // decoded from it is the packet's whole length, cut by the side data below.
                int64_t frame = opus ? opusPacketSamples(packet) : av_rescale_q(packet->duration, base, samples);
                if (frame <= 0) {
                    // A packet whose length is not known: the count cannot be told.
                    count = -1;
                    av_packet_unref(packet);
                    break;
                }
                int64_t discard = 0;
                size_t size = 0;
                const uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                if (side != nullptr && size >= 10) {
                    skip = std::max<int64_t>(0, static_cast<int32_t>(AV_RL32(side)));
                    discard = AV_RL32(side + 4);
                }
                if (skip >= frame) {
                    skip -= frame;
                    frame = 0;
                } else {
                    frame -= skip;
                    skip = 0;
                    if (discard > 0 && discard <= frame) frame -= discard;
                }
                count += frame;
            }
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&scan);
    return count;
}

int64_t decodedSoundEnd(const AVFormatContext* format, int streamIndex, int64_t startTime, int64_t length,
                        const ReopenFile& reopen) {
    if (format == nullptr || streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) return length;
    const AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    if (!decoderCutsPadding(parameters) || parameters->sample_rate <= 0) return length;
    if (countsItsFrames(format, streamIndex)) {
        // The container's figure (an MP3's bit-rate estimate or Info frame count, an Ogg stream's
        // granule with a pre-skip of any size) may be anything: the frames' headers tell it.
        const int64_t count = countDecodedSamples(format, streamIndex, reopen);
        return count >= 0 ? count : length;
    }
    if (length <= 0) return length;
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
