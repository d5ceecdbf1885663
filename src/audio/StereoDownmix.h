#pragma once
// Sound of any channel layout mixed to stereo as FFmpeg's resampler mixes it (`ffmpeg -ac 2`): the
// source's own layout, or the usual layout of its channel count when it names none (a mono source
// 3 dB down on both sides, a centre channel into both), so that every reader of the SDK gives the
// same level.
//
// Threading: the functions keep no state.

struct AVChannelLayout;
struct SwrContext;

namespace Orrin::Audio {

class StereoDownmix {
public:
    // Sets `in` (empty before; the caller uninitialises it) to the layout FFmpeg takes a source of
    // `channels` channels described by `layout` in: `layout` itself when it names those channels,
    // otherwise the usual layout of the count.
    static void sourceLayout(const AVChannelLayout& layout, int channels, AVChannelLayout& in);

    // Sets `*converter` (null before) to a resampler from `channels` channels described by
    // `layout`, samples of AVSampleFormat `format` at `rate`, to two planes of float at the same
    // rate. Returns FFmpeg's error code: negative (and `*converter` null) when FFmpeg has no stereo
    // mix for those channels.
    static int makeConverter(const AVChannelLayout& layout, int channels, int format, int rate, SwrContext** converter);
};

}  // namespace Orrin::Audio
