/*
 * Checks quaternions and Euler angles against exact values, GLM and each other. Since q and -q, or
 * two different angle triples, can describe one rotation, many checks turn both sides into
 * matrices and compare the 3x3 parts. The Euler tests walk through the six orders: first angles to
 * quaternion against GLM, then back to angles, and last the gimbal lock cases, where the angles
 * cannot be recovered uniquely.
 */
#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/euler_angles.hpp>

#include <cmath>
#include <random>

#include "foundation/math/Euler.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/MathTestExpect.h"
#include "foundation/math/Quaternion.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {
// The matrix each order names, built from GLM's own Euler matrices.
glm::mat4 glmEuler(Euler::RotationOrder order, float x, float y, float z) {
    // GLM takes the angles in the order of the function's name, so the arguments are shuffled to
    // match. Orders outside these six give the identity.
    switch (order) {
        case Euler::XYZ:
            return glm::eulerAngleXYZ(x, y, z);
        case Euler::YZX:
            return glm::eulerAngleYZX(y, z, x);
        case Euler::ZXY:
            return glm::eulerAngleZXY(z, x, y);
        case Euler::XZY:
            return glm::eulerAngleXZY(x, z, y);
        case Euler::YXZ:
            return glm::eulerAngleYXZ(y, x, z);
        case Euler::ZYX:
            return glm::eulerAngleZYX(z, y, x);
        default:
            return glm::mat4(1);
    }
}

void expectSameRotation(const Mat4& a, const Mat4& b, float tol = 1e-5f) {
    // The indices skip the bottom row and the translation column, so only the rotation is
    // compared.
    for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(a.elements[k], b.elements[k], tol) << "element " << k;
}

constexpr Euler::RotationOrder kOrders[] = {Euler::XYZ, Euler::YZX, Euler::ZXY, Euler::XZY, Euler::YXZ, Euler::ZYX};
}  // namespace

TEST(QuaternionTest, ConstructionAndComparison) {
    expectQuat(Quaternion(), 0, 0, 0, 1, 0);
    expectQuat(Quaternion(1, 0, 0), 1, 0, 0, 1, 0);
    // This constructor uses the axis as given, so its length 2 ends up in x; set below normalises
    // the axis and gives 1.
    expectQuat(Quaternion(Vec3(2, 0, 0), M_PI), 2, 0, 0, 0);
    Quaternion q;
    q.set(Vec3(2, 0, 0), M_PI);
    expectQuat(q, 1, 0, 0, 0);
    q.set(Vec3(0, 0, 0), M_PI);  // zero axis means x
    expectQuat(q, 1, 0, 0, 0);
    // Equality is exact here, unlike the tolerant comparisons of Euler and Mat4.
    EXPECT_FALSE(Quaternion(0, 0, 0, 1) == Quaternion(0, 0, 1e-9f, 1));
    EXPECT_TRUE(Quaternion(0, 0, 0, 1) != Quaternion(0, 0, 1e-9f, 1));
    expectQuat(Quaternion(0, 0, 0, 0).normalize(), 0, 0, 0, 1, 0);
    expectQuat(Quaternion(0, 0, 0, 2).normalize(), 0, 0, 0, 1, 0);
    q = Quaternion(0, 0, 0, 5);
    q.set(1, 2, 3);  // w keeps its value
    expectQuat(q, 1, 2, 3, 5, 0);
    float arr[6] = {};
    Quaternion(1, 2, 3, 4).toArray(arr, 2);
    expectQuat(Quaternion().setWithArray(arr, 2), 1, 2, 3, 4, 0);
    // A null array leaves the quaternion as it was, here the identity.
    expectQuat(Quaternion().setWithArray(nullptr, 0), 0, 0, 0, 1, 0);
    expectQuat(Quaternion(0, 0, 0.6f, 0.8f).setInverse(), 0, 0, -0.6f, 0.8f);
}

TEST(QuaternionTest, Directions) {
    // Opposite directions have a zero cross product and so no unique axis; the half turn picked
    // for x is about y. The x component is a negative zero, which signbit tells apart from 0 where
    // a comparison cannot.
    const Quaternion half = Quaternion().setWithDirection(Vec3(1, 0, 0), Vec3(-1, 0, 0));
    expectQuat(half, 0, 1, 0, 0, 0);
    EXPECT_TRUE(std::signbit(half.x));
    const Quaternion quarter(Vec3(1, 0, 0), Vec3(0, 1, 0));
    const Vec3 turned = Quaternion::quaternionMulVec3(quarter, Vec3(1, 0, 0));
    EXPECT_TRUE(turned == Vec3(0, 1, 0));
    const Quaternion opp = Quaternion().setWithDirection(Vec3(0, 0, 1), Vec3(0, 0, -1));
    EXPECT_TRUE(Quaternion::quaternionMulVec3(opp, Vec3(0, 0, 1)) == Vec3(0, 0, -1));
}

