// 3 × 3 matrix: axis-angle conversions, Euler angles in all six orders (round trips and gimbal
// lock), inverse, orthonormalisation and interpolation of rotations.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh/MeshTestUtil.h"
#include "mesh/wml/Matrix3.h"

namespace {

using namespace Orrin::Core::Wml;
using meshtest::maxDifference;

// Reference rotation written out from sine and cosine, so the checks do not lean on the library's
// own axis-angle constructor. A positive angle turns x towards y for column vectors.
Matrix3 rotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(c, -s, 0, s, c, 0, 0, 0, 1);
}

TEST(WmlMatrix3, AxisAngle) {
    Vector3 axis;
    // The starting value of -1 makes sure that the zero checked below was written by the call.
    float angle = -1.0f;
    // Without a rotation any axis would fit; the x axis is the fixed choice, so callers still get
    // a unit vector.
    Matrix3::IDENTITY.ToAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3::UNIT_X);

    // A half turn is symmetric, so the differences of mirrored entries, which normally give the
    // axis, are all zero. The trace of -1 gives cos = (-1 - 1) / 2 = -1, and the axis has to come
    // from the diagonal, whose largest entry is the one for z.
    Matrix3(-1, 0, 0, 0, -1, 0, 0, 0, 1).ToAxisAngle(axis, angle);
    EXPECT_EQ(angle, Math::PI);
    EXPECT_EQ(axis, Vector3::UNIT_Z);

    EXPECT_LT(maxDifference(Matrix3(Vector3::UNIT_Z, Math::HALF_PI), Matrix3(0, -1, 0, 1, 0, 0, 0, 0, 1)), 1e-6f);

    Vector3 unit(1, 2, 2);
    // The constructor expects a unit axis. The length here is 3, so the axis becomes (1/3, 2/3,
    // 2/3).
    unit.Normalize();
    Matrix3(unit, 0.75f).ToAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 0.75f, 1e-5f);
    EXPECT_LT((axis - unit).Length(), 1e-5f);
}

TEST(WmlMatrix3, EulerAnglesRoundTripInAllSixOrders) {
    using From = void (Matrix3::*)(float, float, float);
    using To = bool (Matrix3::*)(float&, float&, float&) const;
    // Pairs each composition with its own extraction through member pointers, so all six orders
    // run through the same checks; matching the wrong two would fail at once.
    struct Order {
        const char* name;
        From from;
        To to;
    };
    const Order orders[] = {
        {"XYZ", &Matrix3::FromEulerAnglesXYZ, &Matrix3::ToEulerAnglesXYZ},
        {"XZY", &Matrix3::FromEulerAnglesXZY, &Matrix3::ToEulerAnglesXZY},
        {"YXZ", &Matrix3::FromEulerAnglesYXZ, &Matrix3::ToEulerAnglesYXZ},
        {"YZX", &Matrix3::FromEulerAnglesYZX, &Matrix3::ToEulerAnglesYZX},
        {"ZXY", &Matrix3::FromEulerAnglesZXY, &Matrix3::ToEulerAnglesZXY},
        {"ZYX", &Matrix3::FromEulerAnglesZYX, &Matrix3::ToEulerAnglesZYX},
    };
    std::mt19937 rng(12);
    // Away from gimbal lock: the middle angle stays 0.3 rad from ±pi/2, the others inside ±3.
    std::uniform_real_distribution<float> outer(-3.0f, 3.0f);
    // The middle angle comes from an arcsine and can just be recovered within ±π/2. The outer
    // angles come back within ±π, so keeping them inside ±3 avoids answers that differ by a full
    // turn.
    std::uniform_real_distribution<float> middle(-Math::HALF_PI + 0.3f, Math::HALF_PI - 0.3f);
    for (const Order& order : orders) {
        for (int trial = 0; trial < 1000; ++trial) {
            const float a = outer(rng), b = middle(rng), c = outer(rng);
            Matrix3 m;
            (m.*order.from)(a, b, c);
            float ra, rb, rc;
            // True means that the angles are unique, which the three comparisons with the inputs
            // depend on.
            ASSERT_TRUE((m.*order.to)(ra, rb, rc)) << order.name;
            EXPECT_NEAR(ra, a, 1e-5f) << order.name << " trial " << trial;
            EXPECT_NEAR(rb, b, 1e-5f) << order.name << " trial " << trial;
            EXPECT_NEAR(rc, c, 1e-5f) << order.name << " trial " << trial;
        }
    }
}

