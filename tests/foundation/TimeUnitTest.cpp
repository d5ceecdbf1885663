/*
 * Checks a time value that keeps seconds, a frame rate and a frame number in step. Setting seconds
 * derives the frame, and setting a frame derives the seconds. Arithmetic works on the seconds,
 * then derives the frame again at the left operand's rate. A tolerance of 0.001 frame absorbs
 * rounding error just beside a whole frame.
 */
#include "foundation/TimeUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Orrin::Core::TimeUnit;

TEST(TimeUnitTest, Defaults) {
    TimeUnit t;
    EXPECT_EQ(t.frame(), 0);
    EXPECT_EQ(t.fps(), 6000.0);
    EXPECT_EQ(t.seconds(), 0.0);
    EXPECT_TRUE(t.isZero());
}

TEST(TimeUnitTest, FrameFromSecondsTable) {
    // frame is floor(seconds * fps + 0.001) and frameUp is ceil(seconds * fps - 0.001). For -0.51
    // s at 30 fps the product is -15.3, so they are -16 and -15: the floor goes away from zero.
    struct Case {
        double seconds, fps;
        int64_t frame, frameUp;
    } cases[] = {
        {1.0, 25.0, 25, 25},
        {0.9999, 25.0, 24, 25},          // 24.9975 + 0.001 floors to 24
        {0.99997, 25.0, 25, 25},         // 24.99925 + 0.001 = 25.00025
        {24.9995 / 25.0, 25.0, 25, 25},  // ceil(24.9985)
        {25.0005 / 25.0, 25.0, 25, 25},  // ceil(24.9995); floor(25.0015)
        {25.5 / 25.0, 25.0, 25, 26},
        {0.01, 25.0, 0, 1},
        {0.0, 30.0, 0, 0},
        {-0.5, 30.0, -15, -15},
        {-0.51, 30.0, -16, -15},
    };
    for (const auto& c : cases) {
        TimeUnit t(c.seconds, c.fps);
        EXPECT_EQ(t.frame(), c.frame) << c.seconds << " @ " << c.fps;
        EXPECT_EQ(t.frame(false), c.frame);
        EXPECT_EQ(t.frame(true), c.frameUp) << c.seconds << " @ " << c.fps;
        // Asking for the rounded-up frame leaves the stored one alone.
        EXPECT_EQ(t.frame(), c.frame);
        EXPECT_EQ(t.seconds(), c.seconds);
        EXPECT_EQ(t.fps(), c.fps);
    }
}

TEST(TimeUnitTest, FrameConstructorAndSet) {
    // The int64_t argument picks the frame constructor; a double would be taken as seconds.
    TimeUnit t(int64_t{50}, 25.0);
    EXPECT_EQ(t.frame(), 50);
    EXPECT_DOUBLE_EQ(t.seconds(), 2.0);
    t.set(int64_t{3}, 30.0);
    EXPECT_EQ(t.frame(), 3);
    EXPECT_EQ(t.fps(), 30.0);
    EXPECT_DOUBLE_EQ(t.seconds(), 0.1);
    // The frame is stored as given, not re-derived from the seconds.
    t.set(int64_t{1}, 3.0);
    EXPECT_EQ(t.frame(), 1);
    // setTime keeps the current rate, so 1.0 s at 3 fps is frame 3.
    t.setTime(1.0);
    EXPECT_EQ(t.frame(), 3);
    EXPECT_EQ(t.fps(), 3.0);
}

TEST(TimeUnitTest, ConvertFrameByFpsLeavesObject) {
    TimeUnit t(2.0, 25.0);
    EXPECT_EQ(t.convertFrameByFps(30.0), 60);
    EXPECT_EQ(t.convertFrameByFps(29.97), 59);  // 59.94 + 0.001
    EXPECT_EQ(t.frame(), 50);
    EXPECT_EQ(t.fps(), 25.0);
}

TEST(TimeUnitTest, IsZero) {
    // Zero is decided by the frame, not the seconds: 0.01 * 25 = 0.25 is still frame 0, while 0.04
    // * 25 reaches frame 1.
    EXPECT_TRUE(TimeUnit(0.01, 25.0).isZero());
    EXPECT_FALSE(TimeUnit(0.04, 25.0).isZero());
    // A rate of 0 counts as zero whatever frame or seconds were given.
    EXPECT_TRUE(TimeUnit(int64_t{7}, 0.0).isZero());
    EXPECT_TRUE(TimeUnit(5.0, 0.0).isZero());
}

TEST(TimeUnitTest, ArithmeticKeepsOwnFps) {
    TimeUnit a(1.0, 25.0);
    const TimeUnit b(0.5, 30.0);
    const TimeUnit sum = a + b;
    EXPECT_EQ(sum.fps(), 25.0);
    EXPECT_DOUBLE_EQ(sum.seconds(), 1.5);
    // 1.5 s * 25 = 37.5, floored to 37.
    EXPECT_EQ(sum.frame(), 37);
    const TimeUnit diff = a - b;
    EXPECT_EQ(diff.fps(), 25.0);
    EXPECT_EQ(diff.frame(), 12);
    // The operands are unchanged.
    EXPECT_EQ(a.seconds(), 1.0);
    EXPECT_EQ(b.seconds(), 0.5);

    a += b;
    EXPECT_EQ(a.fps(), 25.0);
    EXPECT_EQ(a.frame(), 37);
    // The operand's 10 fps plays no part; only its 1.5 s are subtracted.
    a -= TimeUnit(1.5, 10.0);
    EXPECT_EQ(a.frame(), 0);
    EXPECT_TRUE(a.isZero());
    // Frames always follow the summed seconds, never the summed frames.
    TimeUnit c(0.02, 25.0);  // frame 0
    // Each 0.02 s is half a frame, so adding frames would give 0, but 0.04 s is one whole frame.
    c += TimeUnit(0.02, 25.0);
    EXPECT_EQ(c.frame(), 1);
}

TEST(TimeUnitTest, NonFiniteSecondsStayDefined) {
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN has to
    // become 0 and values too large either way stop at the int64_t limits, also when rounding up.
    TimeUnit nan(std::nan(""), 25.0);
    EXPECT_EQ(nan.frame(), 0);
    TimeUnit big(std::numeric_limits<double>::max(), 25.0);
    EXPECT_EQ(big.frame(), std::numeric_limits<int64_t>::max());
    TimeUnit small(-std::numeric_limits<double>::infinity(), 25.0);
    EXPECT_EQ(small.frame(true), std::numeric_limits<int64_t>::min());
}
