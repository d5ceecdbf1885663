#include "audio/RefusedPacketGap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/avutil.h>
}

using Orrin::Audio::RefusedPacketGap;

namespace {

// Frames of 1,024 samples at 44,100 Hz timed in milliseconds (a Matroska file's time base).
constexpr AVRational kMillis{1, 1000};
constexpr int kRate = 44100;
constexpr int64_t kMax = 60 * kRate;

int64_t millis(int64_t samples) { return samples * 1000 / kRate; }

}  // namespace

// The gap of refused packets is left where it was; frames read on in order, a gap too small for
// the timestamps' rounding or too large to be one, and timestamps the arithmetic cannot hold
// place nothing.
TEST(RefusedPacketGapTest, AGapIsLeftOnlyAfterARefusedPacket) {
    RefusedPacketGap gap;
    EXPECT_EQ(gap.before(0, 0, kMillis, kRate, 0, kMax), 0);
    EXPECT_EQ(gap.before(millis(1024), 0, kMillis, kRate, 1024, kMax), 0);
    // Two frames refused: the next frame lies 2,048 samples further on than the samples delivered.
    gap.refused();
    const int64_t left = gap.before(millis(4096), 0, kMillis, kRate, 2048, kMax);
    EXPECT_NEAR(static_cast<double>(left), 2048.0, 45.0);
    // Delivered with its gap, the next frame lies where it should: nothing more.
    EXPECT_EQ(gap.before(millis(5120), 0, kMillis, kRate, 2048 + left + 1024, kMax), 0);
    // Further on without a refusal: a timestamp's jump is not a gap of ours.
    EXPECT_EQ(gap.before(millis(50000), 0, kMillis, kRate, 2048 + left + 2048, kMax), 0);

    struct Case {
        const char* what;
        int64_t timestamp;
        int64_t delivered;
    } const nothing[] = {
        {"under the rounding of milliseconds", millis(50000) + 1, 2048 + left + 2048},
        {"over the largest gap", millis(50000) + 61000, 2048 + left + 2048},
        {"a timestamp at the end of the range", std::numeric_limits<int64_t>::max(), 0},
        {"a timestamp at the start of the range", std::numeric_limits<int64_t>::min() + 1, 0},
        {"samples delivered at the end of the range", 0, std::numeric_limits<int64_t>::min() + 1},
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.what);
        gap.refused();
        EXPECT_EQ(gap.before(c.timestamp, 0, kMillis, kRate, c.delivered, kMax), 0);
    }
    // A frame without a timestamp changes nothing: the refusal still waits for a timed frame.
    RefusedPacketGap after;
    EXPECT_EQ(after.before(0, 0, kMillis, kRate, 0, kMax), 0);
    after.refused();
    EXPECT_EQ(after.before(AV_NOPTS_VALUE, 0, kMillis, kRate, 1024, kMax), 0);
    EXPECT_NEAR(static_cast<double>(after.before(millis(4096), 0, kMillis, kRate, 1024, kMax)), 3072.0, 45.0);
    // The first frame after an open or a seek has nothing before it to be placed against.
    after.reset();
    after.refused();
    EXPECT_EQ(after.before(millis(8192), 0, kMillis, kRate, 0, kMax), 0);
}
