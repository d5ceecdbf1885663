/*
 * Implements integer vector arithmetic that stays defined for every operand value. The in-place
 * methods apply the scalar helpers per component, and the header's binary operators run them on a
 * copy. Float scaling goes through a saturating conversion.
 */
#include "foundation/math/Vec2i.h"

#include <cmath>
#include <limits>

namespace Orrin::Core {

namespace {
// Two's-complement wrapping without signed overflow.
int32_t wrapAdd(int32_t a, int32_t b) {
    // Unsigned arithmetic is defined modulo 2^32, whereas signed overflow is undefined behaviour.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Truncating division that never traps: a zero divisor gives 0, INT_MIN / -1 wraps to INT_MIN.
int32_t safeDiv(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return wrapSub(0, a);
    return a / b;
}

// Truncating remainder: a zero divisor leaves the dividend, INT_MIN % -1 is 0.
int32_t safeMod(int32_t a, int32_t b) {
    if (b == 0) return a;
    // INT_MIN % -1 is undefined in C++, and the remainder by -1 is 0 for every dividend.
    if (b == -1) return 0;
    return a % b;
}

int32_t truncToInt(float f) {
    if (std::isnan(f)) return 0;
    // INT_MAX has no exact float, so the bound is 2^31 itself; casting NaN or an out-of-range
    // float would be undefined.
    if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}
}  // namespace

void Vec2i::fromArray(const int32_t* values, int index) {
    if (values == nullptr) return;
    x = values[index];
    y = values[index + 1];
}

Vec2i& Vec2i::add(const Vec2i& v) {
    x = wrapAdd(x, v.x);
    y = wrapAdd(y, v.y);
    return *this;
}

Vec2i& Vec2i::sub(const Vec2i& v) {
    x = wrapSub(x, v.x);
    y = wrapSub(y, v.y);
    return *this;
}

Vec2i& Vec2i::mult(const Vec2i& v) {
    x = wrapMul(x, v.x);
    y = wrapMul(y, v.y);
    return *this;
}

Vec2i& Vec2i::divide(const Vec2i& v) {
    x = safeDiv(x, v.x);
    y = safeDiv(y, v.y);
    return *this;
}

Vec2i& Vec2i::operator*=(float s) {
    // Large values round on conversion to float: 16777217 times 1.0 gives 16777216. -7 times 0.5
    // gives -3.
    x = truncToInt(static_cast<float>(x) * s);
    y = truncToInt(static_cast<float>(y) * s);
    return *this;
}

Vec2i Vec2i::modulo(const Vec2i& v) const { return {safeMod(x, v.x), safeMod(y, v.y)}; }

// Equals the true squared length only while the sum fits 32 bits, which holds for components
// within -32767..32767.
int32_t Vec2i::lengthSquare() const { return wrapAdd(wrapMul(x, x), wrapMul(y, y)); }

float Vec2i::length() const { return std::sqrt(static_cast<float>(lengthSquare())); }

}  // namespace Orrin::Core
