/*
 * Exercises a contour, which is a start point followed by straight and cubic segments, with a
 * closed flag and a fill direction. The tests build contours by drawing calls or by the static
 * factories, then measure, cut, transform, reverse and copy them. Length and box are cached behind
 * a dirty flag that reading the length clears, so tests of that flag read the length first.
 * Factories and cuts return raw pointers owned by the caller, while the segments from getSegments
 * are merely borrowed. The last tests feed contours of no length and with NaN points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gl/shape/Bezier.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"

using namespace Orrin::Core;

namespace {

// With a tolerance of 0 the points must be equal, which the tests use for end points that are
// copied and not recomputed.
void expectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

using PathPair = std::pair<std::unique_ptr<Path>, std::unique_ptr<Path>>;

// Takes ownership of both halves of a cut, so that they are freed even when an ASSERT leaves the
// test early.
PathPair own(std::pair<Path*, Path*> p) { return {std::unique_ptr<Path>(p.first), std::unique_ptr<Path>(p.second)}; }

}  // namespace

// A new contour starts clean although nothing was measured, because its length of 0 is already
// right. Its first point is the origin.
TEST(PathTest, NewContourIsEmptyOpenSolidAndClean) {
    Path path;
    EXPECT_FALSE(path.isDirty());
    EXPECT_FALSE(path.isClosed());
    EXPECT_EQ(path.getDirection(), Path2DirectionSolid);
    EXPECT_EQ(path.getNumOfSegments(), 0u);
    EXPECT_EQ(path.getLength(), 0.0f);
    expectNear(path.getFirstPoint(), Vec2(0, 0), 0.0f);
}

TEST(PathTest, MoveToOnlyBeforeTheFirstSegment) {
    Path path;
    path.moveTo(Vec2(1, 1));
    EXPECT_TRUE(path.isDirty());
    path.lineTo(Vec2(4, 5));
    // Once a segment exists, moveTo is ignored: neither the start (1, 1) nor the current end (4,
    // 5) moves, and the length stays that of the 3-4-5 triangle.
    path.moveTo(Vec2(9, 9));
    expectNear(path.getFirstPoint(), Vec2(1, 1), 0.0f);
    expectNear(path.getLastPoint(), Vec2(4, 5), 0.0f);
    EXPECT_FLOAT_EQ(path.getLength(), 5.0f);
    EXPECT_FALSE(path.isDirty());

    Path closedFirst;
    // Closing an empty contour sets the flag without adding a segment, so the moveTo that follows
    // still takes effect, and drawing afterwards does not reopen the contour.
    closedFirst.closePath();
    closedFirst.moveTo(Vec2(2, 3));
    closedFirst.bezierTo(Vec2(3, 4), Vec2(4, 4), Vec2(5, 3));
    EXPECT_TRUE(closedFirst.isClosed());
    expectNear(closedFirst.getSegments()[0]->startPoint(), Vec2(2, 3), 0.0f);
}

// The inner points of the cubic lie two thirds of the way from each end to the quadratic's control
// point: 2/3 * (1, 1) from the start, and (2 - 2/3, 2/3) = (1.333, 0.667) from the end.
TEST(PathTest, QuadToAppendsTheEquivalentCubic) {
    Path path;
    path.moveTo(Vec2(0, 0));
    path.quadTo(Vec2(1, 1), Vec2(2, 0));
    ASSERT_EQ(path.getNumOfSegments(), 1u);
    Line* segment = path.getSegments()[0];
    ASSERT_TRUE(segment->isBezier());
    ASSERT_EQ(segment->getOrder(), 3u);
    expectNear(segment->point(0), Vec2(0, 0), 0.0f);
    expectNear(segment->point(1), Vec2(0.6666667f, 0.6666667f), 1e-7f);
    expectNear(segment->point(2), Vec2(1.3333333f, 0.6666667f), 1e-6f);
    expectNear(segment->point(3), Vec2(2, 0), 0.0f);
    // The same curve as the quadratic.
    Bezier quad(Vec2(0, 0), Vec2(1, 1), Vec2(2, 0));
    for (float t : {0.25f, 0.5f, 0.8f}) expectNear(segment->get(t), quad.get(t), 1e-6f);
}

TEST(PathTest, SegmentCircleVertexCounts) {
    struct Case {
        int count;
        size_t segments;  // vertices - 1: there is no closing segment
    };
    // The count is clamped to 3 through 100 vertices, so -4 and 2 give the 2 segments of a
    // triangle and 500 gives the same 99 as 100. The entry for 7 has one segment more than the
    // rule predicts, for the rounding reason given below.
    const Case cases[] = {{2, 2}, {3, 2}, {7, 7}, {12, 11}, {100, 99}, {500, 99}, {-4, 2}};
    for (const Case& c : cases) {
        std::unique_ptr<Path> path(Path::segmentCircle(Vec2(10, 10), 5.0f, c.count));
        EXPECT_EQ(path->getNumOfSegments(), c.segments) << c.count;
        EXPECT_TRUE(path->isClosed());
        // The first vertex lies straight above the centre in y-down terms: (10, 10 - 5).
        expectNear(path->getFirstPoint(), Vec2(10, 5), 0.0f);
        for (Line* s : path->getSegments()) EXPECT_NEAR(s->lastPoint().distance(Vec2(10, 10)), 5.0f, 1e-4f);
    }
    // Seven single-precision steps stay just below 360: the last vertex lies on the start.
    std::unique_ptr<Path> seven(Path::segmentCircle(Vec2(0, 0), 1.0f, 7));
    expectNear(seven->getLastPoint(), Vec2(0, -1), 1e-4f);
    // A triangle for a count of 2.
    std::unique_ptr<Path> triangle(Path::segmentCircle(Vec2(0, 0), 1.0f, 2));
    // One step of 120 degrees from (0, -1) leads to (sin 120, -cos 120) = (0.866, 0.5).
    expectNear(triangle->getSegments()[0]->lastPoint(), Vec2(std::sqrt(3.0f) / 2.0f, 0.5f), 1e-5f);
}

// Unlike the segment circle, a rectangle stores its closing side as a real fourth segment. The
// closed flag adds nothing to the length, which is 2 * (10 + 5) = 30.
TEST(PathTest, RectHasFourSegmentsBackToTheStart) {
    std::unique_ptr<Path> path(Path::rect(Rect(0, 0, 10, 5)));
    ASSERT_EQ(path->getNumOfSegments(), 4u);
    const Vec2 expected[] = {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        expectNear(path->getSegments()[i]->startPoint(), expected[i], 0.0f);
        expectNear(path->getSegments()[i]->lastPoint(), expected[i + 1], 0.0f);
    }
    EXPECT_TRUE(path->isClosed());
    EXPECT_FLOAT_EQ(path->getLength(), 30.0f);
    const Rect box = path->getBbox();
    EXPECT_FLOAT_EQ(box.getRight(), 10.0f);
    EXPECT_FLOAT_EQ(box.getBottom(), 5.0f);
}

TEST(PathTest, PointAtAFractionOfTheLength) {
    std::unique_ptr<Path> path(Path::lineStrip({Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)}));
    // The strip is 20 long, so 0.75 means 15: the first segment uses up 10 and the point lies 5
    // into the second.
    expectNear(path->getPointAt(0.75f), Vec2(10, 5));
    expectNear(path->getPointAt(0.25f), Vec2(5, 0));
    expectNear(path->getPointAt(0.5f), Vec2(10, 0));
    // Fractions outside 0 to 1 are clamped to the ends, and NaN is treated like the start.
    expectNear(path->getPointAt(2.0f), Vec2(10, 10), 0.0f);
    expectNear(path->getPointAt(-1.0f), Vec2(0, 0), 0.0f);
    expectNear(path->getPointAt(std::numeric_limits<float>::quiet_NaN()), Vec2(0, 0), 0.0f);
    Path empty;
    // Without segments there is no length to walk along, so the point set by moveTo is the answer.
    empty.moveTo(Vec2(3, 4));
    expectNear(empty.getPointAt(0.5f), Vec2(3, 4), 0.0f);
}

TEST(PathTest, SplitAtHalfOfAStraightSegment) {
    std::unique_ptr<Path> path(Path::line(Vec2(0, 0), Vec2(10, 0)));
    path->setDirection(Path2DirectionHole);
    // Both halves inherit the direction, here set to something other than the default so that a
    // lost value would show.
    auto [first, second] = own(path->split(0.5f));
    ASSERT_EQ(first->getNumOfSegments(), 1u);
    ASSERT_EQ(second->getNumOfSegments(), 1u);
    expectNear(first->getFirstPoint(), Vec2(0, 0), 0.0f);
    expectNear(first->getLastPoint(), Vec2(5, 0));
    expectNear(second->getFirstPoint(), Vec2(5, 0));
    expectNear(second->getLastPoint(), Vec2(10, 0), 0.0f);
    expectNear(second->getSegments()[0]->startPoint(), Vec2(5, 0));
    EXPECT_EQ(first->getDirection(), Path2DirectionHole);
    EXPECT_EQ(second->getDirection(), Path2DirectionHole);
    EXPECT_FALSE(first->isClosed());
    // The half is clean before its length was ever read, so the cut hands it over already
    // measured.
    EXPECT_FALSE(first->isDirty());
    EXPECT_FLOAT_EQ(first->getLength(), 5.0f);
}

TEST(PathTest, SplitWithinAndBetweenSegments) {
    Path path;
    path.moveTo(Vec2(0, 0));
    path.lineTo(Vec2(10, 0));
    path.bezierTo(Vec2(20, 0), Vec2(20, 10), Vec2(30, 10));
    path.lineTo(Vec2(30, 30));
    path.closePath();
    // The closed flag does not add a segment back to (0, 0): the total covers the three drawn
    // segments and the contour still ends at (30, 30).
    const float total = path.getLength();
    for (float f : {0.1f, 0.3f, 0.5f, 0.77f, 0.95f}) {
        auto [a, b] = own(path.split(f));
        // Within a curve the length share is used as the curve's own parameter, so only cuts
        // in straight segments fall at exactly that share of the length.
        const bool straight = f * total < 10.0f || f * total > total - 20.0f;
        // The first line is 10 long and the last one 20, which is where the two limits come from.
        // For the other fractions the checks below still hold, because they compare the cut with
        // getPointAt and with the sum of both parts.
        if (straight) {
            EXPECT_NEAR(a->getLength(), f * total, 1e-3f) << f;
        }
        expectNear(a->getLastPoint(), path.getPointAt(f), 1e-5f);
        EXPECT_NEAR(a->getLength() + b->getLength(), total, 1e-2f);
        // The end of one part and the start of the next must be the same point, and the second
        // part's stored start must match its first segment. Any difference would leave a crack at
        // the cut.
        expectNear(a->getLastPoint(), b->getFirstPoint(), 0.0f);
        expectNear(b->getSegments().front()->startPoint(), b->getFirstPoint(), 0.0f);
        expectNear(b->getLastPoint(), Vec2(30, 30), 0.0f);
        // Both parts are open even though the source is closed, since neither of them runs around
        // the whole contour.
        EXPECT_FALSE(a->isClosed());
        EXPECT_FALSE(b->isClosed());
    }
    // A cut exactly at the end of the first segment keeps that segment whole.
    std::unique_ptr<Path> two(Path::lineStrip({Vec2(0, 0), Vec2(10, 0), Vec2(20, 0)}));
    // 0.5 * 20 = 10 falls on the joint. One segment on each side shows that no zero-length piece
    // is left over.
    auto [a, b] = own(two->split(0.5f));
    ASSERT_EQ(a->getNumOfSegments(), 1u);
    ASSERT_EQ(b->getNumOfSegments(), 1u);
    expectNear(b->getFirstPoint(), Vec2(10, 0), 0.0f);
    expectNear(b->getLastPoint(), Vec2(20, 0), 0.0f);
}

TEST(PathTest, SplitAtTheEnds) {
    std::unique_ptr<Path> path(Path::line(Vec2(0, 0), Vec2(10, 0)));
    // A cut at 0 or 1 still returns two contours: the whole one, and one without segments that
    // keeps the direction.
    auto [a, b] = own(path->split(0.0f));
    EXPECT_EQ(a->getNumOfSegments(), 0u);
    EXPECT_EQ(b->getNumOfSegments(), 1u);
    auto [c, d] = own(path->split(1.0f));
    EXPECT_EQ(c->getNumOfSegments(), 1u);
    EXPECT_EQ(d->getNumOfSegments(), 0u);
    EXPECT_EQ(d->getDirection(), Path2DirectionSolid);
}

TEST(PathTest, SplitBetweenTwoFractions) {
    std::unique_ptr<Path> path(Path::lineStrip({Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)}));
    // On a length of 20 the range runs from 5 to 15, which is from (5, 0) around the corner to
    // (10, 5).
    std::unique_ptr<Path> part(path->split(0.25f, 0.75f));
    EXPECT_NEAR(part->getLength(), 10.0f, 1e-4f);
    expectNear(part->getFirstPoint(), Vec2(5, 0));
    expectNear(part->getLastPoint(), Vec2(10, 5));
    // Equal fractions give a contour without segments, not a null pointer.
    std::unique_ptr<Path> none(path->split(0.4f, 0.4f));
    EXPECT_EQ(none->getNumOfSegments(), 0u);
    std::unique_ptr<Path> tail(path->split(0.5f, 1.0f));
    EXPECT_NEAR(tail->getLength(), 10.0f, 1e-4f);
}

// Called without an argument, setDirection derives the direction from the winding of the points,
// even on an open contour. The signed area of (0,0), (2,0), (2,2) is +2, which means hole; the
// second strip gives -2, which means solid. Each strip starts with the opposite value so that a
// change is visible, and an empty contour keeps what it had.
TEST(PathTest, OwnWinding) {
    std::unique_ptr<Path> open(Path::lineStrip({Vec2(0, 0), Vec2(2, 0), Vec2(2, 2)}));
    open->setDirection();
    EXPECT_EQ(open->getDirection(), Path2DirectionHole);
    std::unique_ptr<Path> other(Path::lineStrip({Vec2(0, 0), Vec2(0, 2), Vec2(2, 2)}));
    other->setDirection(Path2DirectionHole);
    other->setDirection();
    EXPECT_EQ(other->getDirection(), Path2DirectionSolid);
    Path empty;
    empty.setDirection(Path2DirectionHole);
    empty.setDirection();
    EXPECT_EQ(empty.getDirection(), Path2DirectionHole);
}

TEST(PathTest, YForX) {
    Path curve;
    curve.moveTo(Vec2(0, 0));
    curve.lineTo(Vec2(10, 10));
    curve.bezierTo(Vec2(15, 10), Vec2(20, 20), Vec2(30, 20));
    float y = -7.0f;
    // x = 10 is the joint of the line and the curve, and x = 30 the very end: both borders must
    // count as found, with no gap between segments.
    EXPECT_TRUE(curve.getYForX(10.0f, &y, 50));
    EXPECT_NEAR(y, 10.0f, 1e-5f);
    EXPECT_TRUE(curve.getYForX(30.0f, &y, 50));
    EXPECT_NEAR(y, 20.0f, 1e-4f);
    // The calls above have overwritten y, so it is set again to show that a failed lookup leaves
    // it untouched.
    y = -7.0f;
    EXPECT_FALSE(curve.getYForX(40.0f, &y, 50));
    EXPECT_FALSE(curve.getYForX(-1.0f, &y, 50));
    EXPECT_EQ(y, -7.0f);
}

TEST(PathTest, IntersectionsOfTwoContours) {
    std::unique_ptr<Path> square(Path::rect(Rect(0, 0, 10, 10)));
    std::unique_ptr<Path> cross(Path::line(Vec2(-5, 5), Vec2(15, 5)));
    std::vector<Vec2> points;
    // The points come in the order of the square's own segments: the right side is drawn before
    // the left one, so (10, 5) precedes (0, 5). Here the results are positions.
    square->intersects(cross.get(), &points);
    ASSERT_EQ(points.size(), 2u);
    expectNear(points[0], Vec2(10, 5));
    expectNear(points[1], Vec2(0, 5));
}

TEST(PathTest, TransformsMoveEveryPoint) {
    std::unique_ptr<Path> path(Path::bezier(Vec2(0, 0), Vec2(1, 2), Vec2(3, 2), Vec2(4, 0)));
    // Measuring first clears the dirty flag, so finding it set after the offset is the offset's
    // doing.
    path->getLength();
    path->offset(Vec2(1, 1));
    EXPECT_TRUE(path->isDirty());
    expectNear(path->getFirstPoint(), Vec2(1, 1), 0.0f);
    expectNear(path->getLastPoint(), Vec2(5, 1), 0.0f);
    expectNear(path->getSegments()[0]->point(1), Vec2(2, 3), 0.0f);
    path->scale(2.0f);
    expectNear(path->getLastPoint(), Vec2(10, 2), 0.0f);
    path->rotate(Vec2(0, 0), 90.0f);
    expectNear(path->getFirstPoint(), Vec2(-2, 2), 1e-5f);
    // The contour keeps its end points apart from those in its segments, so a transform has to
    // move both. The checks compare the two after the turn and again after the translation.
    expectNear(path->getSegments()[0]->lastPoint(), path->getLastPoint(), 1e-5f);
    path->transform(Affine(1, 0, 0, 1, 2, -2));
    expectNear(path->getFirstPoint(), Vec2(0, 0), 1e-5f);
    expectNear(path->getSegments()[0]->startPoint(), Vec2(0, 0), 1e-5f);
    EXPECT_NEAR(path->getBbox().getLeft(), path->getSegments()[0]->getBbox().getLeft(), 1e-6f);
}

TEST(PathTest, CopiesAreDeep) {
    std::unique_ptr<Path> path(Path::lineStrip({Vec2(0, 0), Vec2(3, 4)}));
    path->closePath();
    path->setDirection(Path2DirectionHole);
    path->getLength();

    // duplicate carries over the measured state, so the result is clean, whereas the copy
    // constructor below leaves the new contour dirty and it measures itself on demand. In both
    // cases the segments are new objects.
    std::unique_ptr<Path> dup(path->duplicate());
    EXPECT_FALSE(dup->isDirty());
    EXPECT_FLOAT_EQ(dup->getLength(), 5.0f);
    EXPECT_TRUE(dup->isClosed());
    EXPECT_NE(dup->getSegments()[0], path->getSegments()[0]);

    Path copy(*path);
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.getDirection(), Path2DirectionHole);
    EXPECT_FLOAT_EQ(copy.getLength(), 5.0f);

    Path assigned;
    assigned.moveTo(Vec2(7, 7));
    assigned.lineTo(Vec2(8, 8));
    // Assignment has to drop the old segment at (7, 7). With itself as the source it must not free
    // the segments it is about to copy.
    assigned = *path;
    assigned = *&assigned;  // the self-assignment under test, written so the compiler takes it as meant
    EXPECT_EQ(assigned.getNumOfSegments(), 1u);
    EXPECT_TRUE(assigned.isClosed());
    expectNear(assigned.getLastPoint(), Vec2(3, 4), 0.0f);
    // Moving the source afterwards shows that the assigned contour does not share its segments.
    path->offset(Vec2(100, 0));
    expectNear(assigned.getSegments()[0]->startPoint(), Vec2(0, 0), 0.0f);
}

TEST(PathTest, ReversedContourRunsFromEndToStart) {
    Path path;
    path.moveTo(Vec2(0, 0));
    path.lineTo(Vec2(10, 0));
    path.bezierTo(Vec2(15, 0), Vec2(20, 5), Vec2(20, 10));
    // Both 0.3 here and 0.7 after the reversal fall in the straight line, which is 10 long out of
    // less than 28, so the same spot is compared from either end.
    const Vec2 mid = path.getPointAt(0.3f);
    path.reversePath();
    expectNear(path.getFirstPoint(), Vec2(20, 10), 0.0f);
    expectNear(path.getLastPoint(), Vec2(0, 0), 0.0f);
    const auto segments = path.getSegments();
    ASSERT_EQ(segments.size(), 2u);
    // Reversal flips the order of the segments as well as the points inside them, so the curve now
    // comes first and is still a curve.
    EXPECT_TRUE(segments[0]->isBezier());
    expectNear(segments[0]->startPoint(), Vec2(20, 10), 0.0f);
    expectNear(segments[0]->lastPoint(), segments[1]->startPoint(), 0.0f);
    expectNear(segments[1]->lastPoint(), Vec2(0, 0), 0.0f);
    expectNear(path.getPointAt(0.7f), mid, 0.2f);
}

TEST(PathTest, DirtyMarking) {
    std::unique_ptr<Path> path(Path::lineStrip({Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)}));
    path->getLength();
    // Marking one segment dirties that segment and the contour but leaves its neighbour clean, so
    // the neighbour's cached measurement stays usable.
    path->markPathSegmentDirty(1);
    EXPECT_TRUE(path->isDirty());
    EXPECT_TRUE(path->getSegments()[1]->isDirty());
    EXPECT_FALSE(path->getSegments()[0]->isDirty());
    path->getLength();
    // An index past the end touches no segment, yet the contour itself is still marked.
    path->markPathSegmentDirty(99);
    EXPECT_TRUE(path->isDirty());
    path->markPathDirty();
    EXPECT_TRUE(path->getSegments()[0]->isDirty());
    path->setDirection(Path2DirectionHole);
    path->getLength();
    // The direction affects neither length nor box, so changing it leaves the contour clean.
    path->setDirection(Path2DirectionSolid);
    EXPECT_FALSE(path->isDirty());
}

TEST(PathTest, LineStripEdges) {
    // A single point becomes just the start of the contour, which counts as a change and so leaves
    // it dirty. An empty list gives a contour with nothing in it.
    std::unique_ptr<Path> one(Path::lineStrip({Vec2(2, 2)}));
    EXPECT_EQ(one->getNumOfSegments(), 0u);
    EXPECT_TRUE(one->isDirty());
    expectNear(one->getLastPoint(), Vec2(2, 2), 0.0f);
    std::unique_ptr<Path> none(Path::lineStrip({}));
    EXPECT_EQ(none->getNumOfSegments(), 0u);
    EXPECT_EQ(none->getLength(), 0.0f);
}

TEST(PathTest, ZeroLengthContourHasDefinedAnswers) {
    Path path;
    path.moveTo(Vec2(1, 1));
    path.lineTo(Vec2(1, 1));
    path.bezierTo(Vec2(1, 1), Vec2(1, 1), Vec2(1, 1));
    EXPECT_EQ(path.getLength(), 0.0f);
    // The length is 0, so a fraction cannot be turned into a share of it by division; the answer
    // is the common point for each fraction.
    for (float f : {0.0f, 0.3f, 1.0f}) expectNear(path.getPointAt(f), Vec2(1, 1), 0.0f);
    auto [a, b] = own(path.split(0.5f));
    expectNear(a->getLastPoint(), Vec2(1, 1), 0.0f);
    expectNear(b->getFirstPoint(), Vec2(1, 1), 0.0f);
    EXPECT_FALSE(std::isnan(a->getLength()));
    EXPECT_FALSE(std::isnan(b->getLength()));
    std::unique_ptr<Path> part(path.split(0.2f, 0.6f));
    EXPECT_EQ(part->getLength(), 0.0f);
    // From here on no result is checked: winding, self-intersection and lookup merely have to
    // finish on a contour whose points coincide.
    path.setDirection();
    std::vector<Vec2> points;
    path.intersects(&path, &points);
    float y = 0;
    path.getYForX(1.0f, &y, 10);
}

// Comparisons with NaN are false, so a search or subdivision that waits for one to become true
// might not end. The test asks for termination and for two non-null halves, not for particular
// values.
TEST(PathTest, NotANumberPointsDoNotHang) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Path path;
    path.moveTo(Vec2(0, 0));
    path.lineTo(Vec2(nan, 1));
    path.bezierTo(Vec2(1, nan), Vec2(2, 2), Vec2(3, 3));
    path.getLength();
    path.getPointAt(0.5f);
    auto [a, b] = own(path.split(0.5f));
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    std::vector<Vec2> points;
    std::unique_ptr<Path> other(Path::line(Vec2(0, 3), Vec2(3, 0)));
    path.intersects(other.get(), &points);
    float y = 0;
    path.getYForX(1.5f, &y, 20);
}
