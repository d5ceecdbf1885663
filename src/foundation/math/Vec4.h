/*
 * Does component-wise arithmetic and measuring on four floats. The named methods add, sub, mult
 * and divide change the vector in place and return it for chaining; the binary operators run them
 * on a copy, the compound ones on the vector itself. Lengths, distance and equality rest on dot
 * through lengthSquare, so w counts as much as x, y and z.
 */
#pragma once
// Four-component float vector: matrix rows and columns, homogeneous points, four-channel values.
// Equality compares the squared distance, strictly.

#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class Vec4 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    // equal squares this, so == holds squared distances against about 1e-12.
    static constexpr float kTolerance = 1e-6f;

    Vec4() = default;
    Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    Vec4(const Vec3& xyz, float w) : x(xyz.x), y(xyz.y), z(xyz.z), w(w) {}

    void set(float nx, float ny, float nz, float nw) {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
    }
    void setZero() { x = y = z = w = 0.0f; }
    // Drops w without dividing by it: a homogeneous point whose w is not 1 is not projected.
    Vec3 getVec3() const { return {x, y, z}; }

    // Not transitive: with steps of 0.7e-6 neighbours are equal, while the ends, 1.4e-6 apart, are
    // not.
    bool operator==(const Vec4& v) const { return equal(v, kTolerance); }
    bool operator!=(const Vec4& v) const { return !equal(v, kTolerance); }
    // Squared distance strictly below tolerance squared.
    bool equal(const Vec4& v, float tolerance) const;
    // Exact, without tolerance: a single component of 1e-7 makes this false, though == against a
    // zero vector still holds.
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }

    Vec4& add(const Vec4& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    Vec4& add(float s) {
        x += s;
        y += s;
        z += s;
        w += s;
        return *this;
    }
    Vec4& sub(const Vec4& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    Vec4& sub(float s) {
        x -= s;
        y -= s;
        z -= s;
        w -= s;
        return *this;
    }
    // Each step reads only its own component of v, so v may be this very vector.
    Vec4& mult(const Vec4& v) {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        w *= v.w;
        return *this;
    }
    Vec4& mult(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    Vec4& divide(const Vec4& v) {
        x /= v.x;
        y /= v.y;
        z /= v.z;
        w /= v.w;
        return *this;
    }
    // A zero s is not caught: the components become infinite, or NaN for 0 / 0.
    Vec4& divide(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }

    // add returns a reference to the temporary copy; returning by value copies the result out
    // before the temporary ends.
    Vec4 operator+(const Vec4& v) const { return Vec4(*this).add(v); }
    Vec4 operator+(float s) const { return Vec4(*this).add(s); }
    Vec4 operator-(const Vec4& v) const { return Vec4(*this).sub(v); }
    Vec4 operator-(float s) const { return Vec4(*this).sub(s); }
    Vec4 operator*(const Vec4& v) const { return Vec4(*this).mult(v); }
    Vec4 operator*(float s) const { return Vec4(*this).mult(s); }
    Vec4 operator/(const Vec4& v) const { return Vec4(*this).divide(v); }
    Vec4 operator/(float s) const { return Vec4(*this).divide(s); }
    Vec4& operator+=(const Vec4& v) { return add(v); }
    Vec4& operator+=(float s) { return add(s); }
    Vec4& operator-=(const Vec4& v) { return sub(v); }
    Vec4& operator-=(float s) { return sub(s); }
    Vec4& operator*=(const Vec4& v) { return mult(v); }
    Vec4& operator*=(float s) { return mult(s); }
    Vec4& operator/=(const Vec4& v) { return divide(v); }
    Vec4& operator/=(float s) { return divide(s); }

    Vec4 negate() const { return {-x, -y, -z, -w}; }
    Vec4 invert() const { return {1.0f / x, 1.0f / y, 1.0f / z, 1.0f / w}; }
    float dot(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    float lengthSquare() const { return dot(*this); }
    float length() const;
    float lengthManhattan() const;
    float distance(const Vec4& v) const { return (*this - v).length(); }
    // A zero vector becomes (len, 0, 0, 0).
    Vec4& setLength(float len);
    // Changes this vector, unlike negate and invert, which return a new one; a zero vector becomes
    // (1, 0, 0, 0).
    Vec4& normalize() { return setLength(1.0f); }
    // Normalised spherical interpolation (takes the short way round).
    static Vec4 lerp(const Vec4& a, const Vec4& b, float t);
};

}  // namespace Orrin::Core
