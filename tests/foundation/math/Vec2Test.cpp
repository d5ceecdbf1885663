/*
 * Fixes the behaviour of 2D float and integer vectors, mainly where formulas meet zero lengths,
 * axis directions, tolerances and integer limits. Some operations change the vector they are
 * called on and others return a result, so the tests check the object in the first case and the
 * returned value in the second. Angles are in degrees, and a positive turn leads from +x to +y.
 * The segment test seeds its outputs with marker values to tell written results from untouched
 * ones. The integer tests pin results for divisions and overflows that plain C++ leaves undefined.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "foundation/math/MathTestExpect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"

using namespace Orrin::Core;
using namespace kytest;

// Equality fits a limit of 1e-6 per axis, bounds included: (1e-6, -1e-6) is about 1.41e-6 away and
// still equal. equalWithTolerance instead uses the distance and is strict, so (3, 4) at distance 5
// fails a tolerance of 5 and passes 5.0001.
TEST(Vec2Test, EqualityTolerances) {
    EXPECT_TRUE(Vec2(0, 0) == Vec2(1e-6f, -1e-6f));
    EXPECT_FALSE(Vec2(0, 0) == Vec2(1.5e-6f, 0));
    EXPECT_TRUE(Vec2(0, 0) != Vec2(1.5e-6f, 0));
    EXPECT_FALSE(Vec2::equalWithTolerance(Vec2(0, 0), Vec2(3, 4), 5.0f));
    EXPECT_TRUE(Vec2::equalWithTolerance(Vec2(0, 0), Vec2(3, 4), 5.0001f));
    EXPECT_FALSE(Vec2::negligible(1e-6f));
    EXPECT_FALSE(Vec2::negligible(-1e-6f));
    EXPECT_TRUE(Vec2::negligible(9e-7f));
    // The limit is below 0.25 on each axis, not on the distance: (0.24, -0.24) lies about 0.34
    // away and is still a duplicate.
    EXPECT_TRUE(Vec2::isDuplicate(Vec2(0, 0), Vec2(0.24f, -0.24f)));
    EXPECT_FALSE(Vec2::isDuplicate(Vec2(0, 0), Vec2(0.25f, 0)));
    // Vectors pointing in opposite directions count as collinear, since the cross product 1 * -4 -
    // 2 * -2 is 0.
    EXPECT_TRUE(Vec2(1, 2).isCollinear(Vec2(-2, -4)));
    EXPECT_TRUE(Vec2(1, 2).isOrthogonal(Vec2(-2, 1)));
    EXPECT_FALSE(Vec2(1, 2).isOrthogonal(Vec2(1, 1)));
}

TEST(Vec2Test, LengthAndNormalize) {
    // A zero vector has no direction, so normalize picks (1, 0). setLength depends on the same
    // choice, which is why a zero vector set to length 3 ends at (3, 0).
    Vec2 z;
    z.normalize();
    expectVec(z, 1, 0, 0);
    Vec2 z3;
    z3.setLength(3);
    expectVec(z3, 3, 0, 0);
    Vec2 v(3, 4);
    v.setLength(10);
    expectVec(v, 6, 8);
    // The static form returns the length measured before scaling. At 1e-7 it leaves the components
    // alone rather than dividing by a tiny number, so a caller has to look at the returned length
    // to know whether x and y are a unit vector.
    float x = 1e-7f, y = 0;
    EXPECT_FLOAT_EQ(Vec2::normalize(&x, &y), 1e-7f);
    EXPECT_FLOAT_EQ(x, 1e-7f);
    x = 3;
    y = 4;
    EXPECT_FLOAT_EQ(Vec2::normalize(&x, &y), 5.0f);
    expectVec(Vec2(x, y), 0.6f, 0.8f);
    float fa[] = {9, 1, 2};
    Vec2 f(5, 5);
    // A null array leaves the vector unchanged. The second argument is an offset in elements, so
    // offset 1 skips the 9 and reads 1 and 2.
    f.fromArray(nullptr, 0);
    expectVec(f, 5, 5, 0);
    f.fromArray(fa, 1);
    expectVec(f, 1, 2, 0);
}

TEST(Vec2Test, AnglesInDegrees) {
    struct Case {
        Vec2 v;
        float deg;
    } cases[] = {
        {{0, 0}, 0}, {{0, 1}, 90}, {{-1, 0}, 180}, {{0, -1}, -90}, {{1, 1}, 45},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.v.getAngle(), c.deg, 1e-4f) << c.v.x << "," << c.v.y;
    Vec2 r(1, 0);
    r.rotate(90);
    // These compare exactly, without tolerance. rotate must use this degree factor and float sine
    // and cosine, and must not snap 90 degrees to a clean zero, which the EXPECT_NE below
    // confirms.
    EXPECT_EQ(r.x, std::cos(90 * 0.017453292f));
    EXPECT_EQ(r.y, std::sin(90 * 0.017453292f));
    EXPECT_NE(r.x, 0.0f);
    Vec2 untouched(0.1f, 0.2f);
    untouched.rotate(0);
    EXPECT_EQ(untouched.x, 0.1f);
    Vec2 around(2, 1);
    // The offset from the centre is rotated and the centre added back: (2, 1) - (1, 1) = (1, 0)
    // turns to (-1, 0), giving (0, 1). rotateAround changes the vector itself, while rotateRound
    // hands back its result.
    around.rotateAround(180, Vec2(1, 1));
    expectVec(around, 0, 1);
    expectVec(Vec2(2, 1).rotateRound(90, Vec2(1, 1)), 1, 2);
    EXPECT_NEAR(Vec2(1, 0).angleBetween(Vec2(0, 1)), 90, 1e-4f);
    EXPECT_NEAR(Vec2(0, 1).angleBetween(Vec2(1, 0)), -90, 1e-4f);
    Vec2 s(0, 2);
    // setAngle keeps the length, so (0, 2) turned to angle 0 becomes (2, 0) and not a unit vector.
    s.setAngle(0);
    expectVec(s, 2, 0);
}

TEST(Vec2Test, Geometry) {
    // dotProduction multiplies component by component (1 * 3, 2 * 4) and returns a vector; dot is
    // the one that gives the scalar sum 11.
    expectVec(Vec2(1, 2).dotProduction(Vec2(3, 4)), 3, 8);
    EXPECT_FLOAT_EQ(Vec2(1, 2).dot(Vec2(3, 4)), 11);
    EXPECT_FLOAT_EQ(Vec2(1, 2).cross(Vec2(3, 4)), -2);
    EXPECT_FLOAT_EQ(Vec2::cross(1, 2, 3, 4), -2);
    expectVec(Vec2(1, 2).perpindicularLeft(), -2, 1);
    expectVec(Vec2(1, 2).normal(), -2, 1);
    expectVec(Vec2(1, 2).perpindicularRight(), 2, -1);
    Vec2 p(1, 2);
    p.prepen();
    expectVec(p, -2, 1);
    expectVec(Vec2(2, 3).project(Vec2(1, 0)), 2, 0);
    // Projecting onto a zero vector gives zero instead of dividing by its squared length.
    expectVec(Vec2(2, 3).project(Vec2(0, 0)), 0, 0, 0);
    EXPECT_FLOAT_EQ(Vec2(5, 3).distanceToLine(Vec2(0, 0), Vec2(1, 0)), 3);
    // The length is measured from the first line point along the line: 5 - 1 = 4.
    EXPECT_FLOAT_EQ(Vec2(5, 3).lineProjectionLength(Vec2(1, 0), Vec2(2, 0)), 4);
    // The remainder takes the sign of the left operand, so -7 % 2 is -1.
    expectVec(Vec2(7, -7) % Vec2(2, 2), 1, -1);
    EXPECT_EQ(Vec2(1, 1).getQuadrant(), 1);
    // Points on an axis still get a quadrant: the negative x axis belongs to 2 and the negative y
    // axis to 4.
    EXPECT_EQ(Vec2(-1, 0).getQuadrant(), 2);
    EXPECT_EQ(Vec2(-1, -1).getQuadrant(), 3);
    EXPECT_EQ(Vec2(0, -1).getQuadrant(), 4);
    Vec2 c(-5, 5);
    c.clamp(Vec2(0, 0), Vec2(1, 1));
    expectVec(c, 0, 1, 0);
    Vec2 fs(1, -2);
    // Takes only the signs of the argument and keeps the magnitudes, so (1, -2) becomes (-1, -2).
    fs.followSigns(Vec2(-3, -3));
    expectVec(fs, -1, -2, 0);
    // The factor is not limited to 0..1; 1.5 runs past the end point.
    expectVec(Vec2::lerp(Vec2(0, 0), Vec2(2, 4), 1.5f), 3, 6);
    // The result is the plain cross product of the two edges, which is twice the triangle's area
    // of 0.5.
    EXPECT_FLOAT_EQ(Vec2::signedArea(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)), 1);
    // The crossing at (0, 0) is an end point of the first segment, so touching counts as
    // intersecting.
    EXPECT_TRUE(Vec2::intersecting(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(0, -1)));
    EXPECT_FALSE(Vec2::intersecting(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(3, 1)));
    expectVec(Vec2::centerToTopLefetPoint(Vec2(0, 0), Vec2(100, 50)), 50, 25);
    // The conversion flips y: x is 10 + 100 / 2 = 60 and y is 50 / 2 - 10 = 15. The next line
    // checks that the reverse call restores (10, 10).
    expectVec(Vec2::centerToTopLefetPoint(Vec2(10, 10), Vec2(100, 50)), 60, 15);
    expectVec(Vec2::topLeftToCenterPoint(Vec2(60, 15), Vec2(100, 50)), 10, 10);
    Vec2 v(1, 0);
    // v points away from (0, 0) as seen from (1, 0), so it is flipped and the call reports a
    // change. The repeated call finds it already pointing inward and returns false.
    EXPECT_TRUE(Vec2::anchorInward(v, Vec2(1, 0), Vec2(0, 0)));
    expectVec(v, -1, 0, 0);
    EXPECT_FALSE(Vec2::anchorInward(v, Vec2(1, 0), Vec2(0, 0)));
}

// The answer does not follow from the dot product: (1, 0) with (0, 1) and (1, 1) with (-1, 1) both
// have a dot product of 0, yet the first pair is opposite and the second is not.
TEST(Vec2Test, OppositeQuadrant) {
    struct Case {
        Vec2 a, b;
        bool expected;
    } cases[] = {
        {{0, 0}, {0, 0}, false}, {{1, 0}, {-1, 0}, true},  {{1, 1}, {-1, 1}, false}, {{1, 1}, {-1, -1}, true},
        {{1, 0}, {0, 1}, true},  {{1, 0}, {1, -1}, false}, {{0, 2}, {0, -3}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Vec2::oppositeQuadrant(c.a, c.b), c.expected);
}

// t is the position along a to b and u along c to d, with 0 and 1 still inside. The crossing is
// computed for the infinite lines, so the outside codes still deliver a point: t = 2 on a segment
// of length 1 gives (2, 0). Parallel lines give (0, 0) and collinear ones the midpoint of the
// first segment, without touching t or u.
TEST(Vec2Test, IntersectResultCodes) {
    struct Case {
        Vec2 a, b, c, d;
        int code;
        Vec2 out;
        double t, u;  // NaN: not written
    } cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, Vec2::kIntersectInside, {1, 0}, 0.5, 0.5},
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, Vec2::kIntersectParallel, {0, 0}, NAN, NAN},
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, Vec2::kIntersectCollinear, {0.5f, 0}, NAN, NAN},
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, Vec2::kIntersectOutsideFirst, {2, 0}, 2.0, 0.5},
        {{0, 0}, {2, 0}, {1, 1}, {1, 2}, Vec2::kIntersectOutsideSecond, {1, 0}, 0.5, -1.0},
        {{0, 0}, {1, 0}, {3, 1}, {3, 2}, Vec2::kIntersectOutsideBoth, {3, 0}, 3.0, -1.0},
        {{0, 0}, {2, 0}, {2, 0}, {2, 2}, Vec2::kIntersectInside, {2, 0}, 1.0, 0.0},  // shared end point
    };
    for (const auto& c : cases) {
        // Starting at (9, 9) shows that out is written for every code, even for parallel lines.
        Vec2 out(9, 9);
        double t = NAN, u = NAN;
        EXPECT_EQ(Vec2::intersect(c.a, c.b, c.c, c.d, out, &t, &u), c.code);
        expectVec(out, c.out.x, c.out.y);
        // NaN never compares equal to itself, so untouched outputs need isnan rather than a
        // numeric comparison.
        if (std::isnan(c.t)) {
            EXPECT_TRUE(std::isnan(t));
            EXPECT_TRUE(std::isnan(u));
        } else {
            EXPECT_NEAR(t, c.t, 1e-6);
            EXPECT_NEAR(u, c.u, 1e-6);
        }
    }
    Vec2 out;
    // t and u are optional and may be null. These are the segments of the first row, so the
    // literal 1 also fixes the numeric value of kIntersectInside.
    EXPECT_EQ(Vec2::intersect(Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1), out, nullptr, nullptr), 1);
}

// Integer division by zero gives 0 for that component alone, while a remainder by zero keeps the
// dividend. Sums and products wrap: 0x10000 * 0x10000 is 2^32, whose low 32 bits are 0.
// Multiplying by a float cuts toward zero (-1.5 to -1), stops at the int limits and turns NaN into
// 0. INT_MIN / -1 needs its own handling, as the true quotient does not fit an int.
TEST(Vec2iTest, ArithmeticTable) {
    struct Case {
        const char* what;
        Vec2i got, expected;
    } cases[] = {
        {"div int", Vec2i(7, -7) / 2, {3, -3}},
        {"mod", Vec2i(7, -7) % Vec2i(2, 2), {1, -1}},
        {"mult float", Vec2i(3, 3) * 0.5f, {1, 1}},
        {"mult float neg", Vec2i(-3, 3) * 0.5f, {-1, 1}},
        {"div zero x", Vec2i(7, 8) / Vec2i(0, 2), {0, 4}},
        {"div zero int", Vec2i(7, -8) / 0, {0, 0}},
        {"mod zero", Vec2i(7, -8) % Vec2i(0, 0), {7, -8}},
        {"div min by -1", Vec2i(INT_MIN, 4) / Vec2i(-1, -1), {INT_MIN, -4}},
        {"mod min by -1", Vec2i(INT_MIN, 5) % Vec2i(-1, -1), {0, 0}},
        {"add wraps", Vec2i(INT_MAX, 0) + Vec2i(1, 0), {INT_MIN, 0}},
        {"mult wraps", Vec2i(0x10000, 2) * Vec2i(0x10000, 3), {0, 6}},
        {"sub int", Vec2i(5, 5) - 7, {-2, -2}},
        {"mult float saturates", Vec2i(INT_MAX, 0) * 4.0f, {INT_MAX, 0}},
        {"mult float nan", Vec2i(1, 1) * NAN, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what << ": " << c.got.x << "," << c.got.y;
    Vec2i v(9, 9);
    // The compound operators must follow the same rules as the binary ones in the table, including
    // zero for a zero divisor.
    v /= 0;
    EXPECT_EQ(v, Vec2i(0, 0));
    v.set(6, 6);
    v *= 1.5f;
    EXPECT_EQ(v, Vec2i(9, 9));
    int arr[] = {4, 5, 6};
    v.fromArray(nullptr, 0);
    EXPECT_EQ(v, Vec2i(9, 9));
    v.fromArray(arr, 1);
    EXPECT_EQ(v, Vec2i(5, 6));
    EXPECT_EQ(Vec2i(3, 4).lengthSquare(), 25);
    EXPECT_FLOAT_EQ(Vec2i(3, 4).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vec2i(4, 5).distance(Vec2i(1, 1)), 5.0f);
    EXPECT_EQ(Vec2i(3, -4).toVec2(), Vec2(3, -4));
    EXPECT_TRUE(Vec2i().isZero());
}
