#pragma once
// Integer two-dimensional value for pixel sizes and positions. Sums and products wrap in 32 bits;
// division and remainder by a zero component give 0 and the dividend instead of trapping.

#include <cstdint>

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Vec2i {
public:
    int32_t x = 0;
    int32_t y = 0;

    Vec2i() = default;
    Vec2i(int32_t x, int32_t y) : x(x), y(y) {}

    void set(int32_t nx, int32_t ny) {
        x = nx;
        y = ny;
    }
    void set(const Vec2i& v) {
        x = v.x;
        y = v.y;
    }
    void setZero() {
        x = 0;
        y = 0;
    }
    // x = values[index], y = values[index + 1]; a null array leaves the value unchanged.
    void fromArray(const int32_t* values, int index);

    bool equal(const Vec2i& v) const { return x == v.x && y == v.y; }
    bool operator==(const Vec2i& v) const { return equal(v); }
    bool operator!=(const Vec2i& v) const { return !equal(v); }
    bool isZero() const { return x == 0 && y == 0; }

    Vec2i& add(const Vec2i& v);
    Vec2i& add(int32_t s) { return add(Vec2i(s, s)); }
    Vec2i& sub(const Vec2i& v);
    Vec2i& sub(int32_t s) { return sub(Vec2i(s, s)); }
    Vec2i& mult(const Vec2i& v);
    Vec2i& mult(int32_t s) { return mult(Vec2i(s, s)); }
    Vec2i& divide(const Vec2i& v);
    Vec2i& divide(int32_t s) { return divide(Vec2i(s, s)); }

    Vec2i& operator+=(const Vec2i& v) { return add(v); }
    Vec2i& operator+=(int32_t s) { return add(s); }
    Vec2i& operator-=(const Vec2i& v) { return sub(v); }
    Vec2i& operator-=(int32_t s) { return sub(s); }
    Vec2i& operator*=(const Vec2i& v) { return mult(v); }
    // Float product truncated towards zero (saturated when it does not fit 32 bits, 0 for NaN).
    Vec2i& operator*=(float s);
    Vec2i& operator/=(const Vec2i& v) { return divide(v); }
    Vec2i& operator/=(int32_t s) { return divide(s); }

    Vec2i operator+(const Vec2i& v) const { return Vec2i(*this).add(v); }
    Vec2i operator+(int32_t s) const { return Vec2i(*this).add(s); }
    Vec2i operator-(const Vec2i& v) const { return Vec2i(*this).sub(v); }
    Vec2i operator-(int32_t s) const { return Vec2i(*this).sub(s); }
    Vec2i operator*(const Vec2i& v) const { return Vec2i(*this).mult(v); }
    Vec2i operator*(float s) const { return Vec2i(*this) *= s; }
    Vec2i operator/(const Vec2i& v) const { return Vec2i(*this).divide(v); }
    Vec2i operator/(int32_t s) const { return Vec2i(*this).divide(s); }
    // Truncating remainder (sign of the dividend); a zero divisor leaves the dividend.
    Vec2i modulo(const Vec2i& v) const;
    Vec2i operator%(const Vec2i& v) const { return modulo(v); }

    int32_t lengthSquare() const;
    float length() const;
    float distance(const Vec2i& v) const { return (*this - v).length(); }
    Vec2 toVec2() const { return {static_cast<float>(x), static_cast<float>(y)}; }
};

}  // namespace Orrin::Core
