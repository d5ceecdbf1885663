#pragma once
// Where a sound frame read after packets its decoder refused belongs. Read on in order, each
// frame's timestamp lies as far from its place among the samples delivered as the one before's: a
// frame further on than that after a refused packet leaves the refused packets' gap, as FFmpeg's
// decoding places its frames by their timestamps, instead of bringing the rest of the sound
// forward. A file's timestamps are its own to make up: one the arithmetic cannot hold places
// nothing.

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace Orrin::Audio {

class RefusedPacketGap {
public:
    // Forgets the frames read: after an open or a seek.
    void reset();
    // A packet the decoder refused, or one it could not make a frame of.
    void refused() { mRefused = true; }
    // The samples of silence that go before a frame of `timestamp` (the stream's time base; the
    // stream starts at `streamStart`) when `delivered` samples at `sampleRate` come before it: the
    // refused packets' gap, or 0 (nothing refused since the frame before, a gap under 64 samples,
    // which timestamps in milliseconds round by, or over `maxGap`). A frame without a timestamp
    // changes nothing.
    int64_t before(int64_t timestamp, int64_t streamStart, AVRational timeBase, int sampleRate, int64_t delivered,
                   int64_t maxGap);

private:
    static constexpr int64_t kMinGap = 64;
    int64_t mOffset = 0;
    bool mPlaced = false;
    bool mRefused = false;
};

}  // namespace Orrin::Audio
