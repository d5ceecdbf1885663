// Fixed-size vectors: normalisation, perpendiculars and cross products, orthonormal bases, and the
// division by zero that gives MAX_REAL instead of infinities.

#include <gtest/gtest.h>

#include <cmath>

#include "mesh/wml/Vector2.h"
#include "mesh/wml/Vector3.h"
#include "mesh/wml/Vector4.h"

namespace {

using namespace Orrin::Core::Wml;

TEST(WmlVector, NormalizeReturnsTheLengthOrZero) {
    // Normalize works in place and returns the old length, so the test needs its own copy of the
    // constant.
    Vector2 zero = Vector2::ZERO;
    EXPECT_EQ(zero.Normalize(), 0.0f);
    EXPECT_EQ(zero, Vector2::ZERO);

    Vector2 v(3.0f, 4.0f);
    EXPECT_FLOAT_EQ(v.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v.X(), 0.6f);
    EXPECT_FLOAT_EQ(v.Y(), 0.8f);

    // The test is strictly greater than EPSILON.
    Vector2 tiny(Math::EPSILON, 0.0f);
    EXPECT_EQ(tiny.Normalize(), 0.0f);
    // A vector too short to normalise is set to zero, not left as it was.
    EXPECT_EQ(tiny.X(), 0.0f);
    Vector2 small(2.0f * Math::EPSILON, 0.0f);
    EXPECT_GT(small.Normalize(), 0.0f);
    EXPECT_FLOAT_EQ(small.X(), 1.0f);
}

TEST(WmlVector, ArithmeticAndDivisionByZero) {
    const Vector3 a(1.0f, 2.0f, 3.0f), b(4.0f, 5.0f, 6.0f);
    EXPECT_EQ(a.Dot(b), 32.0f);
    EXPECT_EQ(a.SquaredLength(), 14.0f);
    const Vector3 sum = a + b;
    EXPECT_EQ(sum, Vector3(5.0f, 7.0f, 9.0f));
    EXPECT_EQ(Vector3(b - a), Vector3(3.0f, 3.0f, 3.0f));
    EXPECT_EQ(Vector3(2.0f * a), Vector3(2.0f, 4.0f, 6.0f));
    EXPECT_EQ(Vector3(a / 2.0f), Vector3(0.5f, 1.0f, 1.5f));
    const Vector3 inf = a / 0.0f;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inf[i], 3.4028235e38f);
    const Vector2 v2 = 2.0f * Vector2(1.0f, -1.0f);
    EXPECT_EQ(v2, Vector2(2.0f, -2.0f));
    // (0, 0, 0, 1) + (1, 0, 0, 0) = (1, 0, 0, 1), and times 3 that is (3, 0, 0, 3).
    Vector4 v4 = Vector4::UNIT_W;
    v4 += Vector4::UNIT_X;
    v4 *= 3.0f;
    EXPECT_EQ(v4, Vector4(3.0f, 0.0f, 0.0f, 3.0f));
    // The vector converts implicitly to a pointer to its components, which lie in the order x, y,
    // z, w, so index 3 is w.
    const float* p = v4;
    EXPECT_EQ(p[3], 3.0f);
}

TEST(WmlVector, TwoDimensionalPerpendiculars) {
    const Vector2 v(1.0f, 2.0f);
    // Perp turns (x, y) into (y, -x), a clockwise quarter turn: (1, 2) becomes (2, -1).
    EXPECT_EQ(v.Perp(), Vector2(2.0f, -1.0f));
    // In two dimensions Cross gives the same perpendicular whatever its argument, even for the
    // zero vector; UnitCross below is that perpendicular divided by its length, sqrt(5).
    EXPECT_EQ(v.Cross(Vector2(7.0f, 9.0f)), Vector2(2.0f, -1.0f));
    EXPECT_EQ(v.Cross(Vector2::ZERO), Vector2(2.0f, -1.0f));
    const Vector2 unit = v.UnitCross(Vector2::UNIT_X);
    EXPECT_FLOAT_EQ(unit.Length(), 1.0f);
    EXPECT_FLOAT_EQ(unit.X(), 2.0f / std::sqrt(5.0f));
    // Kross is the scalar x1 * y2 - y1 * x2, so swapping the operands flips its sign.
    EXPECT_EQ(Vector2::UNIT_X.Kross(Vector2::UNIT_Y), 1.0f);
    EXPECT_EQ(Vector2::UNIT_Y.Kross(Vector2::UNIT_X), -1.0f);

    Vector2 a(2.0f, 0.0f), b(1.0f, 1.0f);
    // a is normalised to (1, 0) first; then b loses its part along a, (1, 1) - (1, 0) = (0, 1),
    // which is already of unit length.
    Vector2::Orthonormalize(a, b);
    EXPECT_EQ(a, Vector2::UNIT_X);
    EXPECT_EQ(b, Vector2::UNIT_Y);
    Vector2 u, w(0.0f, 3.0f);
    // With false, w need not have unit length: it is normalised in place, here from (0, 3) to (0,
    // 1), and u is its Perp, (1, 0).
    Vector2::GenerateOrthonormalBasis(u, w, false);
    EXPECT_EQ(w, Vector2::UNIT_Y);
    EXPECT_EQ(u, Vector2(1.0f, 0.0f));
}

TEST(WmlVector, ThreeDimensionalCrossAndBases) {
    EXPECT_EQ(Vector3::UNIT_X.Cross(Vector3::UNIT_Y), Vector3::UNIT_Z);
    // By components: 2 * 6 - 3 * 5 = -3, 3 * 4 - 1 * 6 = 6 and 1 * 5 - 2 * 4 = -3.
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f).Cross(Vector3(4.0f, 5.0f, 6.0f)), Vector3(-3.0f, 6.0f, -3.0f));
    EXPECT_FLOAT_EQ(Vector3(2.0f, 0.0f, 0.0f).UnitCross(Vector3(0.0f, 5.0f, 0.0f)).Z(), 1.0f);

    // |w.x| = |w.y| takes the first branch.
    Vector3 u, v, w = Vector3::UNIT_Z;
    Vector3::GenerateOrthonormalBasis(u, v, w, true);
    EXPECT_EQ(u, Vector3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(v, Vector3(0.0f, -1.0f, 0.0f));

    Vector3 w2(1.0f, 5.0f, 2.0f);
    Vector3::GenerateOrthonormalBasis(u, v, w2, false);
    EXPECT_NEAR(u.Dot(v), 0.0f, 1e-6f);
    EXPECT_NEAR(u.Dot(w2), 0.0f, 1e-6f);
    EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);
    // u x v has unit length, so this difference vanishes only because w2, of length sqrt(30), was
    // normalised in place; it also shows that the basis is right-handed.
    EXPECT_NEAR((u.Cross(v) - w2).Length(), 0.0f, 1e-6f);

    // The zero vector stays zero and takes nothing away from the others. The last one loses half
    // of (1, 1, 0), leaving (0.5, -0.5, 1) before it is scaled to unit length.
    Vector3 basis[3] = {Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 0.0f), Vector3(1.0f, 0.0f, 1.0f)};
    Vector3::Orthonormalize(basis);
    EXPECT_EQ(basis[0], Vector3::ZERO);
    EXPECT_NEAR(basis[1].Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(basis[2].Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(basis[1].Dot(basis[2]), 0.0f, 1e-6f);
}

}  // namespace
