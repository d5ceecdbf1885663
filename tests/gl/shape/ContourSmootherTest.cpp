/*
 * Checks how runs of points become chains of cubics, mostly through Path::smoothLineStrip and in
 * places through the static ContourSmoother functions it is compared with. A fitted run is a flat
 * point list holding one start point and then three points per cubic, and the tests index it that
 * way. smoothLineStrip returns a raw pointer, so results are put in a unique_ptr, and null is the
 * expected answer for an empty run alone. The error argument is a squared distance, so distance
 * limits here use its square root.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gl/shape/Bezier.h"
#include "gl/shape/ContourSmoother.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"
#include "support/CubicDistance.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// Compares each component separately. A tolerance of 0 demands equal values, and a NaN in either
// component fails.
void expectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Angles are computed in double and narrowed at the end. The loop stops one step short of a full
// turn, so the first point is not repeated and closing the circle is left to the closed flag.
std::vector<Vec2> circlePoints(int count, float radius) {
    std::vector<Vec2> points;
    for (int i = 0; i < count; ++i) {
        const double a = 2.0 * M_PI * i / count;
        points.emplace_back(static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)));
    }
    return points;
}

// The chain is continuous: every cubic starts where the previous one ended.
void expectChained(const Path& path) {
    const std::vector<Line*> segments = path.getSegments();
    // Starting at 1 lets a chain of zero or one segment pass without reading a previous segment.
    for (size_t i = 1; i < segments.size(); ++i) {
        expectNear(segments[i]->startPoint(), segments[i - 1]->lastPoint(), 0.0f);
    }
}

}  // namespace

TEST(ContourSmootherTest, CircleOfTwoHundredPointsFitsWithinTheErrorInFewCubics) {
    const std::vector<Vec2> points = circlePoints(200, 100.0f);
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        std::unique_ptr<Path> path(Path::smoothLineStrip(points, closed, 4.0f));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->isClosed(), closed);
        const size_t cubics = path->getNumOfSegments();
        EXPECT_GE(cubics, 2u);
        EXPECT_LE(cubics, 20u);  // far fewer than 200
        for (Line* segment : path->getSegments()) EXPECT_TRUE(segment->isBezier());
        expectChained(*path);
        // The error is compared with squared distances: 4 means a distance of 2.
        for (const Vec2& p : points) {
            ASSERT_LE(kytest::distanceToCubics(*path, p), 2.0) << "point " << p.x << ", " << p.y;
        }
    }
}

TEST(ContourSmootherTest, CollinearEvenPointsFallBackToThirdHandles) {
    // One interior point at parameter 0.5 weights both handles equally (0.375 each), and the end
    // tangents are opposite, so the point cannot determine two separate handle lengths. The
    // expected handles are thirds of the chord from 0 to 2: 2/3 and 4/3.
    std::unique_ptr<Path> path(Path::smoothLineStrip({{0, 0}, {1, 0}, {2, 0}}, false, 1.0f));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->getNumOfSegments(), 1u);
    const std::vector<Vec2>& c = path->getSegments()[0]->getPoints();
    expectNear(c[0], {0, 0});
    expectNear(c[1], {0.6666667f, 0});
    expectNear(c[2], {1.3333333f, 0});
    expectNear(c[3], {2, 0});
}

TEST(ContourSmootherTest, TwoPointsGiveTheStraightCubic) {
    // With no interior points the handles lie at thirds of the chord: (3, 6) / 3 = (1, 2), then
    // (2, 4).
    std::unique_ptr<Path> path(Path::smoothLineStrip({{0, 0}, {3, 6}}, false, 1.0f));
    ASSERT_EQ(path->getNumOfSegments(), 1u);
    const std::vector<Vec2>& c = path->getSegments()[0]->getPoints();
    expectNear(c[0], {0, 0});
    expectNear(c[1], {1, 2});
    expectNear(c[2], {2, 4});
    expectNear(c[3], {3, 6});
}

TEST(ContourSmootherTest, EmptyAndDegenerateRuns) {
    EXPECT_EQ(Path::smoothLineStrip({}, false, 1.0f), nullptr);
    EXPECT_EQ(Path::smoothLineStrip({}, true, 1.0f), nullptr);
    for (bool closed : {false, true}) {
        // The middle y is one float step above 1, so the points are not all bitwise equal, yet
        // they must still merge. What remains is a path with no segments that keeps its closed
        // flag, not null.
        std::unique_ptr<Path> same(Path::smoothLineStrip({{1, 1}, {1, 1.0000001f}, {1, 1}}, closed, 1.0f));
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(same->getNumOfSegments(), 0u);
        EXPECT_EQ(same->isClosed(), closed);
    }
}

TEST(ContourSmootherTest, ConsecutiveDuplicatesAreDropped) {
    // The repeated point is at the start, where the difference of the first two points would give
    // a zero tangent. Dropping it must leave exactly the cubic of the two-point run, hence the
    // zero tolerance below.
    std::unique_ptr<Path> a(Path::smoothLineStrip({{0, 0}, {0, 0}, {5, 0}}, false, 1.0f));
    std::unique_ptr<Path> b(Path::smoothLineStrip({{0, 0}, {5, 0}}, false, 1.0f));
    ASSERT_EQ(a->getNumOfSegments(), 1u);
    ASSERT_EQ(b->getNumOfSegments(), 1u);
    const std::vector<Vec2>& ca = a->getSegments()[0]->getPoints();
    const std::vector<Vec2>& cb = b->getSegments()[0]->getPoints();
    for (int i = 0; i < 4; ++i) expectNear(ca[i], cb[i], 0.0f);
}

TEST(ContourSmootherTest, ClosedRunStartsAtItsLastPointAndReturnsThere) {
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The run fitted for a closed square, with the tangent through the seam at both ends.
    const std::vector<Vec2> wrapped = {{0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The seam point is (0, 10), its successor (0, 0) and its predecessor (10, 10), so the tangent
    // is (-10, -10). The end of the run gets the negated vector because an end tangent points back
    // into the run.
    const Vec2 seam = wrapped[1] - wrapped[3];
    // The list must be seeded with the start point, since the fit appends only the three further
    // points of each cubic.
    std::vector<Vec2> output{wrapped[0]};
    ContourSmoother::fitCubic(wrapped, output, 0, 4, seam, seam.negate(), 1.0f);
    // Two cubics make 1 + 2 * 3 = 7 points, and (7 - 1) / 3 gives 2 again.
    const size_t fitted = (output.size() - 1) / 3;
    ASSERT_GE(fitted, 2u);

    std::unique_ptr<Path> path(Path::smoothLineStrip(square, true, 1.0f));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isClosed());
    expectNear(path->getFirstPoint(), {0, 10}, 0.0f);
    ASSERT_EQ(path->getNumOfSegments(), fitted);
    expectNear(path->getSegments()[0]->startPoint(), {0, 10}, 0.0f);
    expectNear(path->getSegments().back()->lastPoint(), {0, 10}, 0.0f);
    for (size_t i = 0; i < fitted; ++i) {
        const std::vector<Vec2>& c = path->getSegments()[i]->getPoints();
        // Points 1 to 3 of cubic i sit at output[1 + 3 * i] onwards, so cubic 1 uses entries 4, 5
        // and 6. Its point 0 is the end of the cubic before.
        for (int k = 0; k < 3; ++k) expectNear(c[k + 1], output[1 + 3 * i + k], 0.0f);
    }
    expectChained(*path);
    // Smooth across the seam: the first and last handles point in opposite directions.
    const Vec2 out = path->getSegments()[0]->getPoints()[1] - Vec2(0, 10);
    const Vec2 in = path->getSegments().back()->getPoints()[2] - Vec2(0, 10);
    // A cross product near zero makes the handles parallel, and the negative dot product then
    // makes them opposite rather than equal in direction.
    EXPECT_NEAR(out.cross(in), 0.0f, 1e-3f);
    EXPECT_LT(out.dot(in), 0.0f);
    for (const Vec2& p : square) EXPECT_LE(kytest::distanceToCubics(*path, p), 1.0);

    // A run that already repeats its first point at the end fits the same way.
    std::unique_ptr<Path> repeated(Path::smoothLineStrip({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true, 1.0f));
    EXPECT_EQ(repeated->getNumOfSegments(), fitted);
}

TEST(ContourSmootherTest, LogsTheSavingRatio) {
    const std::string log = kytest::captureLog([] {
        std::unique_ptr<Path> path(Path::smoothLineStrip({{0, 0}, {1, 0}, {2, 0}}, false, 1.0f));
    });
    // Three points in, four out: (3 - 4) / 3.
    EXPECT_NE(log.find("smoothLineStrip"), std::string::npos) << log;
    EXPECT_NE(log.find("-0.333333"), std::string::npos) << log;
}

TEST(ContourSmootherTest, ZeroCentreTangentPointsAlongX) {
    // A spike whose two neighbours coincide: the tangent at its tip is zero and the handles there
    // lie along x.
    const std::vector<Vec2> points = {{-10, 0}, {0, 0}, {5, 5}, {0, 0}, {10, 0}};
    std::vector<Vec2> output{points[0]};
    // The middle tangent at index 2 is (0, 0) - (0, 0), the case under test. The end tangent is
    // points[3] - points[4] = (-10, 0), again pointing back into the run, and the small error
    // makes the fit split at the tip.
    ContourSmoother::fitCubic(points, output, 0, 4, points[1] - points[0], points[3] - points[4], 0.01f);
    bool sawTip = false;
    // Joints lie at every third entry. The bound i + 1 < size leaves out the final point, which
    // has no outgoing handle to read.
    for (size_t i = 3; i + 1 < output.size(); i += 3) {
        for (const Vec2& v : output) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        if (output[i] == Vec2(5, 5)) {
            sawTip = true;
            EXPECT_FLOAT_EQ(output[i - 1].y, 5.0f);
            EXPECT_FLOAT_EQ(output[i + 1].y, 5.0f);
        }
    }
    // Without this the test would pass unnoticed if no joint fell on the tip.
    EXPECT_TRUE(sawTip);
}

TEST(ContourSmootherTest, ChordLengthParameters) {
    const std::vector<Vec2> points = {{9, 9}, {0, 0}, {3, 4}, {3, 10}, {9, 9}};
    std::vector<float> u;
    // Only indices 1 to 3 take part, so the (9, 9) points on both sides must not count. The steps
    // are 5 and 6 long, 11 in total, which puts the middle point at 5 / 11.
    ContourSmoother::chordLengthParameterize(points, u, 1, 3);
    ASSERT_EQ(u.size(), 3u);
    EXPECT_FLOAT_EQ(u[0], 0.0f);
    EXPECT_FLOAT_EQ(u[1], 5.0f / 11.0f);
    EXPECT_FLOAT_EQ(u[2], 1.0f);
}

TEST(ContourSmootherTest, EvaluateAndNewtonStep) {
    const ContourSmoother::Piece piece = {Vec2(0, 0), Vec2(1, 2), Vec2(3, 2), Vec2(4, 0)};
    // Bernstein form at t = 0.25.
    const float t = 0.25f;
    const float s = 1 - t;
    // The term of piece[0] is left out because that point is the origin. The weights 0.421875,
    // 0.140625 and 0.015625 give (0.90625, 1.125).
    const Vec2 expected = piece[1] * (3 * s * s * t) + piece[2] * (3 * s * t * t) + piece[3] * (t * t * t);
    expectNear(ContourSmoother::evaluate(3, piece.data(), t), expected);
    expectNear(ContourSmoother::evaluate(1, std::vector<Vec2>{{0, 0}, {2, 4}}, 0.5f), {1, 2});
    expectNear(ContourSmoother::evaluate(3, std::vector<Vec2>{{0, 0}}, 0.5f), {0, 0});  // too few points

    // On a uniformly parameterised straight cubic the nearest parameter is found in one step.
    const ContourSmoother::Piece line = {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0), Vec2(3, 0)};
    // At 0.4 the curve is at x = 1.2 with derivative 3, so the step is (1.2 - 1.5) * 3 / 9 = -0.1
    // and the result 0.4 + 0.1. The point's y offset is perpendicular to the line and adds
    // nothing.
    EXPECT_NEAR(ContourSmoother::findRoot(line, {1.5f, 1.0f}, 0.4f), 0.5f, 1e-6f);
    // A vanishing denominator keeps the parameter.
    const ContourSmoother::Piece point = {Vec2(1, 1), Vec2(1, 1), Vec2(1, 1), Vec2(1, 1)};
    // All derivatives of a curve collapsed to a point are zero, so a Newton step would be 0 / 0.
    // The parameter must come back unchanged, not as NaN.
    EXPECT_EQ(ContourSmoother::findRoot(point, {1, 1}, 0.3f), 0.3f);
}

TEST(ContourSmootherTest, LongJaggedRunAndNonFinitePointsStayBounded) {
    // A zigzag with a tiny error splits down to single steps: 20000 points must neither recurse
    // the stack away nor loop.
    std::vector<Vec2> zigzag;
    for (int i = 0; i < 20000; ++i) zigzag.emplace_back(static_cast<float>(i), (i % 2) ? 1.0f : -1.0f);
    std::unique_ptr<Path> path(Path::smoothLineStrip(zigzag, false, 1e-6f));
    ASSERT_NE(path, nullptr);
    EXPECT_GT(path->getNumOfSegments(), 1000u);
    expectChained(*path);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a loop or split that waits for one to succeed might not
    // end. Only termination and a non-null path are required, not particular coordinates.
    std::unique_ptr<Path> broken(Path::smoothLineStrip({{0, 0}, {nan, 1}, {2, nan}, {3, 3}, {4, 0}}, false, 1.0f));
    ASSERT_NE(broken, nullptr);
}
