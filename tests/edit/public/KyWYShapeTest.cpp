/*
 * Tests the building and transforming of vector paths. A segment path stores points together with
 * in and out tangents relative to them, and a shape holds a list of such paths, with pen calls
 * going to the last one. Most expected numbers follow from small hand-made coordinates, and curved
 * outlines are checked against the usual cubic approximation of a quarter circle.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "edit/public/KyWYShape.h"

using KyEdit::KyWYAffine;
using KyEdit::KyWYSegmentPath;
using KyEdit::KyWYShape;
using KyEdit::KyWYVec2;

namespace {

void expectVec(const KyWYVec2& v, float x, float y, float tolerance = 1e-6f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
}

TEST(KyWYSegmentPathTest, PenCallsOnAnEmptyPathAreIgnored) {
    KyWYSegmentPath path;
    path.lineTo(1, 1);
    path.bezierTo(1, 1, 2, 2);
    path.bezierTo(1, 1, 2, 2, 3, 3);
    EXPECT_TRUE(path.empty());
    // Index 0 does not exist in an empty path, yet the queries must answer with false and a zero
    // point.
    EXPECT_FALSE(path.isBezierCurve(0));
    expectVec(path.controlPoint1(0), 0, 0);
}

TEST(KyWYSegmentPathTest, MoveToRestartsAnOpenPath) {
    KyWYSegmentPath path;
    path.moveTo(0, 0);
    path.lineTo(1, 0);
    path.closePath(true);
    path.moveTo(5, 5);
    EXPECT_EQ(path.size(), 1u);
    // The path was closed before, so moveTo must drop the closed state along with the old points.
    EXPECT_FALSE(path.isClosed());
    expectVec(path.points()[0], 5, 5);
}

// The quadratic through (1, 1) to (2, 0) from (0, 0) as its cubic: control points two thirds of
// the way from each end towards the quadratic's control point.
TEST(KyWYSegmentPathTest, QuadraticIsStoredAsItsCubicTangents) {
    KyWYSegmentPath path;
    path.moveTo(0, 0);
    path.bezierTo(1, 1, 2, 0);
    ASSERT_EQ(path.size(), 2u);
    expectVec(path.outTangents()[0], 0.6666667f, 0.6666667f);
    // Relative to the end point (2, 0): two thirds of (1, 1) - (2, 0) is (-0.667, 0.667).
    // controlPoint2 adds the end point back, which gives (1.333, 0.667).
    expectVec(path.inTangents()[1], -0.6666667f, 0.6666667f);
    expectVec(path.inTangents()[0], 0, 0);
    expectVec(path.outTangents()[1], 0, 0);
    EXPECT_TRUE(path.isBezierCurve(0));
    // Point 1 is the last of an open path, so no curve starts there.
    EXPECT_FALSE(path.isBezierCurve(1));
    expectVec(path.controlPoint1(0), 2.0f / 3.0f, 2.0f / 3.0f);
    expectVec(path.controlPoint2(0), 4.0f / 3.0f, 2.0f / 3.0f);
}

TEST(KyWYSegmentPathTest, CubicTangentsAreRelative) {
    KyWYSegmentPath path;
    path.moveTo(1, 1);
    path.bezierTo(2, 3, 4, 5, 6, 7);
    path.lineTo(8, 8);
    // The first control point is stored relative to the start, (2, 3) - (1, 1) = (1, 2), and the
    // second relative to the end, (4, 5) - (6, 7) = (-2, -2).
    expectVec(path.outTangents()[0], 1, 2);
    expectVec(path.inTangents()[1], -2, -2);
    EXPECT_TRUE(path.isBezierCurve(0));
    EXPECT_FALSE(path.isBezierCurve(1));
    EXPECT_FALSE(path.isBezierCurve(2));
}

// Tangents are offsets from their point, so they rotate, scale and shear with the path but never
// take part in a translation.
struct TransformCase {
    const char* name;
    void (*apply)(KyWYSegmentPath&);
    KyWYVec2 point;       // (1, 0) afterwards
    KyWYVec2 outTangent;  // (1, 1) afterwards
};

TEST(KyWYSegmentPathTest, TransformsMovePointsAndTangents) {
    const TransformCase cases[] = {
        {"rotate 90", [](KyWYSegmentPath& p) { p.rotate(90); }, {0, 1}, {-1, 1}},
        {"translate", [](KyWYSegmentPath& p) { p.translate(3, 4); }, {4, 4}, {1, 1}},
        {"scale", [](KyWYSegmentPath& p) { p.scale(2, 3); }, {2, 0}, {2, 3}},
        {"affine",
         [](KyWYSegmentPath& p) {
             // With x' = x + y + 10 and y' = y, the point (1, 0) goes to (11, 0). The tangent (1,
             // 1) leaves out the 10 and becomes (2, 1).
             p.applyTransform(KyWYAffine{1, 0, 1, 1, 10, 0});
         },
         {11, 0},
         {2, 1}},
    };
    for (const TransformCase& c : cases) {
        KyWYSegmentPath path;
        path.moveTo(1, 0);
        path.bezierTo(2, 1, 3, 0, 3, 0);  // out tangent (1, 1); the in tangent at (3, 0) is zero
        c.apply(path);
        SCOPED_TRACE(c.name);
        expectVec(path.points()[0], c.point.x, c.point.y, 1e-5f);
        expectVec(path.outTangents()[0], c.outTangent.x, c.outTangent.y, 1e-5f);
        // A zero tangent stays exactly zero.
        EXPECT_EQ(path.inTangents()[1].x, 0.0f);
        EXPECT_EQ(path.inTangents()[1].y, 0.0f);
    }
}

TEST(KyWYShapeTest, PenCallsWithoutMoveToDoNothing) {
    KyWYShape shape;
    shape.lineTo(1, 1);
    shape.bezierTo(1, 1, 2, 2);
    shape.closePath();
    EXPECT_TRUE(shape.segments().empty());
    shape.moveTo(0, 0);
    // A sub-path of a single point cannot be closed; the same call works below once lineTo has
    // added a second point.
    shape.closePath();
    ASSERT_EQ(shape.segments().size(), 1u);
    EXPECT_FALSE(shape.segments()[0]->isClosed());
    shape.lineTo(1, 0);
    shape.closePath();
    EXPECT_TRUE(shape.segments()[0]->isClosed());
}

TEST(KyWYShapeTest, RectIsFourPointsClosed) {
    KyWYShape shape;
    shape.rect(1, 2, 10, 20);
    ASSERT_EQ(shape.segments().size(), 1u);
    const KyWYSegmentPath& p = *shape.segments()[0];
    ASSERT_EQ(p.size(), 4u);
    EXPECT_TRUE(p.isClosed());
    // The corners run down the y axis first: (x, y), (x, y + h), (x + w, y + h), (x + w, y).
    // Closing the path supplies the last edge, so the first corner is not repeated.
    expectVec(p.points()[0], 1, 2);
    expectVec(p.points()[1], 1, 22);
    expectVec(p.points()[2], 11, 22);
    expectVec(p.points()[3], 11, 2);
}

TEST(KyWYShapeTest, EllipseControlDistanceIsTheCircleConstant) {
    // About 0.5522848, the control point distance, as a share of the radius, with which a cubic
    // approximates a quarter circle.
    const double k = 4.0 * (std::sqrt(2.0) - 1.0) / 3.0;
    KyWYShape shape;
    shape.ellipse(5, 5, 2, 3);
    shape.circle(0, 0, 1);
    ASSERT_EQ(shape.segments().size(), 2u);
    const KyWYSegmentPath& e = *shape.segments()[0];
    // Four arcs need five points, as the last one repeats the first at (cx - rx, cy) = (3, 5) and
    // carries the in tangent of the closing arc.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_TRUE(e.isClosed());
    expectVec(e.points()[0], 3, 5);
    expectVec(e.points()[4], 3, 5);
    // Each tangent is divided by the radius along its own axis, 3 for y and 2 for x, so both must
    // give the same constant.
    EXPECT_NEAR(e.outTangents()[0].y / 3.0, k, 1e-6);
    EXPECT_NEAR(-e.inTangents()[1].x / 2.0, k, 1e-6);
    const KyWYSegmentPath& c = *shape.segments()[1];
    for (size_t i = 0; i < 4; ++i) {
        const KyWYVec2 out = c.outTangents()[i];
        const KyWYVec2 in = c.inTangents()[i + 1];
        EXPECT_NEAR(std::hypot(out.x, out.y), k, 1e-6) << i;
        EXPECT_NEAR(std::hypot(in.x, in.y), k, 1e-6) << i;
    }
}

TEST(KyWYShapeTest, RoundRectRadii) {
    struct Case {
        float w, h, r;
        size_t points;
        KyWYVec2 first;
        KyWYVec2 firstOut;
    };
    const float q = 0.44771522f;  // 1 - 0.5522848
    // A rounded outline has two points for each corner, eight in all, and begins with the arc at
    // the first corner. For radius 2 the out tangent at (2, 0) points back towards the corner by 2
    // * 0.5522848, which is written as 2 * q - 2 = -1.1046.
    const Case cases[] = {
        {10, 20, 0.05f, 4, {0, 0}, {0, 0}},         // below 0.1: the plain rectangle
        {10, 20, 2, 8, {2, 0}, {2 * q - 2, 0}},     // starts at x + rx
        {10, 20, 8, 8, {5, 0}, {5 * q - 5, 0}},     // cut to half the width
        {-10, 20, 2, 8, {-2, 0}, {-2 * q + 2, 0}},  // negative width mirrors
    };
    for (const Case& c : cases) {
        KyWYShape shape;
        shape.roundRect(0, 0, c.w, c.h, c.r);
        const KyWYSegmentPath& p = *shape.segments()[0];
        EXPECT_EQ(p.size(), c.points) << c.r;
        EXPECT_TRUE(p.isClosed());
        expectVec(p.points()[0], c.first.x, c.first.y);
        expectVec(p.outTangents()[0], c.firstOut.x, c.firstOut.y, 1e-5f);
    }
}

TEST(KyWYShapeTest, CopiesAreDeepAndKeepACurrentSubPath) {
    KyWYShape shape;
    shape.moveTo(0, 0);
    shape.lineTo(1, 0);
    KyWYShape copy(shape);
    copy.lineTo(2, 0);  // extends the copy's own last sub-path
    EXPECT_EQ(shape.segments()[0]->size(), 2u);
    EXPECT_EQ(copy.segments()[0]->size(), 3u);
    EXPECT_NE(copy.segments()[0], shape.segments()[0]);
    KyWYShape assigned;
    assigned = shape;
    assigned = *&assigned;  // the self-assignment under test, written so the compiler takes it as meant
    EXPECT_EQ(assigned.segments().size(), 1u);
    KyWYShape none;
    KyWYShape noneCopy(none);
    // A copy of an empty shape has no current sub-path either, so its pen calls must be ignored.
    noneCopy.lineTo(1, 1);
    EXPECT_TRUE(noneCopy.segments().empty());
    shape.clear();
    // After clear the pen must not reach the old sub-path, so lineTo does nothing until the next
    // moveTo.
    shape.lineTo(5, 5);
    EXPECT_TRUE(shape.segments().empty());
}

TEST(KyWYShapeTest, TransformsApplyToEverySubPath) {
    KyWYShape shape;
    shape.moveTo(1, 0);
    shape.moveTo(0, 1);
    shape.rotate(90);
    expectVec(shape.segments()[0]->points()[0], 0, 1);
    expectVec(shape.segments()[1]->points()[0], -1, 0);
    shape.translate(1, 1);
    shape.scale(2, 2);
    // The calls add up in order: (1, 0) rotates to (0, 1), moves to (1, 2) and scales to (2, 4).
    // Scaling before moving would give (1, 3).
    expectVec(shape.segments()[0]->points()[0], 2, 4);
    // A default KyWYAffine is the identity, so the second point stays where the steps before left
    // it: (0, 1), (-1, 0), (0, 1), (0, 2).
    shape.applyTransform(KyWYAffine{});
    expectVec(shape.segments()[1]->points()[0], 0, 2);
}

}  // namespace
