/*
 * Builds rotation quaternions from axis and angle, matrices, Euler angles or a pair of directions,
 * then combines, applies and interpolates them. The formulas for rotating a vector, reading back
 * angle or axis, and interpolating assume unit length, so a quaternion built from raw components
 * needs normalize() first. The instance methods that change a quaternion write into it and return
 * it for chaining, while lerp() works on a copy and leaves both inputs alone.
 */
#include "foundation/math/Quaternion.h"

#include <cmath>

#include "foundation/math/Euler.h"
#include "foundation/math/Mat4.h"

namespace Orrin::Core {

// The half angle is used because applying a rotation multiplies by the quaternion on both sides. A
// quarter turn about z gives (0, 0, 0.7071, 0.7071).
Quaternion::Quaternion(const Vec3& axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    set(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

Quaternion& Quaternion::set(const Vec3& axis, float angle) {
    Vec3 unit(axis);
    unit.normalize();
    *this = Quaternion(unit, angle);
    return *this;
}

// The array must hold four readable floats starting at index i, in the order x, y, z, w.
Quaternion& Quaternion::setWithArray(const float* a, int i) {
    if (a == nullptr) return *this;
    return set(a[i], a[i + 1], a[i + 2], a[i + 3]);
}

void Quaternion::toArray(float* a, int i) const {
    if (a == nullptr) return;
    a[i] = x;
    a[i + 1] = y;
    a[i + 2] = z;
    a[i + 3] = w;
}

// Sums and differences of mirrored off-diagonal elements give three components once the fourth is
// known from the diagonal. The branch picks a component that is well away from zero, since the
// others are divided by it. The identity has trace 3, so s is 0.25 and w is 1.
Quaternion& Quaternion::setWithMat4(const Mat4& mat) {
    const float* e = mat.elements;
    const float m11 = e[0], m12 = e[4], m13 = e[8];
    const float m21 = e[1], m22 = e[5], m23 = e[9];
    const float m31 = e[2], m32 = e[6], m33 = e[10];
    const float tr = m11 + m22 + m33;
    if (tr > 0.0f) {
        const float s = 0.5f / std::sqrt(tr + 1.0f);
        w = 0.25f / s;
        x = (m32 - m23) * s;
        y = (m13 - m31) * s;
        z = (m21 - m12) * s;
    } else if (m11 > m22 && m11 > m33) {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m22 - m33);
        w = (m32 - m23) / s;
        x = 0.25f * s;
        y = (m12 + m21) / s;
        z = (m13 + m31) / s;
    } else if (m22 > m33) {
        const float s = 2.0f * std::sqrt(1.0f + m22 - m11 - m33);
        w = (m13 - m31) / s;
        x = (m12 + m21) / s;
        y = 0.25f * s;
        z = (m23 + m32) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m33 - m11 - m22);
        w = (m21 - m12) / s;
        x = (m13 + m31) / s;
        y = (m23 + m32) / s;
        z = 0.25f * s;
    }
    return *this;
}

// The eight half-angle products are shared by all six orders, which differ only in the signs
// joining them.
Quaternion& Quaternion::setWithEuler(const Euler& e) {
    const float c1 = std::cos(e.x / 2.0f), c2 = std::cos(e.y / 2.0f), c3 = std::cos(e.z / 2.0f);
    const float s1 = std::sin(e.x / 2.0f), s2 = std::sin(e.y / 2.0f), s3 = std::sin(e.z / 2.0f);
    const float A = s1 * c2 * c3, B = c1 * s2 * s3, C = c1 * s2 * c3, D = s1 * c2 * s3;
    const float E = c1 * c2 * s3, F = s1 * s2 * c3, G = c1 * c2 * c3, H = s1 * s2 * s3;
    switch (e.order) {
        case Euler::XYZ:
            return set(A + B, C - D, E + F, G - H);
        case Euler::YZX:
            return set(A + B, C + D, E - F, G - H);
        case Euler::ZXY:
            return set(A - B, C + D, E + F, G - H);
        case Euler::XZY:
            return set(A - B, C - D, E + F, G + H);
        case Euler::YXZ:
            return set(A + B, C - D, E - F, G + H);
        case Euler::ZYX:
            return set(A - B, C + D, E - F, G + H);
        // Stores the zero quaternion, which is not a rotation; normalize() would turn it into the
        // identity.
        case Euler::Keep:
            return set(0.0f, 0.0f, 0.0f, 0.0f);
        default:
            return *this;
    }
}

// The cross product with 1 + dot as w already points along the half-angle quaternion, so
// normalising finishes the job without trigonometry. Turning x onto y gives (0, 0, 1, 1), which
// becomes a quarter turn about z.
Quaternion& Quaternion::setWithDirection(const Vec3& from, const Vec3& to) {
    float r = from.dot(to) + 1.0f;
    Vec3 axis;
    // Opposite directions have no usable cross product, so a perpendicular axis and w = 0 make a
    // half turn. Comparing x with z avoids picking a zero axis: (1, 0, 0) gives axis (0, 1, 0).
    if (r < 1e-6f) {
        r = 0.0f;
        if (std::fabs(from.x) > std::fabs(from.z)) {
            axis.set(-from.y, from.x, 0.0f);
        } else {
            axis.set(0.0f, -from.z, from.y);
        }
    } else {
        axis = from.cross(to);
    }
    set(axis.x, axis.y, axis.z, r);
    return normalize();
}

float Quaternion::length() const { return std::sqrt(lengthSq()); }

Quaternion& Quaternion::normalize() {
    const float len = length();
    if (len == 0.0f) return set(0.0f, 0.0f, 0.0f, 1.0f);
    const float k = 1.0f / len;
    return set(x * k, y * k, z * k, w * k);
}

// Lengths multiply, so rounding drift builds up over long chains of products; nothing here
// normalises the result.
Quaternion& Quaternion::multiplyQuaternions(const Quaternion& a, const Quaternion& b) {
    const float ax = a.x, ay = a.y, az = a.z, aw = a.w;
    const float bx = b.x, by = b.y, bz = b.z, bw = b.w;
    return set(ax * bw + aw * bx + ay * bz - az * by, ay * bw + aw * by + az * bx - ax * bz,
               az * bw + aw * bz + ax * by - ay * bx, aw * bw - ax * bx - ay * by - az * bz);
}

// Expanded form of q * v * conjugate(q) for a unit q, needing just two cross products.
Vec3 Quaternion::quaternionMulVec3(const Quaternion& q, const Vec3& v) {
    const Vec3 u(q.x, q.y, q.z);
    const Vec3 t = u.cross(v);
    const Vec3 t2 = u.cross(t);
    return v + (t * q.w + t2) * 2.0f;
}

// Ranges from 0 to 360 and needs w within -1..1, outside which acos gives NaN.
float Quaternion::getRotationAngle() const { return std::acos(w) * 2.0f * Vec2::kRadToDeg; }

Vec3 Quaternion::getRotationAxis() const {
    const float s = 1.0f - w * w;
    // s is the squared sine of the half angle. Near zero the axis is undefined, so z stands in.
    if (s < 1e-6f) return {0.0f, 0.0f, 1.0f};
    return Vec3(x, y, z) / std::sqrt(s);
}

Quaternion& Quaternion::slerp(const Quaternion& q, float t) {
    if (t == 0.0f) return *this;
    if (t == 1.0f) return *this = q;
    const Quaternion a(*this);
    float c = a.w * q.w + a.x * q.x + a.y * q.y + a.z * q.z;
    // q and -q are the same rotation; negating the end when the dot product is negative takes the
    // shorter arc.
    if (c < 0.0f) {
        set(-q.x, -q.y, -q.z, -q.w);
        c = -c;
    } else {
        *this = q;
    }
    const Quaternion b(*this);
    if (static_cast<double>(c) >= 1.0) return *this = a;
    const float s = std::sqrt(1.0f - c * c);
    if (static_cast<double>(s) < 0.001) {
        return set(0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z), 0.5f * (a.w + b.w));
    }
    const float theta = std::atan2(s, c);
    // The weights are sines of the remaining and covered angle; t is not clamped. With theta a
    // right angle and t = 0.5, both are 0.7071.
    const float ra = std::sin((1.0f - t) * theta) / s;
    const float rb = std::sin(t * theta) / s;
    return set(a.x * ra + b.x * rb, a.y * ra + b.y * rb, a.z * ra + b.z * rb, a.w * ra + b.w * rb);
}

// Interpolates along the arc through slerp(), despite the name.
Quaternion Quaternion::lerp(const Quaternion& a, const Quaternion& b, float t) {
    Quaternion out(a);
    if (a == b) return out;
    return out.slerp(b, t);
}

}  // namespace Orrin::Core
