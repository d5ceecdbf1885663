#include <gtest/gtest.h>

#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "audio/StereoDownmix.h"

using namespace Orrin::Audio;

namespace {

// A source's own layout is kept when it names its channels; otherwise (no names, or names for
// another count) the usual layout of the count stands for it, as FFmpeg takes it.
TEST(StereoDownmixTest, TakesTheSourceLayoutOrTheUsualOneOfItsCount) {
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO,
                          quad = AV_CHANNEL_LAYOUT_QUAD, surround = AV_CHANNEL_LAYOUT_5POINT1_BACK;
    AVChannelLayout unnamed{};
    unnamed.order = AV_CHANNEL_ORDER_UNSPEC;
    unnamed.nb_channels = 6;
    const struct Case {
        const char* name;
        const AVChannelLayout* layout;
        int channels;
        const AVChannelLayout* expected;
    } table[] = {
        {"mono", &mono, 1, &mono},
        {"quad kept", &quad, 4, &quad},
        {"six unnamed", &unnamed, 6, &surround},
        {"stereo named for six", &stereo, 6, &surround},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        AVChannelLayout in{};
        StereoDownmix::sourceLayout(*c.layout, c.channels, in);
        EXPECT_EQ(av_channel_layout_compare(&in, c.expected), 0);
        av_channel_layout_uninit(&in);
    }
}

// Mono comes out on both sides 3 dB down, as `ffmpeg -ac 2` gives it; ten unnamed channels have no
// stereo mix in FFmpeg, and no converter is made for them.
TEST(StereoDownmixTest, MixesMonoToBothSidesAndRefusesWhatFfmpegCannotMix) {
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* converter = nullptr;
    ASSERT_GE(StereoDownmix::makeConverter(mono, 1, AV_SAMPLE_FMT_FLT, 48000, &converter), 0);
    ASSERT_NE(converter, nullptr);
    std::vector<float> in(256), left(256), right(256);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(in.data())};
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left.data()), reinterpret_cast<uint8_t*>(right.data())};
    ASSERT_EQ(swr_convert(converter, out, 256, source, 256), 256);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(left[i], in[i] * static_cast<float>(M_SQRT1_2), 1e-5f) << i;
        ASSERT_NEAR(right[i], left[i], 1e-7f) << i;
    }
    swr_free(&converter);

    AVChannelLayout ten{};
    ten.order = AV_CHANNEL_ORDER_UNSPEC;
    ten.nb_channels = 10;
    EXPECT_LT(StereoDownmix::makeConverter(ten, 10, AV_SAMPLE_FMT_FLTP, 48000, &converter), 0);
    EXPECT_EQ(converter, nullptr);
}

}  // namespace
