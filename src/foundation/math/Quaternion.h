#pragma once
// Rotation quaternion (x, y, z, w), vector part first; angles in radians. Never normalised
// implicitly: constructors and setters store what they are given.

#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class Mat4;
class Euler;

class Quaternion {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Quaternion() = default;
    Quaternion(float x, float y, float z) : x(x), y(y), z(z), w(1.0f) {}
    Quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    // The axis is used as given (not normalised).
    Quaternion(const Vec3& axis, float angle);
    Quaternion(const Vec3& from, const Vec3& to) { setWithDirection(from, to); }

    Quaternion& set(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
        return *this;
    }
    Quaternion& set(float nx, float ny, float nz, float nw) {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
        return *this;
    }
    // Like the axis-angle constructor, with the axis normalised first.
    Quaternion& set(const Vec3& axis, float angle);
    // A null array is left alone (and leaves the quaternion unchanged).
    Quaternion& setWithArray(const float* a, int i);
    void toArray(float* a, int i) const;
    // Exact comparison of all four components.
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    // From the upper 3x3 of m, which must be a pure rotation.
    Quaternion& setWithMat4(const Mat4& m);
    Quaternion& setWithEuler(const Euler& e);
    // Rotation turning the unit direction from onto the unit direction to.
    Quaternion& setWithDirection(const Vec3& from, const Vec3& to);
    // A zero quaternion becomes the identity.
    Quaternion& normalize();
    Quaternion& conjugate() {
        x = -x;
        y = -y;
        z = -z;
        return *this;
    }
    Quaternion& setInverse() {
        conjugate();
        return normalize();
    }
    float dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    float lengthSq() const { return dot(*this); }
    float length() const;
    // this = this x q (q acts first).
    Quaternion& multiply(const Quaternion& q) { return multiplyQuaternions(*this, q); }
    // this = q x this.
    Quaternion& premultiply(const Quaternion& q) { return multiplyQuaternions(q, *this); }
    // Hamilton product a x b; a or b may be this.
    Quaternion& multiplyQuaternions(const Quaternion& a, const Quaternion& b);
    static Vec3 quaternionMulVec3(const Quaternion& q, const Vec3& v);
    // Rotation angle in degrees.
    float getRotationAngle() const;
    Vec3 getRotationAxis() const;
    // In-place spherical interpolation from this towards q.
    Quaternion& slerp(const Quaternion& q, float t);
    static Quaternion lerp(const Quaternion& a, const Quaternion& b, float t);
};

}  // namespace Orrin::Core
