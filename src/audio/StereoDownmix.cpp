/*
 * Builds an FFmpeg converter to planar float stereo, with sourceLayout first settling which input
 * layout the mix is based on.
 */
#include "audio/StereoDownmix.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace Orrin::Audio {

void StereoDownmix::sourceLayout(const AVChannelLayout& layout, int channels, AVChannelLayout& in) {
    // A native layout whose count differs from `channels`, or one of another order, is replaced by
    // the default for the count.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && channels > 0 && layout.nb_channels == channels) {
        av_channel_layout_copy(&in, &layout);
    } else {
        av_channel_layout_default(&in, channels);
    }
}

int StereoDownmix::makeConverter(const AVChannelLayout& layout, int channels, int format, int rate,
                                 SwrContext** converter) {
    AVChannelLayout in{};
    sourceLayout(layout, channels, in);
    AVChannelLayout out{};
    av_channel_layout_default(&out, 2);
    int error = swr_alloc_set_opts2(converter, &out, AV_SAMPLE_FMT_FLTP, rate, &in, static_cast<AVSampleFormat>(format),
                                    rate, 0, nullptr);
    // The converter holds its own copies of both layouts, so these can go before swr_init.
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (error >= 0) error = swr_init(*converter);
    // swr_free also sets the caller's pointer to null.
    if (error < 0) swr_free(converter);
    return error;
}

}  // namespace Orrin::Audio
