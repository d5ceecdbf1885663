/*
 * Pins down how times held as double seconds are compared, clamped, wrapped and converted to
 * milliseconds and frames. A small shared epsilon runs through much of it: comparisons treat close
 * values as equal when their flag is true, and wrapping snaps values near a multiple of the period
 * to zero. The tables hold inputs next to expected results, so a new edge case is one more row.
 */
#include "foundation/WyTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orrin::Core;

// This is 1e-6f widened to double, slightly below the double 1e-6; the exact value decides
// borderline comparisons.
TEST(WyTimeTest, Epsilon) { EXPECT_EQ(kWySecondsEpsilon, 9.999999974752427e-7); }

TEST(WyTimeTest, ValidMaxMin) {
    constexpr double kMax = std::numeric_limits<double>::max();
    EXPECT_TRUE(WySecondsIsValid(0.0));
    EXPECT_TRUE(WySecondsIsValid(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(WySecondsIsValid(std::nan("")));
    EXPECT_TRUE(WySecondsIsMax(kMax));
    EXPECT_FALSE(WySecondsIsMax(std::numeric_limits<double>::infinity()));
    // The minimum is the negative of the largest finite value, not numeric_limits::min, which is
    // the smallest positive normal number.
    EXPECT_TRUE(WySecondsIsMin(-kMax));
    EXPECT_FALSE(WySecondsIsMin(std::numeric_limits<double>::lowest() / 2));
    EXPECT_FALSE(WySecondsIsMin(std::numeric_limits<double>::min()));
}

TEST(WyTimeTest, CompareTable) {
    // The flags are the results with epsilon on. 1.0 and 1.0000005 differ by 5e-7 and tie;
    // 1.000001 differs by just over the epsilon and does not.
    struct Case {
        double a, b;
        int cmp;
        bool gt, ge, lt, le;
    } cases[] = {
        {1.0, 1.0000005, 0, false, true, false, true}, {1.0, 1.000001, -1, false, false, true, true},
        {1.000001, 1.0, 1, true, true, false, false},  {1.0000005, 1.0, 0, false, true, false, true},
        {2.0, 2.0, 0, false, true, false, true},       {-3.0, 4.0, -1, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(WySecondsCompare(c.a, c.b), c.cmp);
        EXPECT_EQ(WySecondsGreaterThan(c.a, c.b, true), c.gt);
        EXPECT_EQ(WySecondsGEqualThan(c.a, c.b, true), c.ge);
        EXPECT_EQ(WySecondsLessThan(c.a, c.b, true), c.lt);
        EXPECT_EQ(WySecondsLEqualThan(c.a, c.b, true), c.le);
        EXPECT_EQ(WySecondsGreaterThan(c.a, c.b, false), c.a > c.b);
        EXPECT_EQ(WySecondsGEqualThan(c.a, c.b, false), c.a >= c.b);
        EXPECT_EQ(WySecondsLessThan(c.a, c.b, false), c.a < c.b);
        EXPECT_EQ(WySecondsLEqualThan(c.a, c.b, false), c.a <= c.b);
        EXPECT_EQ(WySecondsEqual(c.a, c.b, true), c.cmp == 0);
        EXPECT_EQ(WySecondsEqual(c.a, c.b, false), c.a == c.b);
    }
}

TEST(WyTimeTest, ToleranceIsStrict) {
    const double e = kWySecondsEpsilon;
    EXPECT_FALSE(WySecondsIsZero(e, true));
    EXPECT_TRUE(WySecondsIsZero(e / 2, true));
    EXPECT_FALSE(WySecondsIsZero(e / 2, false));
    EXPECT_TRUE(WySecondsIsZero(0.0, false));
    EXPECT_TRUE(WySecondsEqual(1.0, 1.05, 0.1));
    EXPECT_FALSE(WySecondsEqual(1.0, 1.1, 0.05));
    // 0.5 is exact in binary, so a difference equal to the tolerance is shown not to count.
    EXPECT_FALSE(WySecondsEqual(0.0, 0.5, 0.5));
}

TEST(WyTimeTest, MinMaxClamp) {
    EXPECT_EQ(WySecondsGetMax(1.0, 2.0), 2.0);
    EXPECT_EQ(WySecondsGetMin(1.0, 2.0), 1.0);
    EXPECT_EQ(WySecondsClamp(5, 0, 3), 3.0);
    EXPECT_EQ(WySecondsClamp(-1, 0, 3), 0.0);
    EXPECT_EQ(WySecondsClamp(1, 4, 3), 3.0);
    EXPECT_EQ(WySecondsClamp(2, 0, 3), 2.0);
}

TEST(WyTimeTest, ModTable) {
    struct Case {
        double a, b;
        bool wrap;
        double out;
    } cases[] = {
        {-1.0, 3.0, true, 2.0}, {2.9999999, 3.0, true, 0.0}, {-1.0, 3.0, false, -1.0},    {7.5, 3.0, true, 1.5},
        {7.5, 3.0, false, 1.5}, {6.0, 3.0, true, 0.0},       {3.0000001, 3.0, true, 0.0}, {-3.0000001, 3.0, true, 0.0},
        {-7.5, 3.0, true, 1.5}, {-7.5, 3.0, false, -1.5},
    };
    // Wrapping moves -7.5 to -1.5 and then to 1.5; without it the sign of a stays. The 1e-12
    // tolerance means a leftover of 1e-7 must really become 0.
    for (const auto& c : cases) {
        EXPECT_NEAR(WySecondsMod(c.a, c.b, c.wrap), c.out, 1e-12) << c.a << " mod " << c.b << " " << c.wrap;
    }
}

TEST(WyTimeTest, MilliAndFrames) {
    EXPECT_EQ(WySecondsFromMilli(1500), 1.5);
    EXPECT_EQ(WySecondsFromMilli(-20), -0.02);
    struct Case {
        double s;
        int64_t ms;
    } cases[] = {{0.0125, 13}, {-0.0125, -13}, {1.0, 1000}, {0.0004, 0}, {-0.0006, -1}, {2.5, 2500}};
    // Halves round away from zero: 12.5 gives 13 and -12.5 gives -13.
    for (const auto& c : cases) {
        EXPECT_EQ(WySeconds2Milli(c.s), c.ms) << c.s;
    }
    EXPECT_EQ(WySeconds2Frames(0.9999, 25.0, false), 24);
    EXPECT_EQ(WySeconds2Frames(0.9999, 25.0, true), 25);
    // 0.99997 s is 24.99925 frames, close enough to count as 25 even when rounding down; 24.9975
    // above is not.
    EXPECT_EQ(WySeconds2Frames(0.99997, 25.0, false), 25);
    EXPECT_EQ(WySeconds2Frames(0.04, 25.0, true), 1);
    EXPECT_EQ(WySeconds2Frames(std::nan(""), 25.0, false), 0);
    EXPECT_DOUBLE_EQ(WySecondsFromFrames(50, 25.0), 2.0);
}
