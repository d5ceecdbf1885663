/*
 * Checks how a shape's contours are flattened into runs of points for later fill and stroke work.
 * FlattenShape keeps one shared point array, and each PathCache record names its slice of it by
 * first index and count. Repeated flatten calls append to both, so tests that reuse a flattener
 * clear it or expect the added records. The sign of polyArea shows the direction in which a run
 * was stored: positive for winding 1, negative for holes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gl/shape/FlattenShape.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"
#include "gl/shape/Shape.h"
#include "support/CubicDistance.h"

using namespace Orrin::Core;

namespace {

std::vector<Vec2> recordPoints(FlattenShape& flattener, const PathCache& record) {
    std::vector<Vec2> out;
    // A record's indices are relative to the shared array, so first has to be added to reach its
    // slice.
    for (int i = 0; i < record.count; ++i) {
        const PathFlattenPoint& p = flattener.getPoints()[record.first + i];
        out.emplace_back(p.x, p.y);
    }
    return out;
}

void expectPoints(const std::vector<Vec2>& actual, const std::vector<Vec2>& expected) {
    // Stops before the loop could read past a shorter list. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << i;
    }
}

// Shoelace area in double, positive for a contour turning counter-clockwise on a y-down screen
// (clockwise in y-up terms).
double screenArea(const std::vector<Vec2>& pts) {
    // The run (10, 10), (10, 0), (0, 0) sums to -100 and so gives +50; the opposite order gives
    // -50.
    double sum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Vec2& a = pts[i];
        // The modulo joins the last point to the first, so the area is that of the closed polygon
        // even when the run is open.
        const Vec2& b = pts[(i + 1) % pts.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return -sum / 2;
}

}  // namespace

TEST(FlattenShapeTest, CircleFlattensToOneClosedRunOnTheCircle) {
    struct Case {
        float radius;
        int points;
    };
    // The tolerance is the same for both, so the larger circle needs more points: 64 is 16 per
    // cubic, 256 is 64 per cubic.
    for (const Case& c : {Case{100.0f, 64}, Case{1000.0f, 256}}) {
        SCOPED_TRACE(c.radius);
        std::unique_ptr<Shape> circle(Shape::createCircle(0, 0, c.radius));
        FlattenShape flattener;
        flattener.flatten(circle.get(), 1.0f);
        ASSERT_EQ(flattener.getPaths().size(), 1u);
        const PathCache& record = flattener.getPaths()[0];
        EXPECT_EQ(record.first, 0);
        EXPECT_EQ(record.count, c.points);
        EXPECT_EQ(record.closed, 1);
        EXPECT_EQ(record.winding, 1);

        const std::vector<Vec2> pts = recordPoints(flattener, record);
        int corners = 0;
        for (int i = 0; i < record.count; ++i) {
            const PathFlattenPoint& fp = flattener.getPoints()[record.first + i];
            // Flattening fills in positions and flags only; the direction and length fields are
            // still zero at this stage.
            EXPECT_EQ(fp.dx, 0.0f);
            EXPECT_EQ(fp.len, 0.0f);
            if (fp.flags & PathFlattenPoint::PointCorner) ++corners;
            // On the flattened cubics within float error, and so on the circle within the
            // four-cubic approximation (2.7e-4 of the radius).
            ASSERT_LE(kytest::distanceToCubics(*circle->getPaths()[0], pts[i]), 1e-5 * c.radius);
            EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), c.radius, 3e-4 * c.radius);
        }
        EXPECT_EQ(corners, 4);  // the segment ends only
        // The closing point is not repeated.
        EXPECT_GT(pts.front().distance(pts.back()), 1.0f);
        // The flattener's own area is compared with an independent one in double, then with the
        // true circle. A 64-sided polygon lies about 0.16 percent below the circle's area, well
        // inside the 1 percent allowed.
        const float area = flattener.polyArea(record.first, record.count);
        EXPECT_GT(area, 0.0f);
        EXPECT_NEAR(area, screenArea(pts), 1e-4 * std::fabs(area));
        EXPECT_NEAR(area, M_PI * c.radius * c.radius, 0.01 * area);
    }
}

TEST(FlattenShapeTest, FinerToleranceSubdividesMore) {
    std::unique_ptr<Shape> circle(Shape::createCircle(0, 0, 100));
    FlattenShape flattener;
    int previous = 0;
    for (float tolerance : {16.0f, 1.0f, 1.0f / 16}) {
        // Without clearing, the new record would be appended and index 0 would still be the
        // previous tolerance's result.
        flattener.clear();
        flattener.flatten(circle.get(), tolerance);
        const int count = flattener.getPaths()[0].count;
        EXPECT_GT(count, previous);
        previous = count;
    }
    // The precision multiplies the tolerance.
    flattener.clear();
    flattener.setFlattenPercision(4.0f);
    flattener.flatten(circle.get(), 1.0f / 16);
    FlattenShape reference;
    reference.flatten(circle.get(), 1.0f);
    EXPECT_EQ(flattener.getPaths()[0].count, reference.getPaths()[0].count);
}

TEST(FlattenShapeTest, OpenPolylineIsStoredWithPositiveArea) {
    Shape shape;
    shape.lineStrip({{0, 0}, {10, 0}, {10, 10}});
    FlattenShape flattener;
    flattener.flatten(&shape, 1.0f);
    ASSERT_EQ(flattener.getPaths().size(), 1u);
    const PathCache& record = flattener.getPaths()[0];
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(record.closed, 0);
    EXPECT_EQ(record.winding, 1);
    // As drawn, the contour has area -50 when its ends are joined, so it is stored in reverse. The
    // area rule applies to open contours too, which means that the first stored point can be the
    // last one drawn.
    expectPoints(recordPoints(flattener, record), {{10, 10}, {10, 0}, {0, 0}});
    for (const PathFlattenPoint& p : flattener.getPoints()) EXPECT_EQ(p.flags, PathFlattenPoint::PointCorner);
}

TEST(FlattenShapeTest, ClosedContoursNeverRepeatTheirStart) {
    Shape shape;
    // Four corners come from three segments because the closed flag stands in for the last side.
    // The strip below has four points, but its last equals its first and is dropped, leaving three
    // and setting closed to 1 although the path itself was open.
    shape.rect(0, 0, 10, 10);                                // three segments and the closed flag
    shape.lineStrip({{20, 0}, {30, 0}, {30, 10}, {20, 0}});  // an explicit return, left open
    FlattenShape flattener;
    flattener.flatten(&shape, 1.0f);
    ASSERT_EQ(flattener.getPaths().size(), 2u);
    for (const PathCache& record : flattener.getPaths()) {
        EXPECT_EQ(record.closed, 1);
        EXPECT_GT(flattener.polyArea(record.first, record.count), 0.0f);
    }
    EXPECT_EQ(flattener.getPaths()[0].count, 4);
    EXPECT_EQ(flattener.getPaths()[1].count, 3);
    EXPECT_EQ(flattener.getPaths()[1].first, 4);
}

TEST(FlattenShapeTest, HolesRunWithNegativeArea) {
    Shape shape;
    shape.rect(0, 0, 10, 10);
    shape.rect(2, 2, 4, 4);
    // The hole is drawn in the same direction as the outer rectangle, so its negative area can
    // only come from the flattener reversing it.
    shape.setPathDirection(Path2DirectionHole, 1);
    shape.moveTo(20, 20);  // a third contour of another winding value is left as drawn
    shape.lineTo(20, 30);
    shape.lineTo(30, 30);
    shape.setPathDirection(static_cast<Path2Direction>(3), 2);
    FlattenShape flattener;
    flattener.flatten(&shape, 1.0f);
    ASSERT_EQ(flattener.getPaths().size(), 3u);
    const std::vector<PathCache>& paths = flattener.getPaths();
    EXPECT_EQ(paths[1].winding, 2);
    EXPECT_GT(flattener.polyArea(paths[0].first, paths[0].count), 0.0f);
    EXPECT_LT(flattener.polyArea(paths[1].first, paths[1].count), 0.0f);
    // The order drawn has area +50, which the hole rule would have reversed. A winding value other
    // than the two known ones must leave it alone.
    expectPoints(recordPoints(flattener, paths[2]), {{20, 20}, {20, 30}, {30, 30}});
}

TEST(FlattenShapeTest, CoincidentPointsMergeWithinAContourOnly) {
    Shape shape;
    shape.moveTo(0, 0);
    shape.lineTo(5, 0);
    shape.moveTo(5, 0);  // starts where the previous contour ended
    shape.lineTo(5, 0);  // zero length: adds nothing
    shape.lineTo(5, 5);
    // The literal rounds to 5 in float, so this is another zero-length step and adds no point.
    shape.lineTo(5, 5.0000001f);
    FlattenShape flattener;
    flattener.flatten(&shape, 1.0f);
    ASSERT_EQ(flattener.getPaths().size(), 2u);
    EXPECT_EQ(flattener.getPaths()[0].count, 2);  // two points: no winding enforcement
    expectPoints(recordPoints(flattener, flattener.getPaths()[0]), {{0, 0}, {5, 0}});
    // The shared position (5, 0) is stored twice, once per contour. Merging across the boundary
    // would let two records claim the same point and shift this index to 1.
    EXPECT_EQ(flattener.getPaths()[1].first, 2);
    expectPoints(recordPoints(flattener, flattener.getPaths()[1]), {{5, 0}, {5, 5}});
}

TEST(FlattenShapeTest, FlatCubicAddsOnlyItsEnd) {
    Shape shape;
    shape.moveTo(0, 0);
    // The handles lie on the chord, so the curve is flat at once and is not split: only the start
    // and (3, 0) remain.
    shape.bezierTo(1, 0, 2, 0, 3, 0);
    shape.moveTo(9, 9);  // a contour without segments gets no record
    FlattenShape flattener;
    flattener.flatten(&shape, 1.0f);
    ASSERT_EQ(flattener.getPaths().size(), 1u);
    expectPoints(recordPoints(flattener, flattener.getPaths()[0]), {{0, 0}, {3, 0}});
}

TEST(FlattenShapeTest, DegenerateAndNonFiniteInputStaysBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Shape shape;
    shape.moveTo(1, 1);
    shape.lineTo(1, 1);
    shape.lineTo(1, 1);
    shape.moveTo(0, 0);
    // A flatness test on NaN coordinates compares false, so the depth limit alone ends the
    // subdivision.
    shape.bezierTo(nan, 0, 2, nan, 3, 3);
    FlattenShape flattener;
    flattener.flatten(&shape, 1.0f);
    // A null shape adds no record, as the count of two below confirms.
    flattener.flatten(nullptr, 1.0f);
    ASSERT_EQ(flattener.getPaths().size(), 2u);
    EXPECT_EQ(flattener.getPaths()[0].count, 1);  // every point merged into the first
    // A single point is trivially equal to its own start, yet it must not be reported as a closed
    // contour.
    EXPECT_EQ(flattener.getPaths()[0].closed, 0);
    // A curve never flat loses its deepest pieces: at most 2^11 points and no endless descent.
    EXPECT_LE(flattener.getPaths()[1].count, 1 + 2048);
}

TEST(FlattenShapeTest, FlattenAppendsAndClearEmpties) {
    std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 1, 1));
    FlattenShape flattener;
    flattener.setFlattenPercision(3.0f);
    flattener.flatten(shape.get(), 1.0f);
    flattener.flatten(shape.get(), 1.0f);
    ASSERT_EQ(flattener.getPaths().size(), 2u);
    // The second record starts after the first rectangle's four points, which are still in the
    // array.
    EXPECT_EQ(flattener.getPaths()[1].first, 4);
    EXPECT_EQ(flattener.getPoints().size(), 8u);
    flattener.clear();
    EXPECT_TRUE(flattener.getPaths().empty());
    EXPECT_TRUE(flattener.getPoints().empty());
    // Clearing drops the results but not the setting, so a reused flattener keeps its precision.
    EXPECT_EQ(flattener.getFlattenPercision(), 3.0f);
}

TEST(FlattenShapeTest, PointAndRecordDefaults) {
    const PathFlattenPoint p(1, 2, PathFlattenPoint::PointLeft | PathFlattenPoint::PointBevel);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    // Checked as a plain number, so renumbering the flag bits breaks this test even where the
    // names are used consistently.
    EXPECT_EQ(p.flags, 6);
    EXPECT_EQ(p.dmx, 0.0f);
    PathFlattenPoint copy;
    copy = p;
    EXPECT_EQ(copy.flags, 6);
    // Only the first index is supplied. Winding starts at 1, the value whose runs are stored with
    // positive area, and the count starts at 0.
    const PathCache record(7);
    EXPECT_EQ(record.first, 7);
    EXPECT_EQ(record.count, 0);
    EXPECT_EQ(record.winding, 1);
    EXPECT_EQ(record.closed, 0);
    EXPECT_EQ(record.convex, 0);
}