TEST(QuaternionTest, AngleAxisAndProducts) {
    EXPECT_FLOAT_EQ(Quaternion().getRotationAngle(), 0.0f);
    const float s45 = std::sin(M_PI / 4), c45 = std::cos(M_PI / 4);
    // The angle comes back in degrees, though the constructor takes radians.
    EXPECT_NEAR(Quaternion(0, 0, s45, c45).getRotationAngle(), 90.0f, 1e-4f);
    // The identity turns about no axis; z is returned for it.
    EXPECT_TRUE(Quaternion().getRotationAxis() == Vec3(0, 0, 1));
    EXPECT_TRUE(Quaternion(Vec3(0, 1, 0), 1.0f).getRotationAxis() == Vec3(0, 1, 0));
    // a x b applies b first: matrix of the product equals the product of matrices.
    const Quaternion a(Vec3(1, 0, 0), 0.4f), b(Vec3(0, 1, 0), 1.1f);
    Quaternion ab(a);
    ab.multiply(b);
    expectSameRotation(Mat4().setWithQuaternion(ab), Mat4().setWithQuaternion(a) * Mat4().setWithQuaternion(b));
    Quaternion ba(a);
    ba.premultiply(b);
    expectSameRotation(Mat4().setWithQuaternion(ba), Mat4().setWithQuaternion(b) * Mat4().setWithQuaternion(a));
    Quaternion self(a);
    // The target is also both operands: 0.4 + 0.4 about the same axis must give 0.8.
    self.multiplyQuaternions(self, self);
    expectQuat(self, Quaternion(Vec3(1, 0, 0), 0.8f).x, 0, 0, Quaternion(Vec3(1, 0, 0), 0.8f).w);
}

TEST(QuaternionTest, Slerp) {
    const Quaternion a, b(Vec3(0, 0, 1), 1.0f);
    Quaternion q(a);
    q.slerp(b, 0);
    EXPECT_TRUE(q == a);
    q.slerp(b, 1);
    EXPECT_TRUE(q == b);
    q = a;
    q.slerp(b, 0.25f);
    // A quarter of the 1 radian turn is 0.25, and a quaternion holds the half angle, 0.125.
    expectQuat(q, 0, 0, std::sin(0.125f), std::cos(0.125f));
    // Negative dot product: interpolates towards -b.
    const Quaternion nb(-b.x, -b.y, -b.z, -b.w);
    q = a;
    q.slerp(nb, 0.25f);
    expectQuat(q, 0, 0, std::sin(0.125f), std::cos(0.125f));
    // Dot product 0.9999999: the midpoint, whatever t is.
    const float c = 0.9999999f, s = std::sqrt(1.0f - c * c);
    const Quaternion near(0, 0, s, c);
    q = a;
    q.slerp(near, 0.3f);
    // The plain average of the two, without renormalising, is expected exactly.
    expectQuat(q, 0, 0, 0.5f * s, 0.5f * (1 + c), 0);
    // Identical: stays.
    q = b;
    q.slerp(b, 0.6f);
    expectQuat(q, b.x, b.y, b.z, b.w, 0);
    EXPECT_TRUE(Quaternion::lerp(b, b, 0.5f) == b);
    const Quaternion mid = Quaternion::lerp(a, b, 0.5f);
    expectQuat(mid, 0, 0, std::sin(0.25f), std::cos(0.25f));
}

TEST(QuaternionTest, SetWithMat4Branches) {
    // Each branch: positive trace, and each largest diagonal element.
    const Quaternion cases[] = {
        Quaternion(Vec3(1, 2, 3).normalize(), 0.5f),
        Quaternion(Vec3(1, 0, 0), 3.0f),
        Quaternion(Vec3(0, 1, 0), 3.0f),
        Quaternion(Vec3(0, 0, 1), 3.0f),
        Quaternion(Vec3(1, 1, 0).normalize(), 3.1f),
    };
    // The 3x3 trace is 1 + 2 cos(angle): about 2.76 at 0.5 radians, but about -0.98 at 3.0, where
    // the largest diagonal element decides. At 3.1 about (1, 1, 0) two diagonal elements are
    // nearly equal.
    for (const Quaternion& q : cases) {
        const Quaternion back = Quaternion().setWithMat4(Mat4().setWithQuaternion(q));
        EXPECT_NEAR(std::fabs(back.dot(q)), 1.0f, 1e-5f);
    }
}

