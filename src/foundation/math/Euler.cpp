/*
 * Stores Euler angles and recovers them from a rotation matrix or, by way of a matrix, from a
 * quaternion. For each of the six orders, one matrix entry is plus or minus the sine of the middle
 * angle, and the other two angles come from atan2 over entries that share its cosine. The order is
 * settled before any angle is read, since it selects the formulas.
 */
#include "foundation/math/Euler.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"

namespace Orrin::Core {

Euler& Euler::set(float nx, float ny, float nz, RotationOrder newOrder) {
    x = nx;
    y = ny;
    z = nz;
    if (newOrder != Keep) order = newOrder;
    return *this;
}

Euler& Euler::setWithMat4(const Mat4& mat, RotationOrder newOrder) {
    if (newOrder != Keep) order = newOrder;
    // Stored column by column, so m12, in row 1 and column 2, sits at index 4. The upper 3x3 must
    // be a pure rotation, as scale would distort the sines.
    const float* e = mat.elements;
    const float m11 = e[0], m12 = e[4], m13 = e[8];
    const float m21 = e[1], m22 = e[5], m23 = e[9];
    const float m31 = e[2], m32 = e[6], m33 = e[10];
    // Beyond this the middle angle is within about 0.0014 rad of a quarter turn, and only the sum
    // or difference of the outer angles is determined. The rightmost factor's angle is then set to
    // 0 and the other takes the whole turn.
    constexpr float T = 0.999999f;
    // Rounding can push an entry just past 1, where asin would return NaN.
    auto clamp1 = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
    switch (order) {
        case XYZ:
            y = std::asin(clamp1(m13));
            if (std::fabs(m13) < T) {
                x = std::atan2(-m23, m33);
                z = std::atan2(-m12, m11);
            } else {
                // With y at 90 degrees, x = 20 and z = 10 come back as x = 30 and z = 0, the same
                // rotation.
                x = std::atan2(m32, m22);
                z = 0.0f;
            }
            break;
        case YZX:
            z = std::asin(clamp1(m21));
            if (std::fabs(m21) < T) {
                x = std::atan2(-m23, m22);
                y = std::atan2(-m31, m11);
            } else {
                x = 0.0f;
                y = std::atan2(m13, m33);
            }
            break;
        case ZXY:
            x = std::asin(clamp1(m32));
            if (std::fabs(m32) < T) {
                y = std::atan2(-m31, m33);
                z = std::atan2(-m12, m22);
            } else {
                y = 0.0f;
                z = std::atan2(m21, m11);
            }
            break;
        case XZY:
            z = std::asin(-clamp1(m12));
            if (std::fabs(m12) < T) {
                x = std::atan2(m32, m22);
                y = std::atan2(m13, m11);
            } else {
                x = std::atan2(-m23, m33);
                y = 0.0f;
            }
            break;
        case YXZ:
            x = std::asin(-clamp1(m23));
            if (std::fabs(m23) < T) {
                y = std::atan2(m13, m33);
                z = std::atan2(m21, m22);
            } else {
                y = std::atan2(-m31, m11);
                z = 0.0f;
            }
            break;
        case ZYX:
            y = std::asin(-clamp1(m31));
            if (std::fabs(m31) < T) {
                x = std::atan2(m32, m33);
                z = std::atan2(m21, m11);
            } else {
                x = 0.0f;
                z = std::atan2(-m12, m22);
            }
            break;
        default:
            break;
    }
    return *this;
}

Euler& Euler::setWithQuaternion(const Quaternion& q, RotationOrder newOrder) {
    return setWithMat4(Mat4().setWithQuaternion(q), newOrder);
}

bool Euler::operator==(const Euler& e) const {
    // Compares angles, not rotations: 0 and a full turn differ.
    return std::fabs(e.x - x) <= 1e-6f && std::fabs(e.y - y) <= 1e-6f && std::fabs(e.z - z) <= 1e-6f &&
           order == e.order;
}

}  // namespace Orrin::Core
