/*
 * Checks the geometry helpers of BezierUtil against results worked out by independent means: exact
 * fractions, hand-solved polynomials, or quadrature nodes computed afresh. The tests share no
 * state, so they can run in any order; two helpers in the anonymous namespace supply the
 * mathematics for the quadrature and cubic-root tests. Results come back through an output
 * pointer, and several tests reuse one output vector from call to call, which also shows that old
 * contents do not survive. Curves returned as raw pointers go straight into unique_ptr, because
 * the caller owns them. Degenerate input, such as NaN, null or coincident curves, has to end in
 * bounded or empty results.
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

// Legendre polynomial P_n and its derivative at x, by the three-term recurrence.
void legendre(int n, double x, double* p, double* dp) {
    // Seeds the recurrence with P_0 and P_1, so n must be at least 1. For n = 2 and x = 0.5 the
    // loop runs once: pk = (3 * 0.5 * 0.5 - 1) / 2 = -0.125, and the derivative below becomes 2 *
    // (-0.0625 - 0.5) / -0.75 = 1.5. That last division rules out x = 1 and x = -1.
    double p0 = 1.0, p1 = x;
    for (int k = 2; k <= n; ++k) {
        const double pk = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = pk;
    }
    *p = p1;
    *dp = n * (x * p1 - p0) / (x * x - 1.0);
}

// The cubic whose control points have x = 0, 1/3, 2/3, 1 and y the Bernstein coefficients of
// (t - r0)(t - r1)(t - r2).
std::vector<Vec2> cubicWithRoots(double r0, double r1, double r2) {
    // Expands the product to a0 + a1 t + a2 t^2 + t^3 and then converts to Bernstein form. Roots
    // 0.2, 0.5 and 0.9 give a2 = -1.6, a1 = 0.73, a0 = -0.09, hence y values of about -0.09,
    // 0.153, -0.137 and 0.04. The evenly spaced x values make x(t) = t, so the curve meets the x
    // axis exactly at the roots.
    const double a3 = 1.0;
    const double a2 = -(r0 + r1 + r2);
    const double a1 = r0 * r1 + r0 * r2 + r1 * r2;
    const double a0 = -r0 * r1 * r2;
    const double b0 = a0;
    const double b1 = a0 + a1 / 3.0;
    const double b2 = a0 + 2.0 * a1 / 3.0 + a2 / 3.0;
    const double b3 = a0 + a1 + a2 + a3;
    return {Vec2(0.0f, float(b0)), Vec2(1.0f / 3.0f, float(b1)), Vec2(2.0f / 3.0f, float(b2)), Vec2(1.0f, float(b3))};
}

}  // namespace

// Recomputes the nodes and weights in double precision by Newton's method and compares the stored
// tables with them, so a mistyped digit in either table shows up. Sign, pairing and order of the
// stored nodes are checked separately from their values.
TEST(BezierUtilTest, GaussLegendreTablesAreTheRootsAndWeightsOfP24) {
    ASSERT_EQ(BezierUtil::mTvalueSize, 24);
    const int n = 24;
    std::vector<std::pair<double, double>> expected;
    for (int i = 1; i <= n; ++i) {
        // Cosine starting guess for the i-th largest root, about 0.995 for i = 1. It lies strictly
        // inside -1..1, which legendre() needs, and close enough for Newton to settle on a
        // different root for each i.
        double x = std::cos(M_PI * (i - 0.25) / (n + 0.5));
        double p = 0, dp = 1;
        for (int iter = 0; iter < 100; ++iter) {
            legendre(n, x, &p, &dp);
            const double dx = p / dp;
            x -= dx;
            if (std::fabs(dx) < 1e-16) break;
        }
        // The loop left dp evaluated at the x before the last step. The weight formula needs the
        // derivative at the final root, hence one more evaluation.
        legendre(n, x, &p, &dp);
        expected.emplace_back(x, 2.0 / ((1.0 - x * x) * dp * dp));
    }
    for (int k = 0; k < n; ++k) {
        const double x = BezierUtil::mTvalues[k];
        // Pairs (-x, +x) of increasing |x|.
        if (k % 2 == 0) {
            EXPECT_LT(x, 0.0);
            EXPECT_EQ(BezierUtil::mTvalues[k + 1], -BezierUtil::mTvalues[k]);
        }
        // Entries two apart have the same sign, so this compares neighbouring pairs rather than
        // the two halves of one pair, whose magnitudes are equal.
        if (k >= 2) {
            EXPECT_GT(std::fabs(x), std::fabs(BezierUtil::mTvalues[k - 2]));
        }
        // The computed roots run from largest to smallest while the table alternates signs
        // outwards from zero, so indices do not correspond. The nearest root is looked up instead,
        // and its weight is then compared with the entry at k.
        auto match = std::min_element(expected.begin(), expected.end(), [x](auto& a, auto& b) {
            return std::fabs(a.first - x) < std::fabs(b.first - x);
        });
        EXPECT_NEAR(x, match->first, 1e-7);
        EXPECT_NEAR(BezierUtil::mCvalues[k], match->second, 1e-7);
    }
}

// A 3-4-5 triangle gives the exact length. The line is stored as a cubic with inner control points
// at one third and two thirds, hence x = 1 for point 1 and y = 8/3 for point 2, and the order is 3
// although there are four points.
TEST(BezierUtilTest, LengthOfAStraightCubic) {
    std::unique_ptr<Bezier> line(BezierUtil::makeline(Vec2(0, 0), Vec2(3, 4)));
    EXPECT_NEAR(BezierUtil::length(&Bezier::derivative, line.get()), 5.0f, 1e-5f);
    EXPECT_NEAR(line->length(), 5.0f, 1e-5f);
    EXPECT_EQ(line->getOrder(), 3u);
    EXPECT_NEAR(line->point(1).x, 1.0f, 1e-6f);
    EXPECT_NEAR(line->point(2).y, 8.0f / 3.0f, 1e-6f);
}

TEST(BezierUtilTest, ScalarHelpers) {
    // The tolerance is inclusive: a difference of exactly 0.5 still passes. between() also allows
    // a tiny overshoot, accepting 1.0000005 but not 1.01.
    EXPECT_TRUE(BezierUtil::approximately(1.0f, 1.5f, 0.5f));
    EXPECT_FALSE(BezierUtil::approximately(1.0f, 1.6f, 0.5f));
    EXPECT_TRUE(BezierUtil::between(1.0000005f, 0.0f, 1.0f));
    EXPECT_FALSE(BezierUtil::between(1.01f, 0.0f, 1.0f));
    EXPECT_TRUE(BezierUtil::between(0.5f, 0.0f, 1.0f));
    EXPECT_GT(BezierUtil::angle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)), 0.0f);
    EXPECT_LT(BezierUtil::angle(Vec2(0, 0), Vec2(1, 0), Vec2(0, -1)), 0.0f);
    // With t = 0.5 and order 3, t^3 + (1 - t)^3 is 0.25, and |0.25 - 1| / 0.25 is 3; for order 2
    // the sum is 0.5 and the ratio 1. The overload without t has to agree with t = 0.5.
    EXPECT_FLOAT_EQ(BezierUtil::abcratio(0.5f, 3), 3.0f);
    EXPECT_FLOAT_EQ(BezierUtil::abcratio(3), 3.0f);
    EXPECT_FLOAT_EQ(BezierUtil::abcratio(0.5f, 2), 1.0f);
    EXPECT_FLOAT_EQ(BezierUtil::projection_ratio(0.5f, 3), 0.5f);
    EXPECT_FLOAT_EQ(BezierUtil::projection_ratio(2), 0.5f);
    EXPECT_EQ(BezierUtil::abcratio(0.0f, 3), 0.0f);
    EXPECT_EQ(BezierUtil::projection_ratio(1.0f, 2), 1.0f);
}

TEST(BezierUtilTest, LineLineIntersection) {
    Vec2 out(-9, -9);
    EXPECT_TRUE(BezierUtil::lli4(Vec2(0, 0), Vec2(2, 2), Vec2(0, 2), Vec2(2, 0), &out));
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    out = Vec2(-9, -9);
    // The two lines cross at (2, 0), beyond the end of the first segment. lli4 treats its input as
    // segments, so it reports no hit and must leave the output as it was. lli8 extends both lines
    // without limit and finds the point.
    EXPECT_FALSE(BezierUtil::lli4(Vec2(0, 0), Vec2(1, 0), Vec2(2, -1), Vec2(2, 1), &out));
    EXPECT_EQ(out.x, -9.0f);
    EXPECT_TRUE(BezierUtil::lli8(0, 0, 1, 0, 2, -1, 2, 1, &out));
    EXPECT_NEAR(out.x, 2.0f, 1e-6f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    // Parallel lines have a zero determinant, so there is no crossing to return.
    EXPECT_FALSE(BezierUtil::lli8(0, 0, 1, 0, 0, 1, 1, 1, &out));
    EXPECT_FALSE(BezierUtil::lli(Vec2(0, 0), Vec2(1, 1), &out));
}

TEST(BezierUtilTest, QuadraticRootsAgainstALine) {
    std::vector<float> roots;
    const std::vector<Vec2> arch{Vec2(0, -1), Vec2(1, 2), Vec2(2, -1)};
    // The arch has y(t) = -1 + 6t - 6t^2, whose zeros are (3 - sqrt 3) / 6 and (3 + sqrt 3) / 6,
    // about 0.211 and 0.789. They are compared unsorted, so the quadratic case must deliver the
    // smaller one first.
    BezierUtil::roots(&arch, Vec2(0, 0), Vec2(2, 0), &roots);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_NEAR(roots[0], (3.0 - std::sqrt(3.0)) / 6.0, 1e-6);
    EXPECT_NEAR(roots[1], (3.0 + std::sqrt(3.0)) / 6.0, 1e-6);

    // Here y(t) = 1 - t has no squared term, so the quadratic formula would divide by zero. The
    // root lies exactly on the end of the range and must be kept.
    const std::vector<Vec2> falling{Vec2(0, 1), Vec2(1, 0.5f), Vec2(2, 0)};
    BezierUtil::roots(&falling, Vec2(0, 0), Vec2(2, 0), &roots);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_NEAR(roots[0], 1.0f, 1e-6f);

    const std::vector<Vec2> flat{Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)};
    // A curve lying on the line is zero for every t, which is reported as no roots. The extra
    // element proves that the output is cleared even when nothing is found.
    roots.push_back(7.0f);
    BezierUtil::roots(&flat, Vec2(0, 0), Vec2(2, 0), &roots);
    EXPECT_TRUE(roots.empty());
}

TEST(BezierUtilTest, CubicRootsAreTheRootsItWasBuiltFrom) {
    struct Case {
        double r0, r1, r2;
    };
    const Case cases[] = {{0.2, 0.5, 0.9}, {0.1, 0.45, 0.8}, {0.05, 0.3, 0.95}};
    for (const Case& c : cases) {
        const std::vector<Vec2> points = cubicWithRoots(c.r0, c.r1, c.r2);
        std::vector<float> roots;
        BezierUtil::roots(&points, Vec2(0, 0), Vec2(1, 0), &roots);
        ASSERT_EQ(roots.size(), 3u);
        // The order in which the cubic solver yields its roots is not part of the contract, so
        // they are sorted before comparison.
        std::sort(roots.begin(), roots.end());
        EXPECT_NEAR(roots[0], c.r0, 2e-6);
        EXPECT_NEAR(roots[1], c.r1, 2e-6);
        EXPECT_NEAR(roots[2], c.r2, 2e-6);
    }
    // Roots outside 0..1 are dropped.
    const std::vector<Vec2> points = cubicWithRoots(-0.5, 0.5, 1.5);
    std::vector<float> roots;
    BezierUtil::roots(&points, Vec2(0, 0), Vec2(1, 0), &roots);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_NEAR(roots[0], 0.5f, 2e-6f);
}

TEST(BezierUtilTest, CubicRootsOfAStraightEvenlySpacedCubic) {
    // Its aligned y is linear in t: no cubic term, which Cardano's formula divides by.
    std::unique_ptr<Bezier> line(BezierUtil::makeline(Vec2(0, -1), Vec2(3, 2)));
    std::vector<float> roots;
    BezierUtil::roots(&line->getPoints(), Vec2(-5, 0), Vec2(5, 0), &roots);
    ASSERT_EQ(roots.size(), 1u);
    // With y(t) = -1 + 3t the single root is 1/3.
    EXPECT_NEAR(roots[0], 1.0f / 3.0f, 1e-6f);
    // A quadratic in cubic form (a raised quadratic) against a line.
    Bezier quad(Vec2(0, -1), Vec2(1, 2), Vec2(2, -1));
    std::unique_ptr<Bezier> raised(quad.raise());
    BezierUtil::roots(&raised->getPoints(), Vec2(0, 0), Vec2(2, 0), &roots);
    // Raising the degree keeps the parametrisation, so the roots equal those of the quadratic
    // arch. The cubic term vanishes here and the solver has to drop to the quadratic formula.
    ASSERT_EQ(roots.size(), 2u);
    std::sort(roots.begin(), roots.end());
    EXPECT_NEAR(roots[0], (3.0 - std::sqrt(3.0)) / 6.0, 1e-5);
    EXPECT_NEAR(roots[1], (3.0 + std::sqrt(3.0)) / 6.0, 1e-5);
}

TEST(BezierUtilTest, RootsOfDegenerateInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> roots;
    const std::vector<Vec2> point4(4, Vec2(1, 1));
    BezierUtil::roots(&point4, Vec2(0, 0), Vec2(2, 0), &roots);
    EXPECT_TRUE(roots.empty());
    const std::vector<Vec2> withNan{Vec2(0, 0), Vec2(nan, 1), Vec2(2, -1), Vec2(3, 0)};
    BezierUtil::roots(&withNan, Vec2(0, 0), Vec2(3, 0), &roots);
    // No particular roots are demanded for NaN input, but whatever is returned must be usable as a
    // curve parameter. A NaN root would fail both comparisons.
    for (float r : roots) EXPECT_TRUE(r >= 0.0f && r <= 1.0f);
    // A zero-length reference line has no direction to align to. Returning at all is the
    // requirement here, so no result is checked.
    BezierUtil::roots(&withNan, Vec2(0, 0), Vec2(0, 0), &roots);
    const std::vector<Vec2> two{Vec2(0, 0), Vec2(1, 1)};
    BezierUtil::roots(&two, Vec2(0, 0), Vec2(1, 0), &roots);
    EXPECT_TRUE(roots.empty());
    BezierUtil::roots(nullptr, Vec2(0, 0), Vec2(1, 0), &roots);
    EXPECT_TRUE(roots.empty());
}

TEST(BezierUtilTest, DerivativeRoots) {
    std::vector<float> out;
    const std::vector<float> linear{1.0f, -1.0f};
    // Two coefficients describe a line from 1 to -1, which is 1 - 2t, with its zero at 0.5. Equal
    // coefficients, as in the next case, would make the divisor zero and must give nothing.
    BezierUtil::droots(&linear, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    const std::vector<float> constant{2.0f, 2.0f};
    BezierUtil::droots(&constant, &out);
    EXPECT_TRUE(out.empty());
    // 3 - 8t + 4t^2 in Bernstein form (3, -1, -1) has roots 0.5 and 1.5.
    const std::vector<float> quad{3.0f, -1.0f, -1.0f};
    BezierUtil::droots(&quad, &out);
    ASSERT_EQ(out.size(), 2u);
    std::sort(out.begin(), out.end());
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
    // The root 1.5 is kept: unlike roots(), droots() does not limit its results to 0..1, so
    // callers have to filter them.
    EXPECT_NEAR(out[1], 1.5f, 1e-6f);
    const std::vector<float> four{1, 2, 3, 4};
    BezierUtil::droots(&four, &out);
    EXPECT_TRUE(out.empty());
}

TEST(BezierUtilTest, InflectionOfAnSCurveIsWhereCurvatureChangesSign) {
    const std::vector<Vec2> s{Vec2(0, 0), Vec2(1, 2), Vec2(2, -2), Vec2(3, 0)};
    std::vector<float> out;
    BezierUtil::inflection(&s, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
    // Independent check: the cross product of first and second derivative changes sign there.
    auto curvatureSign = [&](double t) {
        const double mt = 1 - t;
        double d1x = 3 * (mt * mt * (s[1].x - s[0].x) + 2 * mt * t * (s[2].x - s[1].x) + t * t * (s[3].x - s[2].x));
        double d1y = 3 * (mt * mt * (s[1].y - s[0].y) + 2 * mt * t * (s[2].y - s[1].y) + t * t * (s[3].y - s[2].y));
        double d2x = 6 * (mt * (s[2].x - 2 * s[1].x + s[0].x) + t * (s[3].x - 2 * s[2].x + s[1].x));
        double d2y = 6 * (mt * (s[2].y - 2 * s[1].y + s[0].y) + t * (s[3].y - 2 * s[2].y + s[1].y));
        return d1x * d2y - d1y * d2x;
    };
    EXPECT_LT(curvatureSign(out[0] - 0.01) * curvatureSign(out[0] + 0.01), 0.0);

    const std::vector<Vec2> arc{Vec2(0, 0), Vec2(0, 1), Vec2(1, 1), Vec2(1, 0)};
    BezierUtil::inflection(&arc, &out);
    EXPECT_TRUE(out.empty());
    const std::vector<Vec2> three{Vec2(0, 0), Vec2(0, 1), Vec2(1, 1)};
    BezierUtil::inflection(&three, &out);
    EXPECT_TRUE(out.empty());
}

TEST(BezierUtilTest, ClosestTakesTheFirstOfEquals) {
    const std::vector<Vec2> table{Vec2(5, 5), Vec2(-1, 0), Vec2(1, 0), Vec2(0.5f, 3)};
    float d = 0;
    int index = -1;
    // The points (-1, 0) and (1, 0) are both at distance 1. Index 1 wins, so the comparison must
    // be strict for a later equal not to replace the earlier one.
    BezierUtil::closest(&table, Vec2(0, 0), &d, &index);
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(d, 1.0f);
    const std::vector<Vec2> empty;
    BezierUtil::closest(&empty, Vec2(0, 0), &d, &index);
    // An empty table still yields index 0, which is not a valid element. Callers must check for
    // emptiness or look at the huge distance before they use the index.
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(d, 9.223372e18f);
}

TEST(BezierUtilTest, BoxOfSeveralCurves) {
    std::unique_ptr<Bezier> a(BezierUtil::makeline(Vec2(0, 0), Vec2(2, 1)));
    std::unique_ptr<Bezier> b(BezierUtil::makeline(Vec2(-1, 3), Vec2(1, 4)));
    const std::vector<Bezier*> list{a.get(), b.get()};
    const Rect box = BezierUtil::find_bbox(&list);
    EXPECT_NEAR(box.getLeft(), -1.0f, 1e-6f);
    EXPECT_NEAR(box.getTop(), 0.0f, 1e-6f);
    EXPECT_NEAR(box.getRight(), 2.0f, 1e-6f);
    EXPECT_NEAR(box.getBottom(), 4.0f, 1e-6f);
    const std::vector<Bezier*> none;
    const Rect empty = BezierUtil::find_bbox(&none);
    // Without curves the box stays inverted, with a negative size on both axes. That tells it
    // apart from the zero-sized box of a single point.
    EXPECT_LT(empty.getSize().x, 0.0f);
    EXPECT_LT(empty.getSize().y, 0.0f);
}

TEST(BezierUtilTest, AlignPutsTheLineOnTheXAxis) {
    const std::vector<Vec2> points{Vec2(1, 1), Vec2(3, 3), Vec2(1, 3)};
    std::vector<Vec2> out;
    BezierUtil::align(&points, Vec2(1, 1), Vec2(3, 3), &out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(out[0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(out[1].x, std::sqrt(8.0f), 1e-5f);
    EXPECT_NEAR(out[1].y, 0.0f, 1e-5f);
    // The third point becomes (0, 2) after moving the line's start to the origin, and turning by
    // -45 degrees brings it to (sqrt 2, sqrt 2). The positive sign fixes the direction of
    // rotation.
    EXPECT_NEAR(out[2].y, std::sqrt(2.0f), 1e-5f);
}

TEST(BezierUtilTest, PairIterationOfCrossingStraightCubics) {
    std::unique_ptr<Bezier> a(BezierUtil::makeline(Vec2(0, 0), Vec2(100, 100)));
    std::unique_ptr<Bezier> b(BezierUtil::makeline(Vec2(0, 60), Vec2(100, 40)));
    // The crossing: (t, t*100) = (s*100, 60 - 20 s) -> t = s = 0.5.
    std::vector<Vec2> out;
    BezierUtil::pair_iteration(a.get(), b.get(), &out);
    ASSERT_FALSE(out.empty());
    // Each result is a pair of parameters, not a position: one component belongs to the first
    // curve and the other to the second. Subdivision may report the same crossing repeatedly, so
    // more than one entry is allowed as long as no two are nearly equal.
    for (const Vec2& p : out) {
        EXPECT_NEAR(p.x, 0.5f, 0.01f);
        EXPECT_NEAR(p.y, 0.5f, 0.01f);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        for (size_t j = i + 1; j < out.size(); ++j) EXPECT_FALSE(out[i].equal(out[j], 1e-6f));
    }
}

TEST(BezierUtilTest, PairIterationEndsOnCoincidentAndBrokenCurves) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::unique_ptr<Bezier> a(new Bezier(Vec2(0, 0), Vec2(300, 500), Vec2(600, -500), Vec2(900, 0)));
    std::unique_ptr<Bezier> same(static_cast<Bezier*>(a->duplicate()));
    std::vector<Vec2> out;
    // Identical curves overlap everywhere, so halving them never separates their boxes. The step
    // limit is what ends the search, and it also bounds the number of results.
    BezierUtil::pair_iteration(a.get(), same.get(), &out);
    EXPECT_FALSE(out.empty());
    EXPECT_LE(out.size(), size_t(BezierUtil::kPairIterationMaxSteps));

    std::unique_ptr<Bezier> broken(new Bezier(Vec2(0, 0), Vec2(nan, 1), Vec2(2, 2), Vec2(3, 0)));
    out.clear();
    BezierUtil::pair_iteration(a.get(), broken.get(), &out);
    std::unique_ptr<Bezier> huge(new Bezier(Vec2(-inf, 0), Vec2(0, inf), Vec2(2, 2), Vec2(inf, 0)));
    BezierUtil::pair_iteration(a.get(), huge.get(), &out);
    // All four points coincide, so the box has no size and halving cannot shrink it. The point
    // also lies on the other curve, at its middle, so the pair is not rejected by a box test. Here
    // too, coming back is the check.
    std::unique_ptr<Bezier> point(new Bezier(Vec2(450, 0), Vec2(450, 0), Vec2(450, 0), Vec2(450, 0)));
    BezierUtil::pair_iteration(point.get(), same.get(), &out);
    BezierUtil::pair_iteration(point.get(), point.get(), &out);
}