TEST(WmlMatrix3, EulerAnglesAtGimbalLock) {
    Matrix3 m;
    m.FromEulerAnglesXYZ(0.1f, 0.2f, 0.3f);
    float a, b, c;
    ASSERT_TRUE(m.ToEulerAnglesXYZ(a, b, c));
    EXPECT_NEAR(a, 0.1f, 1e-6f);
    EXPECT_NEAR(b, 0.2f, 1e-6f);
    EXPECT_NEAR(c, 0.3f, 1e-6f);

    // With the middle angle at π/2 both outer rotations turn about the same axis, so just their
    // sum is determined. The extraction puts it all in the first angle, 0.1 + 0.3 = 0.4, and sets
    // the last to zero.
    m.FromEulerAnglesXYZ(0.1f, Math::HALF_PI, 0.3f);
    // False here means that the angles are not unique, not that they are unusable: they still
    // describe the matrix.
    EXPECT_FALSE(m.ToEulerAnglesXYZ(a, b, c));
    EXPECT_EQ(b, Math::HALF_PI);
    EXPECT_EQ(c, 0.0f);
    EXPECT_NEAR(a, 0.4f, 1e-6f);

    // Not a number counts as the upper case.
    Matrix3 broken = Matrix3::IDENTITY;
    // In this order the entry at row 0, column 2 is the sine of the middle angle, so it alone
    // decides which case is taken.
    broken[0][2] = NAN;
    EXPECT_FALSE(broken.ToEulerAnglesXYZ(a, b, c));
    EXPECT_EQ(b, Math::HALF_PI);
}

TEST(WmlMatrix3, InverseDeterminantAndAdjoint) {
    // The reciprocals of powers of two are exact, which permits a comparison without tolerance.
    EXPECT_EQ(maxDifference(Matrix3(2.0f, 4.0f, 8.0f).Inverse(), Matrix3(0.5f, 0.25f, 0.125f)), 0.0f);
    // Two equal rows make the determinant zero, and the zero matrix is returned in place of an
    // inverse.
    EXPECT_EQ(maxDifference(Matrix3(1, 2, 3, 1, 2, 3, 0, 1, 5).Inverse(), Matrix3::ZERO), 0.0f);
    const Matrix3 m(2, 1, 0, 1, 3, 1, 0, 1, 4);
    // Expanding along the first row gives 2 · (12 - 1) - 1 · (4 - 0) = 18. The adjoint times the
    // matrix must then be 18 on the diagonal and zero elsewhere.
    EXPECT_FLOAT_EQ(m.Determinant(), 18.0f);
    EXPECT_LT(maxDifference(m.Inverse() * m, Matrix3::IDENTITY), 1e-6f);
    EXPECT_LT(maxDifference(m.Adjoint() * m, Matrix3(18.0f, 18.0f, 18.0f)), 1e-5f);
}

TEST(WmlMatrix3, ConstructorsAndOrthonormalize) {
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(maxDifference(Matrix3(values, false), Matrix3(1, 4, 7, 2, 5, 8, 3, 6, 9)), 0.0f);
    const Vector3 u(1, 2, 3), v(4, 5, 6), w(7, 8, 9);
    // The flag means columns for vectors but rows for a flat array, so a false here matches a true
    // there.
    EXPECT_EQ(maxDifference(Matrix3(u, v, w, false), Matrix3(values, true)), 0.0f);
    EXPECT_EQ(maxDifference(Matrix3(u, v, w, true), Matrix3(values, false)), 0.0f);
    const Vector3 columns[3] = {u, v, w};
    EXPECT_EQ(maxDifference(Matrix3(columns, true), Matrix3(values, false)), 0.0f);
    // Two vectors form the outer product; with the x axis as the second, u lands in the first
    // column.
    EXPECT_EQ(maxDifference(Matrix3(u, Vector3::UNIT_X), Matrix3(1, 0, 0, 2, 0, 0, 3, 0, 0)), 0.0f);

    Matrix3 identity = Matrix3::IDENTITY;
    identity.Orthonormalize();
    EXPECT_EQ(maxDifference(identity, Matrix3::IDENTITY), 0.0f);
    // The columns are made orthogonal in turn: the first stays (1, 0, 0), and the second, (1, 1,
    // 0), loses its part along it and becomes (0, 1, 0).
    Matrix3 sheared(1, 1, 0, 0, 1, 0, 0, 0, 1);
    sheared.Orthonormalize();
    EXPECT_LT(maxDifference(sheared, Matrix3::IDENTITY), 1e-6f);
}

TEST(WmlMatrix3, Slerp) {
    // The angle of the relative rotation is scaled by t, so half of 1 rad about z is 0.5 rad. With
    // the identity as the start, the relative rotation is the end rotation itself.
    EXPECT_LT(maxDifference(Matrix3::Slerp(0.5f, Matrix3::IDENTITY, rotationZ(1.0f)), rotationZ(0.5f)), 1e-6f);
    EXPECT_LT(maxDifference(Matrix3::Slerp(0.0f, Matrix3::IDENTITY, rotationZ(1.0f)), Matrix3::IDENTITY), 1e-6f);
    // R0 does not multiply the result: at t = 1 it is R0ᵀ·R1.
    EXPECT_LT(maxDifference(Matrix3::Slerp(1.0f, rotationZ(0.25f), rotationZ(1.0f)), rotationZ(0.75f)), 1e-6f);
}

}  // namespace
