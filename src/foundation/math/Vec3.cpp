/*
 * Implements the 3-D vector operations that need the maths library, matrices or quaternions.
 * Transforms overwrite the vector and return it for chaining, passing the new components to set()
 * by value so that they all derive from the old ones. normalize() goes through setLength(), so its
 * zero-vector rule also reaches ortho() and transformDirection().
 */
#include "foundation/math/Vec3.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"

namespace Orrin::Core {

// Corrects by one period at most, so a - b should lie within one and a half periods of zero. With
// period 360, 350 and 10 differ by 340, which becomes -20.
float cyclicDifference(float a, float b, float period) {
    float d = a - b;
    if (d > period / 2.0f) {
        d -= period;
    } else if (d < -(period / 2.0f)) {
        d += period;
    }
    return d;
}

void Vec3::set(int index, float value) {
    if (index == 0) {
        x = value;
    } else if (index == 1) {
        y = value;
    } else {
        z = value;
    }
}

bool Vec3::equal(const Vec3& v, float tolerance) const {
    return std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance && std::fabs(v.z - z) <= tolerance;
}

// Strict comparisons settle ties: (2, 2, 1) fails ax > ay, then passes ay > az, giving 1.
int Vec3::largestAbsComponent() const {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax > ay) return ax > az ? 0 : 2;
    return ay > az ? 1 : 2;
}

float Vec3::angleBetween(const Vec3& v) const { return std::acos(dot(v) / (length() * v.length())); }

float Vec3::length() const { return std::sqrt(lengthSquare()); }

Vec3& Vec3::setLength(float len) {
    if (isZero()) {
        set(len, 0.0f, 0.0f);
    } else {
        // A negative len reverses the direction; (0, 3, 4) with len 1 is scaled by 1/5.
        mult(len / length());
    }
    return *this;
}

Vec3& Vec3::ortho(const Vec3& v) {
    const int largest = v.largestAbsComponent();
    // Picks an axis other than v's dominant one, so a nonzero v is never parallel to it and the
    // cross product does not vanish. For (0, 0, 5) the axis is y, and the result is (-1, 0, 0).
    const int aux = largest == 0 ? 2 : largest - 1;
    // v must be a different object, as this clears the vector before v is read again.
    setZero();
    set(aux, 1.0f);
    *this = v.cross(*this);
    return normalize();
}

Vec3 Vec3::floor() const { return {std::floor(x), std::floor(y), std::floor(z)}; }

Vec3& Vec3::getMin(const Vec3& v) {
    x = std::min(x, v.x);
    y = std::min(y, v.y);
    z = std::min(z, v.z);
    return *this;
}

Vec3& Vec3::getMax(const Vec3& v) {
    x = std::max(x, v.x);
    y = std::max(y, v.y);
    z = std::max(z, v.z);
    return *this;
}

namespace {
// A NaN component fails both comparisons and stays NaN.
void clampOne(float& c, float lo, float hi) {
    if (c < lo) {
        c = lo;
    } else if (c > hi) {
        c = hi;
    }
}
}  // namespace

Vec3& Vec3::clamp(const Vec3& lo, const Vec3& hi) {
    clampOne(x, lo.x, hi.x);
    clampOne(y, lo.y, hi.y);
    clampOne(z, lo.z, hi.z);
    return *this;
}

Vec3 Vec3::rotationalDifference(const Vec3& v) const {
    return {cyclicDifference(x, v.x, 0.0f), cyclicDifference(y, v.y, 0.0f), cyclicDifference(z, v.z, 0.0f)};
}

Vec3& Vec3::applyMatrix4(const Mat4& m) {
    const float* e = m.elements;
    set(e[0] * x + e[4] * y + e[8] * z + e[12], e[1] * x + e[5] * y + e[9] * z + e[13],
        e[2] * x + e[6] * y + e[10] * z + e[14]);
    return *this;
}

Vec3& Vec3::applyProjection(const Mat4& m) {
    const float* e = m.elements;
    // Reciprocal of the transformed w, which must not be zero.
    const float d = 1.0f / (e[3] * x + e[7] * y + e[11] * z + e[15]);
    set((e[0] * x + e[4] * y + e[8] * z + e[12]) * d, (e[1] * x + e[5] * y + e[9] * z + e[13]) * d,
        (e[2] * x + e[6] * y + e[10] * z + e[14]) * d);
    return *this;
}

// Leaves out elements 12..14 because a direction has no position. The matrix's scale is lost in
// normalize(), and a zero result becomes (1, 0, 0).
Vec3& Vec3::transformDirection(const Mat4& m) {
    const float* e = m.elements;
    set(e[0] * x + e[4] * y + e[8] * z, e[1] * x + e[5] * y + e[9] * z, e[2] * x + e[6] * y + e[10] * z);
    return normalize();
}

Vec3& Vec3::applyQuaternion(const Quaternion& q) {
    const float qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    // ix..iw hold q * (v, 0); the set() below multiplies that by the conjugate of q. Length is
    // kept only for a unit q. A quarter turn about z, q = (0, 0, 0.7071, 0.7071), takes (1, 0, 0)
    // to about (0, 1, 0).
    const float ix = qw * x + qy * z - qz * y;
    const float iy = qw * y + qz * x - qx * z;
    const float iz = qw * z + qx * y - qy * x;
    const float iw = -qx * x - qy * y - qz * z;
    set(ix * qw + iw * -qx + iy * -qz - iz * -qy, iy * qw + iw * -qy + iz * -qx - ix * -qz,
        iz * qw + iw * -qz + ix * -qy - iy * -qx);
    return *this;
}

Vec3& Vec3::fromArray(const float* a, int i) {
    if (a == nullptr) return *this;
    set(a[i], a[i + 1], a[i + 2]);
    return *this;
}

void Vec3::toArray(float* a, int i) const {
    if (a == nullptr) return;
    a[i] = x;
    a[i + 1] = y;
    a[i + 2] = z;
}

Vec3& Vec3::setFromMatrixColumn(const Mat4& m, int col) {
    if (col < 0 || col > 3) return *this;  // no column there: unchanged
    // Columns are four floats apart and the fourth is skipped; column 3 starts at element 12, the
    // translation.
    return fromArray(m.elements, 4 * col);
}

}  // namespace Orrin::Core
