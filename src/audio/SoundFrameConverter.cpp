#include "audio/SoundFrameConverter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "audio/StereoDownmix.h"

namespace Orrin::Audio {

namespace {
// Largest frame and channel count taken from a decoder.
constexpr int kMaxSamples = 1 << 20;
constexpr int kMaxChannels = 64;
}  // namespace

int openSoundDecoder(const AVStream* stream, AVCodecContext** context) {
    avcodec_free_context(context);
    if (stream == nullptr) return AVERROR(EINVAL);
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) return AVERROR_DECODER_NOT_FOUND;
    *context = avcodec_alloc_context3(decoder);
    if (*context == nullptr) return AVERROR(ENOMEM);
    int error = avcodec_parameters_to_context(*context, stream->codecpar);
    // Without the packets' time base the decoder cannot move a frame's timestamp past the samples
    // it drops at the stream's start (an Opus pre-skip, an MP4 edit list's or MP3 header's
    // delay), and where a frame lies would depend on whether the decoder is the first one.
    (*context)->pkt_timebase = stream->time_base;
    if (error >= 0) error = avcodec_open2(*context, decoder, nullptr);
    if (error < 0) avcodec_free_context(context);
    return error;
}

SoundFrameConverter::SoundFrameConverter(int rate, int channels, Channels mode)
    : mRate(rate), mChannels(mode == Channels::Stereo ? 2 : channels), mMode(mode) {}

SoundFrameConverter::~SoundFrameConverter() { reset(); }

void SoundFrameConverter::reset() {
    swr_free(&mConverter);
    if (mLayout != nullptr) {
        av_channel_layout_uninit(mLayout);
        delete mLayout;
        mLayout = nullptr;
    }
    mFormat = -1;
    mInputRate = 0;
}

bool SoundFrameConverter::remake(const AVFrame* frame) {
    reset();
    const int channels = frame->ch_layout.nb_channels;
    const int inputRate = frame->sample_rate > 0 ? frame->sample_rate : mRate;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    AVChannelLayout in{};
    StereoDownmix::sourceLayout(frame->ch_layout, channels, in);
    AVChannelLayout out{};
    if (mMode == Channels::Source && channels == mChannels) {
        av_channel_layout_copy(&out, &in);
    } else {
        av_channel_layout_default(&out, mChannels);
    }
    int error = swr_alloc_set_opts2(&mConverter, &out, AV_SAMPLE_FMT_FLTP, mRate, &in, format, inputRate, 0, nullptr);
    if (error >= 0) error = swr_init(mConverter);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (error < 0) {
        // Channels FFmpeg has no mix for (more than its layouts name, none named): taken one to one,
        // the first two as the sides of a stereo mix, as a player without a mix would take them.
        swr_free(&mConverter);
        AVChannelLayout anyIn{};
        anyIn.order = AV_CHANNEL_ORDER_UNSPEC;
        anyIn.nb_channels = channels;
        AVChannelLayout anyOut{};
        anyOut.order = AV_CHANNEL_ORDER_UNSPEC;
        anyOut.nb_channels = mChannels;
        std::vector<double> matrix(static_cast<size_t>(mChannels) * static_cast<size_t>(channels), 0.0);
        for (int o = 0; o < mChannels; ++o) {
            matrix[static_cast<size_t>(o) * static_cast<size_t>(channels) +
                   static_cast<size_t>(std::min(o, channels - 1))] = 1.0;
        }
        error =
            swr_alloc_set_opts2(&mConverter, &anyOut, AV_SAMPLE_FMT_FLTP, mRate, &anyIn, format, inputRate, 0, nullptr);
        if (error >= 0) error = swr_set_matrix(mConverter, matrix.data(), channels);
        if (error >= 0) error = swr_init(mConverter);
    }
    if (error < 0) {
        mError = "no conversion of the decoded sound's format";
        swr_free(&mConverter);
        return false;
    }
    mLayout = new AVChannelLayout{};
    av_channel_layout_copy(mLayout, &frame->ch_layout);
    mFormat = frame->format;
    mInputRate = frame->sample_rate;
    mError = "";
    return true;
}

int SoundFrameConverter::run(const unsigned char* const* in, int samples, std::vector<std::vector<float>>& planes,
                             int at) {
    const int room = swr_get_out_samples(mConverter, samples);
    if (room < 0) return room;
    if (planes.size() != static_cast<size_t>(mChannels)) planes.resize(static_cast<size_t>(mChannels));
    std::vector<uint8_t*> out(planes.size());
    for (size_t c = 0; c < planes.size(); ++c) {
        if (planes[c].size() < static_cast<size_t>(at + room)) planes[c].resize(static_cast<size_t>(at + room));
        out[c] = reinterpret_cast<uint8_t*>(planes[c].data() + at);
    }
    const int made = swr_convert(mConverter, out.data(), room, const_cast<const uint8_t**>(in), samples);
    if (made <= 0) return made;
    // A float file may hold NaN or infinite samples; they would poison every mix they reach.
    for (std::vector<float>& plane : planes) {
        for (int i = at; i < at + made; ++i) {
            if (!std::isfinite(plane[static_cast<size_t>(i)])) plane[static_cast<size_t>(i)] = 0.0f;
        }
    }
    return made;
}

int SoundFrameConverter::convert(const AVFrame* frame, std::vector<std::vector<float>>& planes) {
    const int samples = frame->nb_samples;
    const int channels = frame->ch_layout.nb_channels;
    if (samples <= 0) return 0;
    if (samples > kMaxSamples || channels <= 0 || channels > kMaxChannels || frame->sample_rate < 0) {
        mError = "a decoded frame of an impossible size";
        return AVERROR_INVALIDDATA;
    }
    int written = 0;
    mDrained = 0;
    const bool same = mConverter != nullptr && mLayout != nullptr && mFormat == frame->format &&
                      mInputRate == frame->sample_rate && av_channel_layout_compare(mLayout, &frame->ch_layout) == 0;
    if (!same) {
        // The frames before this one were of another format: what their conversion holds comes first.
        if (mConverter != nullptr) written = std::max(drain(planes), 0);
        mDrained = written;
        if (!remake(frame)) return AVERROR(EINVAL);
    }
    const int made = run(frame->extended_data, samples, planes, written);
    if (made < 0) {
        mError = "the decoded sound could not be converted";
        return made;
    }
    return written + made;
}

int SoundFrameConverter::drain(std::vector<std::vector<float>>& planes) {
    if (mConverter == nullptr) return 0;
    int written = 0;
    // A resampler gives out what it holds in calls without input until it has nothing left.
    for (int round = 0; round < 8; ++round) {
        const int made = run(nullptr, 0, planes, written);
        if (made <= 0) break;
        written += made;
    }
    reset();
    return written;
}

}  // namespace Orrin::Audio
