#pragma once
// Three-component float vector: 3-D positions, anchors, scales and rotation angles (radians).
// Matrix operations read Mat4 storage (element 4*column + row, translation in 12..14).

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Mat4;
class Quaternion;

class Vec3 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static constexpr float kTolerance = 1e-6f;

    Vec3() = default;
    explicit Vec3(float s) : x(s), y(s), z(s) {}
    Vec3(const Vec2& xy, float z) : x(xy.x), y(xy.y), z(z) {}
    Vec3(float x, float y, float z) : x(x), y(y), z(z) {}

    void set(const Vec2& xy, float nz) {
        x = xy.x;
        y = xy.y;
        z = nz;
    }
    void set(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
    }
    // 0 sets x, 1 sets y, any other index sets z.
    void set(int index, float value);
    void setZero() { x = y = z = 0.0f; }
    Vec2 getVec2() const { return {x, y}; }

    bool operator==(const Vec3& v) const { return equal(v, kTolerance); }
    bool operator!=(const Vec3& v) const { return !equal(v, kTolerance); }
    bool equal(const Vec3& v, float tolerance) const;
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    // Index of the component with the largest magnitude; ties go to the later axis.
    int largestAbsComponent() const;

    Vec3& add(const Vec3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vec3& add(float s) {
        x += s;
        y += s;
        z += s;
        return *this;
    }
    Vec3& sub(const Vec3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vec3& sub(float s) {
        x -= s;
        y -= s;
        z -= s;
        return *this;
    }
    Vec3& mult(const Vec3& v) {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        return *this;
    }
    Vec3& mult(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vec3& divide(const Vec3& v) {
        x /= v.x;
        y /= v.y;
        z /= v.z;
        return *this;
    }
    Vec3& divide(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    Vec3 operator+(const Vec3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Vec3 operator+(float s) const { return {x + s, y + s, z + s}; }
    Vec3 operator-(const Vec3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    Vec3 operator-(float s) const { return {x - s, y - s, z - s}; }
    Vec3 operator*(const Vec3& v) const { return {x * v.x, y * v.y, z * v.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator/(const Vec3& v) const { return {x / v.x, y / v.y, z / v.z}; }
    Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(const Vec3& v) { return add(v); }
    Vec3& operator+=(float s) { return add(s); }
    Vec3& operator-=(const Vec3& v) { return sub(v); }
    Vec3& operator-=(float s) { return sub(s); }
    Vec3& operator*=(const Vec3& v) { return mult(v); }
    Vec3& operator*=(float s) { return mult(s); }
    Vec3& operator/=(const Vec3& v) { return divide(v); }
    Vec3& operator/=(float s) { return divide(s); }

    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    Vec3 cross(const Vec3& v) const { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
    // Unsigned angle in radians (NaN for a zero vector).
    float angleBetween(const Vec3& v) const;
    float lengthSquare() const { return x * x + y * y + z * z; }
    float length() const;
    float distance(const Vec3& v) const { return (*this - v).length(); }
    float distanceSquare(const Vec3& v) const { return (*this - v).lengthSquare(); }
    // A zero vector becomes (len, 0, 0).
    Vec3& setLength(float len);
    Vec3& normalize() { return setLength(1.0f); }
    Vec3& setNegate() {
        x = -x;
        y = -y;
        z = -z;
        return *this;
    }
    Vec3 negate() const { return {-x, -y, -z}; }
    Vec3& setInvert() {
        x = 1.0f / x;
        y = 1.0f / y;
        z = 1.0f / z;
        return *this;
    }
    Vec3 invert() const { return {1.0f / x, 1.0f / y, 1.0f / z}; }
    // Becomes a unit vector perpendicular to v ((1, 0, 0) for a zero v).
    Vec3& ortho(const Vec3& v);
    Vec3 floor() const;
    Vec3& getMin(const Vec3& v);
    Vec3& getMax(const Vec3& v);
    Vec3& clamp(const Vec3& lo, const Vec3& hi);
    // Component-wise cyclicDifference with period 0: the plain difference this - v.
    Vec3 rotationalDifference(const Vec3& v) const;
    static Vec3 lerp(const Vec3& a, const Vec3& b, float t) { return a * (1.0f - t) + b * t; }

    // Transforms as a point (w = 1), without the perspective divide.
    Vec3& applyMatrix4(const Mat4& m);
    // Transforms as a point and divides by the resulting w.
    Vec3& applyProjection(const Mat4& m);
    // Upper 3x3 only, then normalize().
    Vec3& transformDirection(const Mat4& m);
    Vec3& applyQuaternion(const Quaternion& q);
    // A null array is left alone (and leaves the vector unchanged).
    Vec3& fromArray(const float* a, int i);
    void toArray(float* a, int i) const;
    // A column outside 0..3 leaves the vector unchanged.
    Vec3& setFromMatrixColumn(const Mat4& m, int col);
    Vec3& setFromMatrixPosition(const Mat4& m) { return setFromMatrixColumn(m, 3); }
};

// a - b brought once into (-period/2, period/2] by adding or subtracting one period.
float cyclicDifference(float a, float b, float period);

}  // namespace Orrin::Core
