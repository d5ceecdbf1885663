/*
 * Re-encodes the sound of a media file as AAC in an MP4. The input is first opened only to learn
 * how long its sound lasts; the samples then come from AudioClipMixer block by block, are split
 * into planes and pass through Output's encoder into the muxer. An FFmpeg status code runs through
 * encoding and finishing, and a negative one leads to a single exit that closes and deletes the
 * output. The order is fixed: header, packets, encoder flush, trailer, close.
 */
#include "platform/AudioTrackExport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/AudioClipMixer.h"
#include "platform/FfmpegLog.h"
#include "platform/VideoSourceProviderPrivate.h"

namespace Orrin::Core {

namespace {

// The length of the file's first sound track in seconds: 0 without one, -1 when it is not known.
double soundTrackLength(const std::string& path, bool& readable) {
    // An unreadable file and a file without sound both return 0, so `readable` is what tells them
    // apart.
    AVFormatContext* format = nullptr;
    readable = VideoSourceProviderPrivate::openUserMedia(path, &format);
    if (!readable) return 0;
    double length = 0;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        readable = false;
    } else {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = format->streams[index];
            length = -1;
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
                // The track's own length wins over the container's, which may cover a longer
                // picture. A duration of 441,000 in units of 1/44,100 gives 10 seconds; the
                // container's 10,000,000 over AV_TIME_BASE gives the same.
                length = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
            } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
                length = static_cast<double>(format->duration) / AV_TIME_BASE;
            }
        }
    }
    avformat_close_input(&format);
    return length;
}

// Owns the FFmpeg objects of one export, so write can return at any point of the setup and
// whatever was made so far is released. The stream is not freed by itself because it belongs to
// the format context.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool fileOpen = false;

    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends one frame (null: the end) and writes every packet the encoder gives back.
    int encode(const AVFrame* input) {
        int status = avcodec_send_frame(encoder, input);
        while (status >= 0) {
            status = avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder wants more input before it gives another packet, EOF that
            // it is drained after the null frame. Both are the normal end of this loop, not
            // failures.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
            if (status < 0) break;
            // The muxer may replace the stream's time base when the header is written, so
            // timestamps are converted from the encoder's units for each packet.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, which is why one
            // packet serves the whole export.
            status = av_interleaved_write_frame(format, packet);
        }
        return status;
    }
};

}  // namespace

