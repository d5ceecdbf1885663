/*
 * Pins down how the straight segment answers queries, splits, copies itself and reacts to changes,
 * including zero-length and not-a-number input. Box and length are computed on first read, which
 * clears the dirty flag, and a change that really moves the points sets it again, so several tests
 * read one of them first to start from a clean state. The calls that make new segments hand back
 * raw pointers, which the tests put into a unique_ptr because the caller owns them. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gl/shape/Bezier.h"
#include "gl/shape/Line.h"

using namespace Orrin::Core;

namespace {

// A tolerance of 0 turns this into an exact comparison, used where a point must be carried over
// rather than recomputed.
void expectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

}  // namespace

TEST(LineTest, EndPointsAreExactAndOutsideExtrapolates) {
    Line line(Vec2(0.1f, 0.7f), Vec2(3.3f, -2.9f));
    // The ends are compared exactly because a + (b - a) * t in single precision can miss b by a
    // rounding step at t = 1.
    EXPECT_EQ(line.get(0.0f).x, 0.1f);
    EXPECT_EQ(line.get(0.0f).y, 0.7f);
    EXPECT_EQ(line.get(1.0f).x, 3.3f);
    EXPECT_EQ(line.get(1.0f).y, -2.9f);
    // t is not clamped: 0.1 + 2 * 3.2 = 6.5 and 0.7 - 2 * 3.6 = -6.5.
    expectNear(line.get(2.0f), Vec2(6.5f, -6.5f));
    EXPECT_FALSE(line.isBezier());
    EXPECT_EQ(line.getOrder(), 1u);
}

TEST(LineTest, BoxAndLengthAreComputedOnFirstRead) {
    Line line(4.0f, 5.0f, 1.0f, 1.0f);
    EXPECT_TRUE(line.isDirty());
    // The segment runs from (4, 5) back to (1, 1), so the box has to sort the coordinates: corner
    // (1, 1), size 3 by 4. That also makes the length 5.
    const Rect box = line.getBbox();
    EXPECT_FALSE(line.isDirty());
    EXPECT_FLOAT_EQ(box.getLeft(), 1.0f);
    EXPECT_FLOAT_EQ(box.getTop(), 1.0f);
    EXPECT_FLOAT_EQ(box.getSize().x, 3.0f);
    EXPECT_FLOAT_EQ(box.getSize().y, 4.0f);
    EXPECT_FLOAT_EQ(line.length(), 5.0f);
}

// With u as the share of the way from a.x to b.x, the result is u * u * (3 - 2u): x = 2.5 gives u
// = 0.25 and 0.0625 * 2.5 = 0.15625, and on the reversed segment u = 0.75 gives 0.84375. An x
// below the segment's range gives -1 and one above it gives 2, whichever way the segment runs.
TEST(LineTest, TForXIsTheSmoothstepOfTheLinearParameter) {
    struct Case {
        Vec2 a, b;
        float x, expected;
    };
    const Case cases[] = {
        {{0, 0}, {10, 0}, 5.0f, 0.5f},
        {{0, 0}, {10, 0}, 2.5f, 0.15625f},
        {{0, 0}, {10, 0}, -1.0f, -1.0f},
        {{0, 0}, {10, 0}, 11.0f, 2.0f},
        {{10, 0}, {0, 0}, 2.5f, 0.84375f},
        {{10, 0}, {0, 0}, -1.0f, -1.0f},
        {{10, 0}, {0, 0}, 11.0f, 2.0f},
        {{0, 0}, {10, 0}, 0.0f, 0.0f},
        {{0, 0}, {10, 0}, 10.0f, 1.0f},
        // A vertical segment reaches its x at its start.
        {{3, 0}, {3, 8}, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Line line(c.a, c.b);
        EXPECT_FLOAT_EQ(line.getTForX(c.x, 0), c.expected) << c.a.x << "->" << c.b.x << " at " << c.x;
    }
}

TEST(LineTest, TForXOfNotANumberIsOutOfRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Line line(Vec2(0, 0), Vec2(10, 0));
    const float t = line.getTForX(nan, 0);
    // Written as a negated range test so that a result of NaN passes as well as -1 or 2, since
    // comparisons with NaN are false.
    EXPECT_FALSE(t >= 0.0f && t <= 1.0f);
    Line broken(Vec2(nan, 0), Vec2(10, 0));
    const float u = broken.getTForX(5.0f, 0);
    EXPECT_FALSE(u >= 0.0f && u <= 1.0f);
}

TEST(LineTest, SplitKeepsParameterRangesAndMeetsAtTheCut) {
    Line line(Vec2(0, 0), Vec2(8, 4));
    line.setT1(0.5f);
    line.setT2(1.0f);
    // The cut is relative to the segment, while T1 and T2 are mapped into the existing range: 0.5
    // + 0.25 * (1.0 - 0.5) = 0.625.
    auto [first, second] = line.split(0.25f);
    std::unique_ptr<Line> a(first), b(second);
    EXPECT_FLOAT_EQ(a->getT1(), 0.5f);
    EXPECT_FLOAT_EQ(a->getT2(), 0.625f);
    EXPECT_FLOAT_EQ(b->getT1(), 0.625f);
    EXPECT_FLOAT_EQ(b->getT2(), 1.0f);
    expectNear(a->lastPoint(), Vec2(2, 1));
    // Zero tolerance: both halves must hold the same cut point, or a gap would open between them.
    expectNear(b->startPoint(), a->lastPoint(), 0.0f);
    expectNear(a->startPoint(), Vec2(0, 0), 0.0f);
    expectNear(b->lastPoint(), Vec2(8, 4), 0.0f);
}

TEST(LineTest, SublineCoversItsRange) {
    Line line(Vec2(0, 0), Vec2(10, 20));
    std::unique_ptr<Line> part(line.subline(0.2f, 0.6f));
    EXPECT_FALSE(part->isBezier());
    expectNear(part->startPoint(), line.get(0.2f));
    expectNear(part->lastPoint(), line.get(0.6f));
    EXPECT_NEAR(part->getT1(), 0.2f, 1e-6f);
    EXPECT_NEAR(part->getT2(), 0.6f, 1e-6f);
    // Ends at 0 and at 1 are accepted.
    std::unique_ptr<Line> whole(line.subline(0.0f, 1.0f));
    expectNear(whole->startPoint(), Vec2(0, 0));
    expectNear(whole->lastPoint(), Vec2(10, 20));
    // An empty range at the very end still yields a segment, located at the end point.
    std::unique_ptr<Line> end(line.subline(1.0f, 1.0f));
    expectNear(end->startPoint(), Vec2(10, 20));
}

TEST(LineTest, StraightPairsIntersectAsFiniteSegments) {
    struct Case {
        Vec2 a0, a1, b0, b1;
        bool crosses;
        Vec2 at;
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, false, {}},
        // Crossing exactly at an end point counts.
        {{0, 0}, {2, 0}, {2, -1}, {2, 1}, true, {2, 0}},
        {{0, 0}, {2, 0}, {0, 0}, {0, 3}, true, {0, 0}},
        // Parallel, also when overlapping: nothing.
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false, {}},
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false, {}},
    };
    for (const Case& c : cases) {
        Line a(c.a0, c.a1);
        Line b(c.b0, c.b1);
        std::vector<Vec2> out;
        a.intersects(&b, &out);
        // ASSERT rather than EXPECT, because out[0] is read next and must exist.
        ASSERT_EQ(out.size(), c.crosses ? 1u : 0u);
        if (c.crosses) expectNear(out[0], c.at);
    }
}

TEST(LineTest, LineAgainstCurveReportsCurveParameterAndLineFraction) {
    Line line(Vec2(0, 1), Vec2(4, 1));
    Bezier curve(Vec2(2, 0), Vec2(2, 1), Vec2(2, 2));  // vertical, straight
    std::vector<Vec2> out;
    // Against a curve the output holds parameters, not a position. The crossing is at (2, 1),
    // which is half of the curve's way from y = 0 to 2 and 2 / 4 = 0.5 of the line.
    line.intersects(&curve, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(out[0].y, 0.5f, 1e-5f);
}

TEST(LineTest, IdentityChangesLeaveTheSegmentClean) {
    Line line(Vec2(1, 2), Vec2(3, 4));
    // Reading the box clears the dirty flag, so the check below shows that the three identity
    // changes did not set it.
    line.getBbox();
    line.offset(Vec2(0, 0));
    line.rotate(Vec2(5, 5), 0.0f);
    line.scale(1.0f);
    EXPECT_FALSE(line.isDirty());
    expectNear(line.startPoint(), Vec2(1, 2), 0.0f);

    line.offset(Vec2(1, 1));
    EXPECT_TRUE(line.isDirty());
    expectNear(line.startPoint(), Vec2(2, 3), 0.0f);
    line.scale(2.0f);
    expectNear(line.lastPoint(), Vec2(8, 10), 0.0f);
    // A turn by 90 degrees maps (x, y) to (-y, x), so (8, 10) becomes (-10, 8). The start goes
    // from (4, 6) to (-6, 4) and then to (4, 24), which leaves a length of sqrt(16 + 16).
    line.rotate(Vec2(0, 0), 90.0f);
    expectNear(line.lastPoint(), Vec2(-10, 8), 1e-5f);
    line.transform(Affine(1, 0, 0, 1, 10, 20));
    expectNear(line.lastPoint(), Vec2(0, 28), 1e-5f);
    EXPECT_NEAR(line.length(), std::sqrt(32.0f), 1e-4f);
}

// The detour is the distance from the start to the point and on to the end, less the segment's
// length. For (5, 0.1) it is about 0.002, under sqrt(0.04) = 0.2; for (5, 2) it is about 0.77. A
// miss leaves t as it was, and t may be null.
TEST(LineTest, OnUsesTheDetourAgainstTheSquareRootOfTheTolerance) {
    Line line(Vec2(0, 0), Vec2(10, 0));
    float t = -1.0f;
    EXPECT_TRUE(line.on(Vec2(5, 0.1f), &t, 0.04f));
    EXPECT_NEAR(t, 0.5f, 1e-3f);
    t = -1.0f;
    EXPECT_FALSE(line.on(Vec2(5, 2.0f), &t, 0.04f));
    EXPECT_EQ(t, -1.0f);
    EXPECT_TRUE(line.on(Vec2(5, 0.1f), nullptr, 0.04f));
}

TEST(LineTest, ProjectAndNormal) {
    Line line(Vec2(0, 0), Vec2(10, 0));
    float t = -1.0f, d = -1.0f;
    expectNear(line.project(Vec2(4, 3), &t, &d), Vec2(4, 0));
    EXPECT_NEAR(t, 0.4f, 1e-6f);
    EXPECT_NEAR(d, 3.0f, 1e-6f);
    // Points beyond an end are clamped to that end, so t is exactly 0 or 1 and the distance is
    // measured to the end point.
    expectNear(line.project(Vec2(-5, 1), &t, &d), Vec2(0, 0));
    EXPECT_EQ(t, 0.0f);
    expectNear(line.project(Vec2(15, 0), &t, &d), Vec2(10, 0));
    EXPECT_EQ(t, 1.0f);
    EXPECT_NEAR(d, 5.0f, 1e-6f);
    expectNear(line.normal(0.3f), Vec2(0, 1));
}

// Without a length there is nothing to divide by, so parameters come out as 0 and the normal as a
// zero vector.
TEST(LineTest, ZeroLengthSegmentHasDefinedAnswers) {
    Line dot(Vec2(2, 3), Vec2(2, 3));
    EXPECT_EQ(dot.length(), 0.0f);
    float t = -1.0f;
    EXPECT_TRUE(dot.on(Vec2(2, 3), &t, 0.01f));
    EXPECT_EQ(t, 0.0f);
    float d = -1.0f;
    expectNear(dot.project(Vec2(5, 7), &t, &d), Vec2(2, 3), 0.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(d, 5.0f);
    expectNear(dot.normal(0.5f), Vec2(0, 0), 0.0f);
    EXPECT_EQ(dot.getTForX(2.0f, 0), 0.0f);
    std::vector<Vec2> out;
    // This segment passes through the dot at its midpoint (2, 3), and still no crossing is
    // reported.
    Line other(Vec2(0, 0), Vec2(4, 6));
    dot.intersects(&other, &out);
    EXPECT_TRUE(out.empty());
}

// The copy takes over the cached state too: made before the first length read it is dirty, made
// afterwards it is clean.
TEST(LineTest, DuplicateKeepsEverything) {
    Line line(Vec2(0, 0), Vec2(3, 4));
    line.setT1(0.25f);
    line.setT2(0.75f);
    std::unique_ptr<Line> dirtyCopy(line.duplicate());
    EXPECT_TRUE(dirtyCopy->isDirty());
    line.length();
    std::unique_ptr<Line> copy(line.duplicate());
    EXPECT_FALSE(copy->isDirty());
    EXPECT_FLOAT_EQ(copy->length(), 5.0f);
    EXPECT_FLOAT_EQ(copy->getT1(), 0.25f);
    EXPECT_FLOAT_EQ(copy->getT2(), 0.75f);
    EXPECT_FALSE(copy->isBezier());
}

// A list of one point is filled up to two, and a null list acts like a default segment of length
// zero.
TEST(LineTest, ShortPointListIsPaddedNotRead) {
    std::vector<Vec2> one{Vec2(1, 1)};
    Line line(&one);
    ASSERT_EQ(line.getPoints().size(), 2u);
    Line none(nullptr);
    EXPECT_EQ(none.length(), 0.0f);
    Line empty;
    EXPECT_EQ(empty.length(), 0.0f);
    expectNear(empty.get(0.5f), Vec2(0, 0), 0.0f);
}
