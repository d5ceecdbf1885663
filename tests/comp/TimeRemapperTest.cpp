/*
 * Checks the mapping from clip time to source time in its several forms: unchanged, looked up in a
 * table with one value per frame, frozen, or taken from a table computed out of a speed curve.
 * Each test gives a TimeRemapper its data and then reads it through map2Seconds or values(). A
 * later update or freeze replaces the form set before it, and several tests reuse one object to
 * show that. The layer tests fit a table to a layer's span, and the last test changes the clip
 * length after the table exists.
 */
#include "comp/TimeRemapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "comp/CompTestUtil.h"
#include "gl/shape/Path.h"

using namespace Orrin::Core;

namespace {

TEST(TimeRemapperTest, TableInterpolatesAndHoldsItsEnds) {
    TimeRemapper r(25.0);
    EXPECT_DOUBLE_EQ(r.map2Seconds(-3.25), -3.25);  // type 0
    r.updateAnimationData(std::vector<double>{0, 1, 2}, 0);
    struct Case {
        double s, expected;
    } cases[] = {{0.02, 0.5}, {0.0, 0.0}, {0.04, 1.0}, {0.06, 1.5}, {0.1, 2.0}, {0.2, 2.0}, {-1.0, 0.0}};
    // The time is turned into a fractional table index and interpolated: 0.02 * 25 = 0.5 lies
    // halfway between the values 0 and 1. 0.1 s is index 2.5, past the last entry, so the value 2
    // is held.
    for (const Case& c : cases) EXPECT_NEAR(r.map2Seconds(c.s), c.expected, 1e-9) << c.s;
    // Three values of one frame each last 3 / 25 = 0.12 s.
    EXPECT_NEAR(r.getDuration(), 0.12, 1e-12);

    r.updateAnimationData(std::vector<double>{7, 8}, 10);
    // The table starts at frame 10, which is 0.4 s, so earlier times hold the first value and 0.4
    // itself lands on it.
    for (double s : {-2.0, 0.0, 0.2, 0.4}) EXPECT_DOUBLE_EQ(r.map2Seconds(s), 7.0) << s;
}

TEST(TimeRemapperTest, FreezesHoldTheirTimeOnTheirSide) {
    TimeRemapper r(25.0);
    r.freezeBeginning(2.0);
    EXPECT_DOUBLE_EQ(r.map2Seconds(1.0), 2.0);
    EXPECT_DOUBLE_EQ(r.map2Seconds(3.0), 3.0);
    // A time within a small tolerance of the freeze point counts as having reached it and passes
    // through unchanged.
    EXPECT_DOUBLE_EQ(r.map2Seconds(2.0 - 5e-7), 2.0 - 5e-7);
    r.freezeEnd(2.0);
    EXPECT_DOUBLE_EQ(r.map2Seconds(3.0), 2.0);
    // The end freeze has replaced the one at the beginning; with both active, 1.0 would still give
    // 2.0.
    EXPECT_DOUBLE_EQ(r.map2Seconds(1.0), 1.0);
    r.freezeFrame(4.5);
    EXPECT_DOUBLE_EQ(r.map2Seconds(0.0), 4.5);
    EXPECT_EQ(r.getRemapType(), TimeRemapper::FreezeFrame);
}

TEST(TimeRemapperTest, ConstantSpeedTwoHalvesTheClipAndDoublesTheTable) {
    std::unique_ptr<Path> curve(Path::line(Vec2(0, 2), Vec2(1, 2)));
    // The curve's x is the share of the clip and its y the speed. At a constant speed of 2, four
    // seconds of source play in 4 / 2 = 2 seconds.
    EXPECT_NEAR(TimeRemapper::MapDurationWithStretchCurve(curve.get(), 4.0, 25.0), 2.0, 1e-9);
    TimeRemapper r(25.0);
    r.updateTimeStretchCurve(curve.get(), 4.0);
    EXPECT_EQ(r.getRemapType(), TimeRemapper::RemapSpeedCurve);
    // Two seconds of output at 25 frames per second need 50 entries, and each advances the source
    // by 2 / 25 = 0.08 s.
    ASSERT_EQ(r.values().size(), 50u);
    for (size_t i = 0; i < r.values().size(); ++i) EXPECT_NEAR(r.values()[i], 0.08 * i, 1e-9) << i;
    // A copy owns its own curve.
    TimeRemapper copy(r);
    ASSERT_NE(copy.getSpeedCurve(), nullptr);
    // Equal pointers would tie the copy's curve to the lifetime of the original.
    EXPECT_NE(copy.getSpeedCurve(), r.getSpeedCurve());
}

TEST(TimeRemapperTest, LinearSpeedAgainstClosedForms) {
    // Speed y = 1 + x over the clip: the output length is the integral of dt / (1 + x), and the
    // table is the left sum of the speed, an arithmetic series. A cubic with evenly spaced
    // control points is the straight line with x running linearly in its parameter.
    std::unique_ptr<Path> curve(
        Path::bezier(Vec2(0, 1), Vec2(1.0f / 3, 4.0f / 3), Vec2(2.0f / 3, 5.0f / 3), Vec2(1, 2)));
    const double duration = 4.0, fps = 25.0;
    // The closed form is 4 * ln 2, about 2.77 s. The tolerance of 0.02 is half a frame.
    EXPECT_NEAR(TimeRemapper::MapDurationWithStretchCurve(curve.get(), duration, fps), duration * std::log(2.0), 0.02);
    TimeRemapper r(fps);
    r.updateTimeStretchCurve(curve.get(), duration);
    const size_t n = r.values().size();
    ASSERT_GT(n, 60u);
    for (size_t i = 0; i < n; i += 7) {
        // Entry i sums the speeds 1 + k / n for k below i, which is i + i(i - 1) / 2n frames. With
        // n = 70 and i = 7 that is 7 + 42 / 140 = 7.3 frames, or 0.292 s. At i = 0 the unsigned i
        // - 1 wraps, but the factor 0 cancels it.
        const double expected = (i + static_cast<double>(i) * (i - 1) / (2.0 * n)) / fps;
        EXPECT_NEAR(r.values()[i], expected, 1e-4) << i;
    }
    // Speed samples along the line.
    const std::vector<float> samples = TimeRemapper::computeYForPath(curve.get(), 4);
    ASSERT_EQ(samples.size(), 4u);
    // The samples sit at x = 0, 0.25, 0.5 and 0.75, so the end of the line, where the speed is 2,
    // is not among them.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(samples[i], 1.0f + i / 4.0f, 2e-3f) << i;
}

TEST(TimeRemapperTest, SpeedOneIgnoresRatioAndEmptyCurveChangesNothing) {
    std::unique_ptr<Path> one(Path::line(Vec2(0, 1), Vec2(1, 1)));
    TimeRemapper a(25.0), b(25.0);
    a.updateTimeStretchCurve(one.get(), 1.0, 2.0, 0.0, 100.0);
    // The calls differ in their second argument alone, and at speed 1 the tables must still match
    // entry by entry.
    b.updateTimeStretchCurve(one.get(), 3.0, 2.0, 0.0, 100.0);
    ASSERT_EQ(a.values().size(), b.values().size());
    for (size_t i = 0; i < a.values().size(); ++i) EXPECT_DOUBLE_EQ(a.values()[i], b.values()[i]);

    Path empty;
    a.updateTimeStretchCurve(&empty, 2.0);
    // An empty curve leaves the earlier table in place.
    EXPECT_EQ(a.values().size(), b.values().size());
}

using TimeRemapperLayerTest = kytest::CompTest;

TEST_F(TimeRemapperLayerTest, RemapObjectIsFittedToTheLayerSpan) {
    std::string values;
    for (int i = 0; i < 50; ++i) values += (i ? "," : "") + std::to_string(i);
    const rapidjson::Document fifty = kytest::parseJson("{\"index\": 0, \"value\": [" + values + "]}");
    RenderLayer* forward = addLayer(R"({"range": [0, 30]})");
    TimeRemapper r(25.0);
    r.updateAnimationData(fifty, forward);
    // Thirty frames give 31 entries because the closing value is kept as well, so the table runs
    // from 0 to 30 and the rest of the 50 values are cut off.
    ASSERT_EQ(r.values().size(), 31u);
    EXPECT_DOUBLE_EQ(r.values().front(), 0.0);
    EXPECT_DOUBLE_EQ(r.values().back(), 30.0);
    EXPECT_EQ(r.startFrame(), 0);

    RenderLayer* backwards = addLayer(R"({"range": [0, 30], "stretch": -1})");
    r.updateAnimationData(fifty, backwards);
    ASSERT_EQ(r.values().size(), 31u);
    // For a layer played backwards the fitted table is reversed and starts at frame -30, so that
    // it ends at frame 0 with the value 0.
    EXPECT_DOUBLE_EQ(r.values().front(), 30.0);
    EXPECT_DOUBLE_EQ(r.values().back(), 0.0);
    EXPECT_EQ(r.startFrame(), -30);

    // A table wholly outside the span is used unfitted instead of copying a negative range.
    const rapidjson::Document late = kytest::parseJson(R"({"index": 45, "value": [1, 2, 3]})");
    r.updateAnimationData(late, forward);
    EXPECT_EQ(r.values().size(), 3u);
}

}  // namespace

namespace {

TEST(TimeRemapperDurationTest, TableFollowsANewClipLength) {
    TimeRemapper r(25.0);
    r.updateAnimationData(std::vector<double>{0, 1, 2}, 2);
    r.setDuration(0.28);  // 7 frames: 5 values from frame 2, the last repeated
    EXPECT_EQ(r.values(), (std::vector<double>{0, 1, 2, 2, 2}));
    r.setDuration(0.12);  // 3 frames: one value from frame 2
    EXPECT_EQ(r.values(), (std::vector<double>{0}));
    r.setDuration(0.04);  // the start lies past the clip: the first value from frame 0
    EXPECT_EQ(r.values(), (std::vector<double>{0}));
    EXPECT_EQ(r.startFrame(), 0);

    std::unique_ptr<Path> twice(Path::line(Vec2(0, 2), Vec2(1, 2)));
    r.updateTimeStretchCurve(twice.get(), 4.0);
    r.setDuration(2.0);
    // With a speed curve the table is computed anew for the new length instead of being cut or
    // padded: 2.0 / 2 = 1 s, which is 25 entries.
    EXPECT_EQ(r.values().size(), 25u);
}

}  // namespace