bool AudioTrackExport::write(const std::string& input, const std::string& output, double fallbackSeconds,
                             std::string& why) {
    bool readable = false;
    double length = soundTrackLength(input, readable);
    if (!readable) {
        why = "cannot read " + input;
        return false;
    }
    if (length == 0) {
        why = "no sound track in " + input;
        return false;
    }
    if (length < 0) length = fallbackSeconds;
    // Written as a negation so that a NaN fallback is refused together with zero and negative
    // ones.
    if (!(length > 0)) {
        why = "no sound in " + input;
        return false;
    }

    Output out;
    int status = avformat_alloc_output_context2(&out.format, nullptr, "mp4", output.c_str());
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    out.encoder = status >= 0 && aac ? avcodec_alloc_context3(aac) : nullptr;
    if (!out.encoder) {
        why = "no AAC encoder";
        return false;
    }
    out.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out.encoder->sample_rate = AudioClipMixer::kSampleRate;
    av_channel_layout_default(&out.encoder->ch_layout, AudioClipMixer::kChannels);
    out.encoder->bit_rate = kBitRate;
    out.encoder->time_base = AVRational{1, AudioClipMixer::kSampleRate};
    // MP4 keeps the codec's setup data in its header instead of in the packets. The flag has to be
    // set before the encoder is opened, since that is when the data is produced.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER) out.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(out.encoder, aac, nullptr);
    out.stream = status >= 0 ? avformat_new_stream(out.format, nullptr) : nullptr;
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    // The parameters are copied from the opened encoder, so they include the setup data the header
    // needs.
    if (!out.stream || avcodec_parameters_from_context(out.stream->codecpar, out.encoder) < 0 || !out.frame ||
        !out.packet) {
        why = "AAC encoder: " + FfmpegLog::errorText(status);
        return false;
    }
    out.stream->time_base = out.encoder->time_base;
    if ((status = avio_open(&out.format->pb, output.c_str(), AVIO_FLAG_WRITE)) < 0) {
        why = "cannot write " + output + ": " + FfmpegLog::errorText(status);
        return false;
    }
    out.fileOpen = true;
    // An MP4 that says it is sound only, as M4A files do.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "brand", "M4A ", 0);
    status = avformat_write_header(out.format, &options);
    av_dict_free(&options);
    if (status < 0) {
        why = "cannot write " + output + ": " + FfmpegLog::errorText(status);
        // Cleared before closing by hand, so that Output's destructor does not treat the file as
        // still open.
        out.fileOpen = false;
        avio_closep(&out.format->pb);
        ::unlink(output.c_str());
        return false;
    }

    AudioClipMixer mixer({{input, 0, length, 0, 1.0f}}, 1.0f);
    // The length is rounded to whole frames: 2.5 seconds at 44,100 Hz are 110,250. In blocks of
    // 1024 that makes 107 full blocks and a last one of 682, which the encoder accepts because
    // only the final frame may be short.
    const int64_t frames = std::llround(length * AudioClipMixer::kSampleRate);
    // A frame size of 0 means the encoder takes blocks of any length; 1024 is then used.
    const int block = out.encoder->frame_size > 0 ? out.encoder->frame_size : 1024;
    std::vector<float> sound(static_cast<size_t>(block) * AudioClipMixer::kChannels);
    for (int64_t at = 0; at < frames && status >= 0; at += block) {
        const int n = static_cast<int>(std::min<int64_t>(block, frames - at));
        mixer.mix(at, n, sound.data());
        // The encoder may still hold a reference to the previous buffer, so each block gets a new
        // one instead of overwriting it. Unreferencing also resets the frame's fields, hence they
        // are all set again.
        av_frame_unref(out.frame);
        out.frame->nb_samples = n;
        out.frame->format = AV_SAMPLE_FMT_FLTP;
        out.frame->sample_rate = AudioClipMixer::kSampleRate;
        av_channel_layout_copy(&out.frame->ch_layout, &out.encoder->ch_layout);
        if ((status = av_frame_get_buffer(out.frame, 0)) < 0) break;
        for (int c = 0; c < AudioClipMixer::kChannels; ++c) {
            auto* plane = reinterpret_cast<float*>(out.frame->data[c]);
            // Interleaved to planar: with two channels, frame 3 of channel 1 is read from
            // sound[7].
            for (int i = 0; i < n; ++i) plane[i] = sound[static_cast<size_t>(i) * AudioClipMixer::kChannels + c];
        }
        // The encoder's time base is one sample frame, so the position in frames is the timestamp
        // as it stands.
        out.frame->pts = at;
        status = out.encode(out.frame);
    }
    // The mixer's failures are looked at once the loop is over. Sound that was lost on the way
    // fails the whole export, so no file with gaps is left behind; the status set here only leads
    // to the cleanup below, and the reason is already in `why`.
    if (status >= 0 && (mixer.unreadableClips() > 0 || !mixer.lostSound().empty())) {
        why = mixer.lostSound().empty() ? "cannot decode the sound of " + input : mixer.lostSound();
        status = AVERROR_INVALIDDATA;
    } else if (status >= 0) {
        // The flush must come before the trailer, because the encoder still holds packets that the
        // MP4 index has to list.
        status = out.encode(nullptr);
        if (status >= 0) status = av_write_trailer(out.format);
        if (status >= 0) {
            out.fileOpen = false;
            // Closing writes out what is still buffered, so its result counts too: a full disk may
            // show only here.
            status = avio_closep(&out.format->pb);
        }
    }
    if (status < 0) {
        if (why.empty()) why = "cannot write " + output + ": " + FfmpegLog::errorText(status);
        if (out.fileOpen) {
            out.fileOpen = false;
            avio_closep(&out.format->pb);
        }
        ::unlink(output.c_str());
        return false;
    }
    return true;
}

}  // namespace Orrin::Core
