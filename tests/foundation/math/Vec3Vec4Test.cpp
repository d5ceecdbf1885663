/*
 * Checks 3D and 4D vectors, alone and together with matrices and quaternions. Degenerate input is
 * pinned throughout: zero vectors, null arrays and out-of-range indices have fixed results that
 * callers can rely on. Rotations are computed along separate paths and compared with each other,
 * so a sign or order change in one of them shows up. Angles are in radians here, and the two
 * vector types use different equality rules.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/Mat4.h"
#include "foundation/math/MathTestExpect.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

using namespace Orrin::Core;
using namespace kytest;

TEST(Vec3Test, EqualityAndComponents) {
    EXPECT_TRUE(Vec3(1, 2, 3) == Vec3(1 + 1e-6f, 2, 3));
    // Each component may differ by 1e-6. This point is about 1.73e-6 away in distance and still
    // equal, so the limit is not on the length of the difference.
    EXPECT_TRUE(Vec3(0, 0, 0) == Vec3(1e-6f, -1e-6f, 1e-6f));
    EXPECT_FALSE(Vec3(0, 0, 0) == Vec3(0, 0, 2e-6f));
    struct Case {
        Vec3 v;
        int index;
    } cases[] = {
        {{1, 1, 1}, 2}, {{2, 2, 1}, 1}, {{-5, 1, 1}, 0}, {{0, 0, 0}, 2}, {{1, -3, 2}, 1},
    };
    // Ties go to the higher index, so (1, 1, 1) and the zero vector give 2 and (2, 2, 1) gives 1.
    // Signs are ignored, which makes -5 the largest.
    for (const auto& c : cases) EXPECT_EQ(c.v.largestAbsComponent(), c.index);
    Vec3 s;
    s.set(0, 1.0f);
    s.set(1, 2.0f);
    // The out-of-range index 7 is not rejected; it lands in z.
    s.set(7, 3.0f);
    expectVec(s, 1, 2, 3, 0);
    expectVec(Vec3(2.0f), 2, 2, 2, 0);
    expectVec(Vec3(Vec2(1, 2), 3), 1, 2, 3, 0);
}

TEST(Vec3Test, NormalizeOrthoCross) {
    Vec3 z;
    z.normalize();
    expectVec(z, 1, 0, 0, 0);
    Vec3 o;
    // ortho overwrites the vector with a unit vector perpendicular to the argument. A zero
    // argument has no perpendicular, so (1, 0, 0) is used.
    o.ortho(Vec3(1, 0, 0));
    expectVec(o, 0, -1, 0);
    o.ortho(Vec3(0, 0, 0));
    expectVec(o, 1, 0, 0);
    // Many perpendiculars are valid for these directions, so the loop checks the right angle and
    // the unit length instead of fixed components.
    const Vec3 dirs[] = {{0, 1, 0}, {0, 0, 1}, {3, -2, 7}, {-1, -1, -1}};
    for (const Vec3& d : dirs) {
        o.ortho(d);
        EXPECT_NEAR(o.dot(d), 0.0f, 1e-5f);
        EXPECT_NEAR(o.length(), 1.0f, 1e-6f);
    }
    expectVec(Vec3(1, 0, 0).cross(Vec3(0, 1, 0)), 0, 0, 1, 0);
    EXPECT_NEAR(Vec3(1, 0, 0).angleBetween(Vec3(0, 1, 0)), M_PI / 2, 1e-6);
    // A zero vector makes the angle NaN here, unlike normalize, which substitutes a direction;
    // callers must rule out zero input themselves.
    EXPECT_TRUE(std::isnan(Vec3().angleBetween(Vec3(1, 0, 0))));
    expectVec(Vec3(1, 2, 4).invert(), 1, 0.5f, 0.25f);
    expectVec(Vec3(1.5f, -1.5f, 2).floor(), 1, -2, 2, 0);
    Vec3 c(-1, 5, 0.5f);
    c.clamp(Vec3(0), Vec3(1));
    expectVec(c, 0, 1, 0.5f, 0);
}

// The difference a - b is shifted by whole periods to the shortest way round: 350 - 10 = 340
// becomes -20. Exactly half a period keeps its sign at +180, and a period of 0 gives the plain
// difference, 5 - 12 = -7.
TEST(Vec3Test, CyclicDifference) {
    struct Case {
        float a, b, period, expected;
    } cases[] = {
        {350, 10, 360, -20}, {10, 350, 360, 20}, {190, 10, 360, 180}, {5, 12, 0, -7}, {-170, 170, 360, 20},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(cyclicDifference(c.a, c.b, c.period), c.expected);
    expectVec(Vec3(5, 6, 7).rotationalDifference(Vec3(1, 1, 1)), 4, 5, 6, 0);
}

TEST(Vec3Test, MatrixAndQuaternionOps) {
    Vec3 v(1, 2, 3);
    v.applyMatrix4(Mat4());
    expectVec(v, 1, 2, 3, 0);
    Vec3 p;
    p.setFromMatrixPosition(Mat4().setTranslate(3, 4, 5));
    expectVec(p, 3, 4, 5, 0);
    // Column 4 does not exist, so p keeps the (3, 4, 5) from the step before; the check depends on
    // that leftover value.
    p.setFromMatrixColumn(Mat4(), 4);
    expectVec(p, 3, 4, 5, 0);
    Vec3 moved(1, 1, 1);
    moved.applyMatrix4(Mat4().setTranslate(3, 4, 5));
    expectVec(moved, 4, 5, 6);
    Vec3 projected(1, 1, 1);
    Mat4 half(true);
    // This makes w equal 2, and applyProjection divides by w, which halves every component.
    half.elements[15] = 2.0f;
    projected.applyProjection(half);
    expectVec(projected, 0.5f, 0.5f, 0.5f);
    Vec3 dir(2, 0, 0);
    // A direction ignores the translation of 9 and is normalised afterwards, so a length of 2
    // comes out as 1.
    dir.transformDirection(Mat4().setTranslate(9, 9, 9).rotateZ(M_PI / 2));
    expectVec(dir, 0, 1, 0);
    // Quarter turn about z: x goes to y; both rotation formulas agree with the matrix.
    const Quaternion q(Vec3(0, 0, 1), M_PI / 2);
    Vec3 r(1, 0, 0);
    r.applyQuaternion(q);
    expectVec(r, 0, 1, 0);
    // A tilted axis and a sample without zero components use every term of the formulas, so a
    // swapped sign that the quarter turn would miss shows up. The matrix result serves as the
    // reference for both quaternion paths.
    const Vec3 sample(0.3f, -1.2f, 2.0f);
    Vec3 viaApply(sample);
    viaApply.applyQuaternion(Quaternion(Vec3(1, 2, 3).normalize(), 0.7f));
    const Vec3 viaMul = Quaternion::quaternionMulVec3(Quaternion(Vec3(1, 2, 3).normalize(), 0.7f), sample);
    Vec3 viaMat(sample);
    viaMat.applyMatrix4(Mat4().setWithQuaternion(Quaternion(Vec3(1, 2, 3).normalize(), 0.7f)));
    expectVec(viaApply, viaMat.x, viaMat.y, viaMat.z);
    expectVec(viaMul, viaMat.x, viaMat.y, viaMat.z);
    float arr[5] = {0, 0, 0, 0, 0};
    Vec3(7, 8, 9).toArray(arr, 1);
    expectVec(Vec3().fromArray(arr, 1), 7, 8, 9, 0);
    expectVec(Vec3(1, 2, 3).fromArray(nullptr, 0), 1, 2, 3, 0);
    // A null target is skipped without writing.
    Vec3(1, 2, 3).toArray(nullptr, 0);
}

// The squared distance must be below 1e-12. Two components of 8e-7 add up to 1.28e-12 and fail,
// although each alone would pass; Vec3 would call the same difference equal.
TEST(Vec4Test, EqualityIsStrictOnSquaredDistance) {
    EXPECT_FALSE(Vec4(0, 0, 0, 0) == Vec4(1e-6f, 0, 0, 0));
    EXPECT_TRUE(Vec4(0, 0, 0, 0) == Vec4(5e-7f, 0, 0, 0));
    EXPECT_FALSE(Vec4(0, 0, 0, 0) == Vec4(8e-7f, 8e-7f, 0, 0));
    EXPECT_TRUE(Vec4(1, 2, 3, 4) != Vec4(1, 2, 3, 5));
    Vec4 z;
    z.normalize();
    expectVec(z, 1, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(Vec4(1, -2, 3, -4).lengthManhattan(), 10);
    EXPECT_FLOAT_EQ(Vec4(1, 1, 1, 1).length(), 2);
    EXPECT_TRUE(Vec4(Vec3(1, 2, 3), 4).getVec3() == Vec3(1, 2, 3));
}

TEST(Vec4Test, SphericalLerp) {
    const Vec4 a(1, 0, 0, 0), b(0, 1, 0, 0);
    expectVec(Vec4::lerp(a, b, 0), 1, 0, 0, 0, 0);
    expectVec(Vec4::lerp(a, b, 1), 0, 1, 0, 0, 0);
    const float h = std::sqrt(0.5f);
    expectVec(Vec4::lerp(a, b, 0.5f), h, h, 0, 0);
    // The blend moves evenly in angle: a third of 90 degrees is 30. A normalised linear blend
    // would give about 26.6 degrees, so this point tells the two apart where the halfway point
    // cannot.
    const Vec4 third = Vec4::lerp(a, b, 1.0f / 3.0f);
    expectVec(third, std::cos(M_PI / 6), std::sin(M_PI / 6), 0, 0);
    // Opposite vectors: b is negated, the blend stays at a.
    expectVec(Vec4::lerp(a, Vec4(-1, 0, 0, 0), 0.5f), 1, 0, 0, 0);
    // Nearly parallel: linear weights, then normalised.
    const Vec4 n = Vec4::lerp(Vec4(1, 0, 0, 0), Vec4(1, 0.01f, 0, 0), 0.5f);
    EXPECT_NEAR(n.length(), 1.0f, 1e-6f);
    // A positive y shows that the shortcut still moves toward the second vector rather than
    // returning the first.
    EXPECT_GT(n.y, 0.0f);
}
