#include "audio/RefusedPacketGap.h"

#include <utility>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace Orrin::Audio {

void RefusedPacketGap::reset() {
    mOffset = 0;
    mPlaced = false;
    mRefused = false;
}

int64_t RefusedPacketGap::before(int64_t timestamp, int64_t streamStart, AVRational timeBase, int sampleRate,
                                 int64_t delivered, int64_t maxGap) {
    if (timestamp == AV_NOPTS_VALUE) return 0;
    const bool refused = std::exchange(mRefused, false);
    int64_t fromStart = 0;
    if (sampleRate <= 0 || timeBase.num <= 0 || timeBase.den <= 0 ||
        __builtin_sub_overflow(timestamp, streamStart, &fromStart)) {
        return 0;
    }
    // av_rescale_q_rnd gives INT64_MIN for what does not fit.
    const int64_t start = av_rescale_q_rnd(fromStart, timeBase, AVRational{1, sampleRate}, AV_ROUND_NEAR_INF);
    int64_t offset = 0;
    if (start == INT64_MIN || __builtin_sub_overflow(start, delivered, &offset)) return 0;
    int64_t gap = 0;
    if (refused && mPlaced && !__builtin_sub_overflow(offset, mOffset, &gap) && gap >= kMinGap && gap <= maxGap) {
        // The frames after the gap lie where they lay before it: the offset stays.
        return gap;
    }
    mOffset = offset;
    mPlaced = true;
    return 0;
}

}  // namespace Orrin::Audio
