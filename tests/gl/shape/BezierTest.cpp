/*
 * Checks the Bezier class against values worked out by hand and against slow reference
 * computations in double that share no code with it. The helpers evaluate a cubic directly,
 * measure it as a fine polyline and, near the end, find crossings between two such polylines.
 * Intersection results arrive as Vec2 pairs that hold a parameter on each curve, not a position,
 * so the tests feed them back through get() to compare points. Curves handed out as raw pointers
 * belong to the test, which wraps them in unique_ptr or deletes them. Later tests feed coincident
 * points, NaN and control point lists of the wrong size, where the main demand is a defined answer
 * or simply that the call returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "gl/shape/Bezier.h"
#include "gl/shape/BezierUtil.h"

using namespace Orrin::Core;

namespace {

// The tolerance is absolute and applies to each coordinate alone. Passing 0.0f demands equal
// values, which several tests use where a point must be carried over without rounding.
void expectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

struct Point2d {
    double x, y;
};

// The cubic evaluated in double, independent of the class under test.
Point2d cubicAt(const Vec2 p[4], double t) {
    // Weights each control point by its Bernstein polynomial. The weights sum to 1; at t = 0.5
    // they are 1/8, 3/8, 3/8 and 1/8.
    const double mt = 1.0 - t;
    const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// Adds up the chords between 200001 samples. Chords cannot be longer than the arc they span, so
// the sum approaches the true length from below. The parameter is computed from i each time, which
// makes the last sample land exactly on t = 1.
double densePolylineLength(const Vec2 p[4]) {
    const int steps = 200000;
    double sum = 0.0;
    Point2d prev = cubicAt(p, 0.0);
    for (int i = 1; i <= steps; ++i) {
        const Point2d cur = cubicAt(p, double(i) / steps);
        sum += std::hypot(cur.x - prev.x, cur.y - prev.y);
        prev = cur;
    }
    return sum;
}

std::unique_ptr<Bezier> cubic(const Vec2 p[4]) { return std::make_unique<Bezier>(p[0], p[1], p[2], p[3]); }

const float kNan = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(BezierTest, QuadraticValuesBoxAndExtrema) {
    Bezier q(Vec2(0, 0), Vec2(1, 2), Vec2(2, 0));
    EXPECT_FALSE(q.isDirty());
    EXPECT_TRUE(q.isBezier());
    EXPECT_EQ(q.getOrder(), 2u);
    // By hand: 0.25 (0, 0) + 0.5 (1, 2) + 0.25 (2, 0) = (1, 1). The derivative there is the mean
    // of 2 (1, 2) and 2 (1, -2), which is (2, 0).
    expectNear(q.get(0.5f), Vec2(1, 1));
    expectNear(q.derivative(0.5f), Vec2(2, 0));
    const Rect box = q.getBbox();
    EXPECT_NEAR(box.getLeft(), 0.0f, 1e-6f);
    EXPECT_NEAR(box.getTop(), 0.0f, 1e-6f);
    EXPECT_NEAR(box.getSize().x, 2.0f, 1e-6f);
    // The height is 1 although the middle control point lies at y = 2: the box must fit the curve,
    // not its control points.
    EXPECT_NEAR(box.getSize().y, 1.0f, 1e-6f);
    std::vector<float> perAxis[2];
    q.extrema(perAxis, nullptr);
    // x grows at a constant rate, so it has no extremum, while y turns once at the middle.
    EXPECT_TRUE(perAxis[0].empty());
    ASSERT_EQ(perAxis[1].size(), 1u);
    EXPECT_FLOAT_EQ(perAxis[1][0], 0.5f);
    ASSERT_EQ(q.getDerivativePoints().size(), 2u);
    EXPECT_EQ(q.getDerivativePoints()[0].size(), 2u);
    EXPECT_EQ(q.getDerivativePoints()[1].size(), 1u);
}

TEST(BezierTest, CombinedExtremaOfBothAxesAscendWithoutRepeats) {
    Bezier c(Vec2(0, 0), Vec2(100, 80), Vec2(-20, 90), Vec2(60, 10));
    std::vector<float> perAxis[2];
    // The leftover 42 shows whether extrema() replaces the contents of the combined list; if it
    // only appended, the comparison below would fail.
    std::vector<float> all{42.0f};
    c.extrema(perAxis, &all);
    std::vector<float> expected(perAxis[0]);
    expected.insert(expected.end(), perAxis[1].begin(), perAxis[1].end());
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_FALSE(perAxis[0].empty());
    EXPECT_FALSE(perAxis[1].empty());
    EXPECT_EQ(all, expected);
    // Each one is where the first or the second derivative of its axis vanishes.
    const std::vector<Vec2>& second = c.getDerivativePoints()[1];
    for (int axis = 0; axis < 2; ++axis) {
        for (float t : perAxis[axis]) {
            const Vec2 d1 = c.derivative(t);
            // The second derivative of a cubic is linear in t, so interpolating between its two
            // points evaluates it.
            const Vec2 d2 = second[0] * (1.0f - t) + second[1] * t;
            const float v1 = axis == 0 ? d1.x : d1.y;
            const float v2 = axis == 0 ? d2.x : d2.y;
            EXPECT_TRUE(std::fabs(v1) < 1e-3f || std::fabs(v2) < 1e-3f) << axis << " " << t;
        }
    }
}

TEST(BezierTest, EndPointsAreExact) {
    Bezier c(Vec2(0.1f, 0.2f), Vec2(7, 9), Vec2(-3, 4), Vec2(5.3f, -1.7f));
    // Compared without tolerance: the ends must be the given floats themselves, and 0.1f or -1.7f
    // would show a rounding error.
    EXPECT_EQ(c.get(0.0f).x, 0.1f);
    EXPECT_EQ(c.get(1.0f).y, -1.7f);
    EXPECT_EQ(c.getDerivativePoints().size(), 3u);
}

TEST(BezierTest, BoxHoldsEveryPointAndTouchesTheCurve) {
    const Vec2 curves[][4] = {
        {{0, 0}, {10, 30}, {30, -20}, {40, 5}},
        {{-5, -50}, {-20, -90}, {30, -70}, {10, -60}},  // wholly at negative y
        {{0, 0}, {100, 0}, {0, 100}, {100, 100}},
    };
    for (const auto& p : curves) {
        auto c = cubic(p);
        const Rect box = c->getBbox();
        // Starting values far outside the curves, so the first sample replaces them all.
        double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
        for (int i = 0; i <= 10000; ++i) {
            const Point2d q = cubicAt(p, i / 10000.0);
            lo[0] = std::min(lo[0], q.x), hi[0] = std::max(hi[0], q.x);
            lo[1] = std::min(lo[1], q.y), hi[1] = std::max(hi[1], q.y);
        }
        // Samples may fall just beside an extremum, which makes the sampled range slightly too
        // small. The tolerance covers that gap.
        EXPECT_NEAR(box.getLeft(), lo[0], 1e-3);
        EXPECT_NEAR(box.getTop(), lo[1], 1e-3);
        EXPECT_NEAR(box.getRight(), hi[0], 1e-3);
        EXPECT_NEAR(box.getBottom(), hi[1], 1e-3);
    }
}

TEST(BezierTest, CubicLengthsAgreeWithADensePolyline) {
    const Vec2 curves[][4] = {
        {{0, 0}, {10, 30}, {30, -20}, {40, 5}},        {{0, 0}, {0, 100}, {100, 100}, {100, 0}},
        {{-5, -50}, {-20, -90}, {30, -70}, {10, -60}}, {{0, 0}, {300, 500}, {600, -500}, {900, 0}},
        {{0, 0}, {100, 0}, {0, 100}, {100, 100}},      {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
    };
    for (const auto& p : curves) {
        auto c = cubic(p);
        const double reference = densePolylineLength(p);
        // The tolerance is 0.1% of the length, since the curves range from about 4.24 for the
        // straight one to over 900.
        EXPECT_NEAR(c->length(), reference, 1e-3 * reference) << p[1].x << "," << p[1].y;
    }
}

TEST(BezierTest, SplitKeepsRangesAndMeetsAtTheCut) {
    const Vec2 p[4] = {{0, 0}, {10, 30}, {30, -20}, {40, 5}};
    auto c = cubic(p);
    auto [left, right] = c->splitCurve(0.5f);
    // Both halves are new objects owned by the caller; the unique_ptrs free them even if a later
    // assertion ends the test.
    std::unique_ptr<Bezier> l(left), r(right);
    expectNear(l->lastPoint(), c->get(0.5f));
    expectNear(r->startPoint(), c->get(0.5f));
    // Each half remembers which range of the original curve it covers, although its own parameter
    // runs from 0 to 1 again.
    EXPECT_FLOAT_EQ(l->getT1(), 0.0f);
    EXPECT_FLOAT_EQ(l->getT2(), 0.5f);
    EXPECT_FLOAT_EQ(r->getT1(), 0.5f);
    EXPECT_FLOAT_EQ(r->getT2(), 1.0f);
    for (float s : {0.1f, 0.37f, 0.8f}) {
        // A local s maps to 0.5 s on the left half and 0.5 + 0.5 s on the right: s = 0.8 is 0.4
        // and 0.9 on the whole curve.
        expectNear(l->get(s), c->get(0.5f * s), 1e-4f);
        expectNear(r->get(s), c->get(0.5f + 0.5f * s), 1e-4f);
    }
    auto [rl, rr] = r->split(0.5f);
    std::unique_ptr<Line> a(rl), b(rr);
    EXPECT_TRUE(a->isBezier());
    // Ranges nest: the middle of 0.5..1 is 0.75, so a second split still refers to the first curve
    // and not to the half it was called on.
    EXPECT_FLOAT_EQ(a->getT1(), 0.5f);
    EXPECT_FLOAT_EQ(a->getT2(), 0.75f);
    EXPECT_FLOAT_EQ(b->getT1(), 0.75f);
    EXPECT_FLOAT_EQ(b->getT2(), 1.0f);
    EXPECT_NEAR(l->length() + r->length(), c->length(), 1e-3f);

    Bezier q(Vec2(0, 0), Vec2(1, 2), Vec2(2, 0));
    auto [ql, qr] = q.splitCurve(0.25f);
    std::unique_ptr<Bezier> qa(ql), qb(qr);
    EXPECT_EQ(qa->getOrder(), 2u);
    expectNear(qa->lastPoint(), q.get(0.25f));
    // The right part covers 0.25..1, and its middle is 0.25 + 0.75 / 2 = 0.625.
    expectNear(qb->get(0.5f), q.get(0.625f));
}

TEST(BezierTest, SublineIsABezierOverItsRange) {
    const Vec2 p[4] = {{0, 0}, {10, 30}, {30, -20}, {40, 5}};
    auto c = cubic(p);
    std::unique_ptr<Line> part(c->subline(0.2f, 0.7f));
    ASSERT_TRUE(part->isBezier());
    expectNear(part->startPoint(), c->get(0.2f), 1e-4f);
    expectNear(part->lastPoint(), c->get(0.7f), 1e-4f);
    // The middle of 0.2..0.7 is 0.45.
    expectNear(part->get(0.5f), c->get(0.45f), 1e-4f);
    EXPECT_NEAR(part->getT1(), 0.2f, 1e-6f);
    EXPECT_NEAR(part->getT2(), 0.7f, 1e-6f);
}

TEST(BezierTest, HullListsEveryDeCasteljauPoint) {
    std::vector<Vec2> out;
    Bezier(Vec2(0, 0), Vec2(1, 2), Vec2(2, 0)).hull(0.5f, &out);
    // Three control points, two points of the first interpolation round and one of the last make
    // 6. A cubic gives 4 + 3 + 2 + 1 = 10. The last entry is the point on the curve.
    EXPECT_EQ(out.size(), 6u);
    expectNear(out[5], Vec2(1, 1));
    out.clear();
    const Vec2 p[4] = {{0, 0}, {10, 30}, {30, -20}, {40, 5}};
    auto c = cubic(p);
    c->hull(0.3f, &out);
    ASSERT_EQ(out.size(), 10u);
    expectNear(out[9], c->get(0.3f), 1e-4f);
}

TEST(BezierTest, TForXOfAMonotoneCurve) {
    // The x values of the control points ascend, so x rises with t and each x in 0..100 has a
    // single answer.
    Bezier c(Vec2(0, 0), Vec2(30, 80), Vec2(70, 20), Vec2(100, 100));
    EXPECT_FLOAT_EQ(c.getTForX(0.0f, 50), 0.0f);
    EXPECT_FLOAT_EQ(c.getTForX(100.0f, 50), 1.0f);
    // An x outside the curve is reported by a value outside 0..1: -1 to the left, 2 to the right.
    EXPECT_EQ(c.getTForX(-1.0f, 50), -1.0f);
    EXPECT_EQ(c.getTForX(101.0f, 50), 2.0f);
    for (float x : {10.0f, 33.3f, 50.0f, 91.0f}) {
        const float t = c.getTForX(x, 200);
        // x changes by at most 105 per unit of t, or 0.525 in a step of 1/200, so the nearest of
        // 200 equal steps is within 0.27 and passes.
        EXPECT_NEAR(c.get(t).x, x, 0.3f);
    }
    EXPECT_EQ(c.getLut(50).size(), 51u);
    // A count of zero or below still gives two entries.
    EXPECT_EQ(c.getLut(0).size(), 2u);
    EXPECT_EQ(c.getLut(-7).size(), 2u);
    const float t = c.getTForX(kNan, 50);
    // Written as a negation so that NaN passes as well as a value out of range; only an answer
    // that looks valid fails.
    EXPECT_FALSE(t >= 0.0f && t <= 1.0f);
}

TEST(BezierTest, OnAndProject) {
    Bezier c(Vec2(0, 0), Vec2(30, 80), Vec2(70, 20), Vec2(100, 100));
    float t = -1.0f;
    EXPECT_FALSE(c.on(Vec2(50, -50), &t, 1.0f));
    // A miss must leave the caller's t untouched, hence the -1 set beforehand.
    EXPECT_EQ(t, -1.0f);
    EXPECT_TRUE(c.on(c.get(0.4f), &t, 1.0f));
    EXPECT_NEAR(t, 0.4f, 0.01f);

    float d = -1.0f;
    expectNear(c.project(Vec2(0, 0), &t, &d), Vec2(0, 0), 0.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(d, 0.0f);

    // Against a brute-force search in double.
    const Vec2 p[4] = {{0, 0}, {30, 80}, {70, 20}, {100, 100}};
    for (Vec2 probe : {Vec2(40, 60), Vec2(80, 30), Vec2(10, 40)}) {
        double best = 1e30;
        for (int i = 0; i <= 100000; ++i) {
            const Point2d q = cubicAt(p, i / 100000.0);
            best = std::min(best, std::hypot(q.x - probe.x, q.y - probe.y));
        }
        const Vec2 nearest = c.project(probe, &t, &d);
        EXPECT_NEAR(d, best, 0.05);
        // The reported distance must belong to the returned point, not merely be close to the best
        // one.
        EXPECT_NEAR(nearest.distance(probe), d, 1e-4f);
    }
}

TEST(BezierTest, SimpleCurves) {
    // The end tangents of this arch differ by about 23 degrees, those of the next by 90. The cubic
    // after them has its control points on opposite sides of the base line.
    EXPECT_TRUE(Bezier(Vec2(0, 0), Vec2(1, 0.2f), Vec2(2, 0)).simple());
    EXPECT_FALSE(Bezier(Vec2(0, 0), Vec2(1, 1), Vec2(2, 0)).simple());
    EXPECT_FALSE(Bezier(Vec2(0, 0), Vec2(1, 1), Vec2(2, -1), Vec2(3, 0)).simple());
    std::unique_ptr<Bezier> straight(BezierUtil::makeline(Vec2(0.3f, 0.1f), Vec2(7.1f, 3.3f)));
    EXPECT_TRUE(straight->simple());
}

TEST(BezierTest, ReduceCoversTheCurveWithSimplePieces) {
    const Vec2 curves[][4] = {
        {{0, 0}, {300, 500}, {600, -500}, {900, 0}},
        {{0, 0}, {0, 100}, {100, 100}, {100, 0}},
        {{0, 0}, {100, 0}, {0, 100}, {100, 100}},
        // Its x and y extrema nearly coincide near t = 0.7887.
        {{0, 0}, {30, 120}, {70, -120}, {100, 0}},
        {{0, 100}, {0, 100}, {100, 0}, {100, 0}},
    };
    for (const auto& p : curves) {
        auto c = cubic(p);
        std::vector<Bezier*> pieces;
        // The pieces are allocated for the caller, who deletes them at the end of each round.
        c->reduce(&pieces);
        ASSERT_FALSE(pieces.empty());
        EXPECT_FLOAT_EQ(pieces.front()->getT1(), 0.0f);
        EXPECT_FLOAT_EQ(pieces.back()->getT2(), 1.0f);
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(pieces[i]->simple());
            // Extrema that nearly coincide must not leave a sliver between two cuts.
            EXPECT_GT(pieces[i]->getT2() - pieces[i]->getT1(), 1e-5f);
            if (i > 0) {
                // Each piece starts where the one before it ended. With the checks on the first
                // and last piece, this proves that 0..1 is covered in order and without gaps.
                EXPECT_NEAR(pieces[i]->getT1(), pieces[i - 1]->getT2(), 1e-6f);
            }
            expectNear(pieces[i]->startPoint(), c->get(pieces[i]->getT1()), 0.05f);
            expectNear(pieces[i]->lastPoint(), c->get(pieces[i]->getT2()), 0.05f);
        }
        for (Bezier* b : pieces) delete b;
    }
}

TEST(BezierTest, CrossingCurvesMeetOnce) {
    struct Case {
        const char* name;
        Vec2 a[4], b[4];
        size_t crossings;
    };
    // The counts are exact, so a crossing found from two neighbouring pieces and reported twice
    // fails just as a missed one does.
    const Case cases[] = {
        // Symmetric about x = 50: the crossing lies exactly where the subdivision cuts.
        {"arches", {{0, 0}, {30, 90}, {70, 90}, {100, 100}}, {{0, 100}, {30, 10}, {70, 10}, {100, 0}}, 1},
        // Control points on the end points: zero derivative at both ends.
        {"doubled ends", {{0, 0}, {0, 0}, {100, 100}, {100, 100}}, {{0, 100}, {0, 100}, {100, 0}, {100, 0}}, 1},
        {"wave and straight cubic",
         {{0, 0}, {30, 120}, {70, -120}, {100, 0}},
         {{-10, 0.5f}, {30, 0.5f / 3.0f}, {70, -0.5f / 3.0f}, {110, -0.5f}},
         3},
        {"apart", {{0, 0}, {10, 10}, {20, 10}, {30, 0}}, {{0, 50}, {10, 60}, {20, 60}, {30, 50}}, 0},
    };
    for (const Case& c : cases) {
        auto a = cubic(c.a);
        auto b = cubic(c.b);
        std::vector<Vec2> out;
        a->intersects(b.get(), &out);
        ASSERT_EQ(out.size(), c.crossings) << c.name;
        // pair.x is the parameter on a and pair.y the one on b, so evaluating both must lead to
        // nearly the same place.
        for (const Vec2& pair : out) EXPECT_NEAR(a->get(pair.x).distance(b->get(pair.y)), 0.0f, 0.5f) << c.name;
    }
}

TEST(BezierTest, CurveAgainstStraightSegmentGivesParameterAndFraction) {
    Bezier wave(Vec2(0, 0), Vec2(30, 120), Vec2(70, -120), Vec2(100, 0));
    // The height of the wave is 360 t (1 - t)(1 - 2t), which is zero at t = 0, 0.5 and 1. The
    // middle crossing at x = 50 lies 150 of 300 units along the segment, a fraction of 0.5.
    Line axis(Vec2(-100, 0), Vec2(200, 0));
    std::vector<Vec2> out;
    wave.intersects(&axis, &out);
    ASSERT_EQ(out.size(), 3u);
    // Sorted by curve parameter, so the test does not depend on the order of the results.
    std::sort(out.begin(), out.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
    EXPECT_NEAR(out[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(out[1].x, 0.5f, 1e-5f);
    EXPECT_NEAR(out[2].x, 1.0f, 1e-5f);
    EXPECT_NEAR(out[1].y, 0.5f, 1e-5f);
}

TEST(BezierTest, CurveIntersectsPairsEveryOverlappingPiece) {
    // The diagonal meets b1 at (5, 5), halfway along both. It meets b2, the line y = 2 + 0.2 x, at
    // (2.5, 2.5), a quarter along both. b3 lies far away from it.
    std::unique_ptr<Bezier> a1(BezierUtil::makeline(Vec2(0, 0), Vec2(10, 10)));
    std::unique_ptr<Bezier> b1(BezierUtil::makeline(Vec2(0, 10), Vec2(10, 0)));
    std::unique_ptr<Bezier> b2(BezierUtil::makeline(Vec2(0, 2), Vec2(10, 4)));
    std::unique_ptr<Bezier> b3(BezierUtil::makeline(Vec2(50, 50), Vec2(60, 60)));
    const std::vector<Bezier*> first{a1.get()};
    const std::vector<Bezier*> second{b1.get(), b2.get(), b3.get()};
    std::vector<Vec2> out;
    Bezier::curveIntersects(&first, &second, &out);
    // At least two results, because this call may report the same crossing more than once; the
    // loop below only asks that both places turn up.
    ASSERT_GE(out.size(), 2u);
    bool nearHalf = false, nearOther = false;
    for (const Vec2& p : out) {
        nearHalf |= std::fabs(p.x - 0.5f) < 0.02f && std::fabs(p.y - 0.5f) < 0.02f;
        nearOther |= std::fabs(p.x - 0.25f) < 0.02f && std::fabs(p.y - 0.25f) < 0.02f;
    }
    EXPECT_TRUE(nearHalf);
    EXPECT_TRUE(nearOther);
}

TEST(BezierTest, SelfIntersectionOfALoop) {
    // The inner control points lie crosswise, at x = 150 and then -50, which makes the curve run
    // over itself.
    Bezier loop(Vec2(0, 0), Vec2(150, 100), Vec2(-50, 100), Vec2(100, 0));
    std::vector<Vec2> out;
    // With nullptr for the other curve the search is for self-intersections.
    loop.intersects(nullptr, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(loop.get(out[0].x).distance(loop.get(out[0].y)), 0.0f, 0.5f);
    // Every point trivially meets itself at equal parameters; a real crossing needs two that are
    // clearly apart.
    EXPECT_GT(std::fabs(out[0].x - out[0].y), 0.1f);
}

TEST(BezierTest, ConstructionThroughPoints) {
    const Vec2 s(0, 0), b(40, 60), e(100, 0);
    for (float t : {0.3f, 0.5f, 0.7f}) {
        std::unique_ptr<Bezier> q(Bezier::quadraticFromPoints(s, b, e, t));
        expectNear(q->get(t), b, 1e-3f);
        expectNear(q->startPoint(), s, 0.0f);
        std::unique_ptr<Bezier> c(Bezier::cubicFromPoints(s, b, e, t));
        EXPECT_EQ(c->getOrder(), 3u);
        expectNear(c->get(t), b, 1e-3f);
        expectNear(c->lastPoint(), e, 0.0f);
    }
    // At t = 0 a curve can only be at its first control point, so b takes that place instead of s.
    // At t = 1 it takes the last.
    std::unique_ptr<Bezier> q0(Bezier::quadraticFromPoints(s, b, e, 0.0f));
    expectNear(q0->point(0), b, 0.0f);
    std::unique_ptr<Bezier> q1(Bezier::quadraticFromPoints(s, b, e, 1.0f));
    expectNear(q1->point(2), b, 0.0f);
    // Degenerate construction: no division by zero reaches the points.
    for (float t : {0.0f, 1.0f, kNan}) {
        std::unique_ptr<Bezier> c(Bezier::cubicFromPoints(s, b, e, t));
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(c->point(i).x));
    }
    // Start and end coincide, so the chord between them has no length and gives no direction.
    std::unique_ptr<Bezier> closed(Bezier::cubicFromPoints(s, b, s, 0.5f));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(closed->point(i).y));
}

TEST(BezierTest, RaiseGivesTheSameCurve) {
    Bezier q(Vec2(0, 0), Vec2(1, 2), Vec2(3, -1));
    std::unique_ptr<Bezier> c(q.raise());
    EXPECT_EQ(c->getOrder(), 3u);
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) expectNear(c->get(t), q.get(t), 1e-5f);
    // Raising a cubic leaves the order at 3 and the points unchanged, hence the zero tolerance.
    std::unique_ptr<Bezier> again(c->raise());
    EXPECT_EQ(again->getOrder(), 3u);
    expectNear(again->get(0.3f), c->get(0.3f), 0.0f);
}

TEST(BezierTest, ChangesOfShapeRebuildEverything) {
    Bezier c(Vec2(0, 0), Vec2(30, 80), Vec2(70, 20), Vec2(100, 100));
    // Asks for the table before the curve moves, so that a table kept from this call would show up
    // as stale afterwards.
    const float before = c.getLut(10)[5].x;
    c.offset(Vec2(10, 0));
    EXPECT_FALSE(c.isDirty());
    EXPECT_NEAR(c.getLut(10)[5].x, before + 10.0f, 1e-4f);
    EXPECT_NEAR(c.getBbox().getLeft(), 10.0f, 1e-5f);
    c.scale(2.0f);
    // The right edge was moved to 110 by the offset and is then doubled.
    EXPECT_NEAR(c.getBbox().getRight(), 220.0f, 1e-4f);
    const float len = c.length();
    c.rotate(Vec2(0, 0), 90.0f);
    EXPECT_NEAR(c.length(), len, 1e-2f);
    // After the scaling, y runs from 0 to 200. The quarter turn makes x the negated y, which puts
    // the right edge at 0.
    EXPECT_NEAR(c.getBbox().getRight(), 0.0f, 1e-3f);
    c.transform(Affine(1, 0, 0, 1, 5, 5));
    EXPECT_NEAR(c.getBbox().getRight(), 5.0f, 1e-3f);
    // At t = 0 a cubic's derivative is three times the step from its first to its second control
    // point, so this catches derivative points left over from before the changes.
    expectNear(c.derivative(0.0f), (c.point(1) - c.point(0)) * 3.0f, 1e-3f);
    std::unique_ptr<Line> copy(c.duplicate());
    EXPECT_TRUE(copy->isBezier());
    expectNear(copy->get(0.3f), c.get(0.3f), 0.0f);
}

TEST(BezierTest, DirectionAndNormals) {
    Bezier up(Vec2(0, 0), Vec2(5, 5), Vec2(10, 0));
    Bezier down(Vec2(0, 0), Vec2(5, -5), Vec2(10, 0));
    EXPECT_NE(up.computeDirection(), down.computeDirection());
    const Vec2 n = up.normal(0.5f);
    EXPECT_NEAR(n.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(n.dot(up.derivative(0.5f)), 0.0f, 1e-5f);
    // A control point sitting on its end point: the normal follows the next control point.
    Bezier cusp(Vec2(0, 0), Vec2(0, 0), Vec2(10, 0), Vec2(10, 10));
    // The first two points coincide, so the derivative is zero and the direction comes from the
    // step to (10, 0). The normal is the direction (x, y) turned to (-y, x): (1, 0) becomes (0,
    // 1), and (0, 1) at the end becomes (-1, 0).
    expectNear(cusp.normal(0.0f), Vec2(0, 1));
    expectNear(cusp.normal(1.0f), Vec2(-1, 0));
    // A quadratic has no inflections, so the list must come back empty, with the old 9 removed.
    std::vector<float> out{9.0f};
    up.inflections(&out);
    EXPECT_TRUE(out.empty());
}

TEST(BezierTest, CoincidentControlPointsHaveDefinedAnswers) {
    Bezier dot(Vec2(3, 4), Vec2(3, 4), Vec2(3, 4), Vec2(3, 4));
    EXPECT_EQ(dot.length(), 0.0f);
    EXPECT_EQ(dot.getBbox().getSize().x, 0.0f);
    expectNear(dot.normal(0.5f), Vec2(0, 0), 0.0f);
    EXPECT_FALSE(dot.simple());
    std::vector<Bezier*> pieces;
    dot.reduce(&pieces);
    for (Bezier* p : pieces) delete p;
    float t = -1, d = -1;
    expectNear(dot.project(Vec2(6, 8), &t, &d), Vec2(3, 4), 1e-5f);
    // From (3, 4) to (6, 8) is a 3-4-5 triangle.
    EXPECT_NEAR(d, 5.0f, 1e-5f);
    EXPECT_TRUE(dot.on(Vec2(3, 4), &t, 0.1f));
    const float tx = dot.getTForX(3.0f, 20);
    // All x values are equal, so no parameter is better than another; any in 0..1 is accepted.
    EXPECT_TRUE(tx >= 0.0f && tx <= 1.0f);
    std::vector<Vec2> out;
    Bezier other(Vec2(0, 0), Vec2(3, 8), Vec2(6, 0), Vec2(9, 8));
    // The results of all these calls collect in one list. How many there are is left open; the
    // loop at the end only rules out NaN.
    dot.intersects(&other, &out);
    other.intersects(&dot, &out);
    dot.intersects(nullptr, &out);
    Line line(Vec2(0, 4), Vec2(10, 4));
    dot.intersects(&line, &out);
    Line zero(Vec2(3, 4), Vec2(3, 4));
    other.intersects(&zero, &out);
    for (const Vec2& p : out) EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
}

TEST(BezierTest, NotANumberInputEnds) {
    Bezier broken(Vec2(0, 0), Vec2(kNan, 1), Vec2(2, 2), Vec2(3, 0));
    Bezier good(Vec2(0, 0), Vec2(1, 3), Vec2(2, -3), Vec2(3, 0));
    // A NaN coordinate must show in the length and not be hidden behind a number.
    EXPECT_TRUE(std::isnan(broken.length()));
    std::vector<Vec2> out;
    // Most calls here have no expected result: the test is that subdivision and search come to an
    // end when every comparison with NaN is false. Both orders are tried because the two curves
    // play different roles.
    broken.intersects(&good, &out);
    good.intersects(&broken, &out);
    broken.intersects(nullptr, &out);
    Line line(Vec2(0, 0), Vec2(3, 0));
    broken.intersects(&line, &out);
    std::vector<Bezier*> pieces;
    broken.reduce(&pieces);
    for (Bezier* p : pieces) delete p;
    float t = -1, d = -1;
    broken.project(Vec2(1, 1), &t, &d);
    good.project(Vec2(kNan, 1), &t, &d);
    // Even for a NaN probe the parameter must be usable on the curve.
    EXPECT_TRUE(t >= 0.0f && t <= 1.0f);
    broken.on(Vec2(1, 1), &t, 1.0f);
    const float tx = broken.getTForX(1.0f, 50);
    (void)tx;
    std::vector<float> ex[2];
    broken.extrema(ex, nullptr);
    // The lists may be empty, but a NaN in them would fail the range check.
    for (auto& axis : ex)
        for (float v : axis) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(BezierTest, ShortControlPointListIsPadded) {
    const std::vector<Vec2> two{Vec2(0, 0), Vec2(1, 1)};
    Bezier b(&two);
    // Two points are filled up to the three of a quadratic. Of five points, the first four make a
    // cubic and (9, 9) is ignored.
    EXPECT_EQ(b.getOrder(), 2u);
    EXPECT_EQ(b.getPoints().size(), 3u);
    Bezier none(nullptr);
    EXPECT_EQ(none.length(), 0.0f);
    const std::vector<Vec2> five{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0), Vec2(3, 1), Vec2(9, 9)};
    Bezier c(&five);
    EXPECT_EQ(c.getOrder(), 3u);
    expectNear(c.lastPoint(), Vec2(3, 1), 0.0f);
}

namespace {

// x and y are the place of the crossing; angle holds the sine of the angle between the segments,
// not the angle itself.
struct Crossing {
    double x, y, angle;
};

// Crossings of two cubics found on dense polylines in double, independent of the class.
std::vector<Crossing> polylineCrossings(const Vec2 a[4], const Vec2 b[4]) {
    const int n = 800;
    std::vector<Point2d> pa, pb;
    for (int i = 0; i <= n; ++i) {
        pa.push_back(cubicAt(a, double(i) / n));
        pb.push_back(cubicAt(b, double(i) / n));
    }
    std::vector<Crossing> found;
    for (int i = 0; i < n; ++i) {
        const double rx = pa[i + 1].x - pa[i].x, ry = pa[i + 1].y - pa[i].y;
        for (int j = 0; j < n; ++j) {
            const double sx = pb[j + 1].x - pb[j].x, sy = pb[j + 1].y - pb[j].y;
            // The cross product of the two steps is zero for parallel segments and for ones
            // without length. Skipping them keeps the divisions below defined.
            const double d = rx * sy - ry * sx;
            if (d == 0.0) continue;
            const double wx = pb[j].x - pa[i].x, wy = pb[j].y - pa[i].y;
            // Solves pa + u r = pb + v s; u and v are the fractions along the two segments.
            const double u = (wx * sy - wy * sx) / d;
            const double v = (wx * ry - wy * rx) / d;
            // The upper bound is excluded, so a crossing on a joint counts for the segment that
            // starts there and not also for the one that ends there.
            if (u >= 0 && u < 1 && v >= 0 && v < 1) {
                const double angle = std::fabs(d) / (std::hypot(rx, ry) * std::hypot(sx, sy));
                found.push_back({pa[i].x + rx * u, pa[i].y + ry * u, angle});
            }
        }
    }
    return found;
}

}  // namespace

TEST(BezierTest, IntersectionsMatchADensePolylineReference) {
    // The fixed seed yields the same sequence of numbers on each run, and the unsigned arithmetic
    // wraps by definition.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the quotient stays below 1 and the coordinates
        // fall in 0 up to 200.
        return float(seed >> 8) / float(1u << 24) * 200.0f;
    };
    int compared = 0;
    int multiple = 0;
    for (int round = 0; round < 60; ++round) {
        Vec2 a[4], b[4];
        for (auto& p : a) p = Vec2(next(), next());
        for (auto& p : b) p = Vec2(next(), next());
        const std::vector<Crossing> reference = polylineCrossings(a, b);
        // Only clear cases: crossings at a fair angle, well apart, away from the ends.
        bool clear = true;
        for (size_t i = 0; i < reference.size(); ++i) {
            // The stored sine must exceed 0.2, about 11.5 degrees. Rounds without crossings also
            // stay clear, so curves that miss each other are compared too.
            clear &= reference[i].angle > 0.2;
            for (size_t j = i + 1; j < reference.size(); ++j) {
                clear &= std::hypot(reference[i].x - reference[j].x, reference[i].y - reference[j].y) > 5.0;
            }
        }
        if (!clear) continue;
        auto ca = cubic(a);
        auto cb = cubic(b);
        std::vector<Vec2> out;
        ca->intersects(cb.get(), &out);
        ++compared;
        multiple += reference.size() > 1 ? 1 : 0;
        ASSERT_EQ(out.size(), reference.size()) << "round " << round;
        for (const Crossing& r : reference) {
            bool matched = false;
            for (const Vec2& pair : out) {
                const Vec2 p = ca->get(pair.x);
                // A pair must lie within 1 of the reference, and the curves within 1 of each other
                // there. References are more than 5 apart, so one pair cannot match two of them,
                // and with equal counts the match is one to one.
                matched |= std::hypot(p.x - r.x, p.y - r.y) < 1.0 && ca->get(pair.x).distance(cb->get(pair.y)) < 1.0f;
            }
            EXPECT_TRUE(matched) << "round " << round << " at " << r.x << "," << r.y;
        }
    }
    // Guards the test itself: if the filter threw out nearly all rounds, or left hardly any with
    // several crossings, the loop would pass while proving little.
    EXPECT_GT(compared, 30);
    EXPECT_GT(multiple, 5);
}