TEST(EulerTest, OrderHandling) {
    Euler e;
    EXPECT_EQ(e.order, Euler::XYZ);
    e.set(1, 2, 3, Euler::ZYX);
    e.set(4, 5, 6, Euler::Keep);
    EXPECT_EQ(e.order, Euler::ZYX);
    // With no earlier order to keep, Keep itself is stored. Converting it yields all zeros, not
    // the identity, while an unknown order such as 9 leaves the quaternion untouched.
    const Euler keep(1, 2, 3, Euler::Keep);
    EXPECT_EQ(keep.order, Euler::Keep);
    expectQuat(Quaternion().setWithEuler(keep), 0, 0, 0, 0, 0);
    expectQuat(Quaternion(1, 2, 3, 4).setWithEuler(Euler(1, 2, 3, static_cast<Euler::RotationOrder>(9))), 1, 2, 3, 4,
               0);
    Euler unchanged(0.1f, 0.2f, 0.3f, Euler::Keep);
    unchanged.setWithMat4(Mat4().setXRotation(1), Euler::Keep);
    EXPECT_TRUE(unchanged == Euler(0.1f, 0.2f, 0.3f, Euler::Keep));
    EXPECT_TRUE(Euler(0, 0, 0, Euler::XYZ) == Euler(1e-6f, 0, 0, Euler::XYZ));
    EXPECT_FALSE(Euler(0, 0, 0, Euler::XYZ) == Euler(0, 0, 0, Euler::YXZ));
}

TEST(EulerTest, QuaternionMatchesGlmInEveryOrder) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    for (Euler::RotationOrder order : kOrders) {
        for (int i = 0; i < 20; ++i) {
            const Euler e(angle(gen), angle(gen), angle(gen), order);
            SCOPED_TRACE(testing::Message() << "order " << order << " (" << e.x << ", " << e.y << ", " << e.z << ")");
            const Mat4 ours = Mat4().setWithQuaternion(Quaternion().setWithEuler(e));
            expectSameRotation(ours, Mat4(glm::value_ptr(glmEuler(order, e.x, e.y, e.z)), true), 1e-4f);
        }
    }
}

TEST(EulerTest, RoundTripInEveryOrder) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> wide(-3.0f, 3.0f), middle(-1.4f, 1.4f);
    for (Euler::RotationOrder order : kOrders) {
        // (0.3, -0.5, 0.7) comes back as given.
        Euler back(0, 0, 0, order);
        // back keeps the order it was built with. The three angles are inside +-pi/2, so the same
        // triple returns, not an equivalent one.
        back.setWithQuaternion(Quaternion().setWithEuler(Euler(0.3f, -0.5f, 0.7f, order)), Euler::Keep);
        EXPECT_EQ(back.order, order);
        EXPECT_NEAR(back.x, 0.3f, 1e-5f);
        EXPECT_NEAR(back.y, -0.5f, 1e-5f);
        EXPECT_NEAR(back.z, 0.7f, 1e-5f);
        // Random angles come back as the same rotation.
        for (int i = 0; i < 30; ++i) {
            // y, the middle angle of XYZ and ZYX, stays within 1.4 and so short of pi/2; the wide
            // angles can come back as another triple, so matrices are compared.
            const Euler e(wide(gen), middle(gen), wide(gen), order);
            Euler r;
            r.setWithQuaternion(Quaternion().setWithEuler(e), order);
            expectSameRotation(Mat4().setWithQuaternion(Quaternion().setWithEuler(r)),
                               Mat4().setWithQuaternion(Quaternion().setWithEuler(e)), 1e-4f);
        }
    }
}

TEST(EulerTest, GimbalLockInEveryOrder) {
    // The middle angle of each order at +-pi/2 puts the asin element at +-1.
    struct Case {
        Euler::RotationOrder order;
        float x, y, z;
    } cases[] = {
        {Euler::XYZ, 0.4f, M_PI / 2, 0.3f},  {Euler::YZX, 0.3f, 0.4f, M_PI / 2},  {Euler::ZXY, M_PI / 2, 0.3f, 0.4f},
        {Euler::XZY, 0.4f, 0.3f, -M_PI / 2}, {Euler::YXZ, -M_PI / 2, 0.4f, 0.3f}, {Euler::ZYX, 0.3f, -M_PI / 2, 0.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order);
        const Euler e(c.x, c.y, c.z, c.order);
        const Quaternion q = Quaternion().setWithEuler(e);
        Euler r(0, 0, 0, c.order);
        r.setWithQuaternion(q, Euler::Keep);
        // One of the outer angles is pinned to 0 and the other absorbs it; the rotation is the same.
        EXPECT_TRUE(r.x == 0.0f || r.y == 0.0f || r.z == 0.0f);
        // asin is steep near 1: an error of 1e-7 in the sine moves the angle by about 4.5e-4,
        // hence the wide tolerance.
        expectSameRotation(Mat4().setWithQuaternion(Quaternion().setWithEuler(r)), Mat4().setWithQuaternion(q), 2e-3f);
    }
    // XYZ with m13 = 1 exactly: z = 0, x = atan2(m32, m22).
    Mat4 m = Mat4().setYRotation(M_PI / 2);
    // elements[8] is row 0, column 2 (m13). Writing 1 outright makes the locked case certain
    // instead of leaving it to float rounding.
    m.elements[8] = 1.0f;
    Euler e;
    e.setWithMat4(m, Euler::XYZ);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_FLOAT_EQ(e.x, std::atan2(m.elements[6], m.elements[5]));
    EXPECT_NEAR(e.y, M_PI / 2, 1e-6);
}
