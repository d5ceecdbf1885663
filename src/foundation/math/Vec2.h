#pragma once
// Two-dimensional float point, direction and size. Every angle it takes or returns is in degrees.

#include <cstdint>

namespace Orrin::Core {

class Vec2 {
public:
    float x = 0.0f;
    float y = 0.0f;

    // pi/180 and 180/pi in single precision.
    static constexpr float kDegToRad = 0.017453292f;
    static constexpr float kRadToDeg = 57.29578f;
    static constexpr float kTolerance = 1e-6f;

    Vec2() = default;
    Vec2(float x, float y) : x(x), y(y) {}

    float getX() const { return x; }
    float getY() const { return y; }
    void setX(float v) { x = v; }
    void setY(float v) { y = v; }
    void set(float nx, float ny) {
        x = nx;
        y = ny;
    }
    void set(const Vec2& v) {
        x = v.x;
        y = v.y;
    }
    void setZero() {
        x = 0.0f;
        y = 0.0f;
    }
    // x = values[index], y = values[index + 1]; a null array leaves the vector unchanged.
    void fromArray(const float* values, int index);

    bool operator==(const Vec2& v) const { return equal(v, kTolerance); }
    bool operator!=(const Vec2& v) const { return !equal(v, kTolerance); }
    bool equal(const Vec2& v, float tolerance) const;
    bool isZero() const { return x == 0.0f && y == 0.0f; }
    // Squared distance strictly below tolerance squared.
    static bool equalWithTolerance(float x1, float y1, float x2, float y2, float tolerance);
    static bool equalWithTolerance(const Vec2& a, const Vec2& b, float tolerance);
    static bool negligible(float f) { return f > -kTolerance && f < kTolerance; }
    bool negligible() const { return negligible(x) && negligible(y); }
    bool nonNegligible() const { return !negligible(); }
    static bool isDuplicate(const Vec2& a, const Vec2& b);
    bool isCollinear(const Vec2& v) const;
    bool isOrthogonal(const Vec2& v) const;

    Vec2& add(const Vec2& v) {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vec2& add(float s) {
        x += s;
        y += s;
        return *this;
    }
    Vec2& sub(const Vec2& v) {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vec2& sub(float s) {
        x -= s;
        y -= s;
        return *this;
    }
    Vec2& mult(const Vec2& v) {
        x *= v.x;
        y *= v.y;
        return *this;
    }
    Vec2& mult(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    Vec2& divide(const Vec2& v) {
        x /= v.x;
        y /= v.y;
        return *this;
    }
    Vec2& divide(float s) {
        x /= s;
        y /= s;
        return *this;
    }

    Vec2 operator+(const Vec2& v) const { return {x + v.x, y + v.y}; }
    Vec2 operator+(float s) const { return {x + s, y + s}; }
    Vec2 operator-(const Vec2& v) const { return {x - v.x, y - v.y}; }
    Vec2 operator-(float s) const { return {x - s, y - s}; }
    Vec2 operator*(const Vec2& v) const { return {x * v.x, y * v.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2 operator/(const Vec2& v) const { return {x / v.x, y / v.y}; }
    Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(const Vec2& v) { return add(v); }
    Vec2& operator+=(float s) { return add(s); }
    Vec2& operator-=(const Vec2& v) { return sub(v); }
    Vec2& operator-=(float s) { return sub(s); }
    Vec2& operator*=(const Vec2& v) { return mult(v); }
    Vec2& operator*=(float s) { return mult(s); }
    Vec2& operator/=(const Vec2& v) { return divide(v); }
    Vec2& operator/=(float s) { return divide(s); }

    // fmodf per component: the remainder takes the sign of the dividend.
    Vec2 modulo(const Vec2& v) const;
    Vec2 operator%(const Vec2& v) const { return modulo(v); }
    Vec2 negate() const { return {-x, -y}; }
    // Component-wise product, a vector (not the scalar dot product).
    Vec2 dotProduction(const Vec2& v) const { return {x * v.x, y * v.y}; }

    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    float cross(const Vec2& v) const { return x * v.y - y * v.x; }
    static float cross(float ax, float ay, float bx, float by) { return ax * by - bx * ay; }
    float lengthSquare() const { return x * x + y * y; }
    float length() const;
    float distance(const Vec2& v) const;
    static float distanceSquared(const Vec2& a, const Vec2& b);
    // A zero vector becomes (len, 0).
    Vec2& setLength(float len);
    Vec2& normalize() { return setLength(1.0f); }
    // Scales (x, y) to unit length when longer than 1e-6; returns the length before.
    static float normalize(float* x, float* y);
    Vec2 normal() const { return {-y, x}; }
    Vec2 perpindicularLeft() const { return {-y, x}; }
    Vec2 perpindicularRight() const { return {y, -x}; }
    void prepen() { set(-y, x); }
    Vec2 project(const Vec2& v) const;
    // Distance to the infinite line through a and b.
    float distanceToLine(const Vec2& a, const Vec2& b) const;
    // Distance from a to the foot of this point on the line through a and b.
    float lineProjectionLength(const Vec2& a, const Vec2& b) const;
    float getAngle() const;
    Vec2& setAngle(float degrees);
    // Signed angle in degrees that turns this vector onto v.
    float angleBetween(const Vec2& v) const;
    int getQuadrant() const;
    Vec2& rotate(float degrees);
    Vec2& rotateAround(float degrees, const Vec2& centre);
    Vec2 rotateRound(float degrees, const Vec2& centre) const;
    float slope() const { return y / x; }
    Vec2& getMin(const Vec2& v);
    Vec2& getMax(const Vec2& v);
    Vec2& clamp(const Vec2& lo, const Vec2& hi);
    Vec2& followSigns(const Vec2& v);

    static Vec2 lerp(const Vec2& a, const Vec2& b, float t) { return a * (1.0f - t) + b * t; }
    // Twice the signed area of the triangle a, b, c.
    static float signedArea(const Vec2& a, const Vec2& b, const Vec2& c);
    // c and d lie on different sides of the line through a and b.
    static bool intersecting(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
    static bool oppositeQuadrant(const Vec2& a, const Vec2& b);
    static bool anchorOutwardD(const Vec2& v, const Vec2& a, const Vec2& b);
    static bool anchorOutward(Vec2& v, const Vec2& a, const Vec2& b, bool flag);
    static bool anchorInward(Vec2& v, const Vec2& a, const Vec2& b) { return anchorOutward(v, a, b, true); }
    // Centred, y-up frame to a top-left, y-down frame of the given size, and back.
    static Vec2 centerToTopLefetPoint(const Vec2& p, const Vec2& size);
    static Vec2 topLeftToCenterPoint(const Vec2& p, const Vec2& size);

    // Result codes of intersect().
    enum IntersectResult : int8_t {
        kIntersectParallel = 0,
        kIntersectInside = 1,
        kIntersectCollinear = 2,
        kIntersectOutsideFirst = 3,
        kIntersectOutsideSecond = 4,
        kIntersectOutsideBoth = 5,
    };
    // Intersection of segment a->b with segment c->d; t and u (may be null) receive the
    // parameters along each segment when the lines cross.
    static int8_t intersect(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, Vec2& out, double* t,
                            double* u);
};

}  // namespace Orrin::Core
