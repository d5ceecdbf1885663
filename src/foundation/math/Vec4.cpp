/*
 * Measures, rescales and blends vectors; lerp ends in normalize, and so in setLength, which
 * changes its vector in place.
 */
#include "foundation/math/Vec4.h"

#include <cmath>

namespace Orrin::Core {

bool Vec4::equal(const Vec4& v, float tolerance) const { return (*this - v).lengthSquare() < tolerance * tolerance; }

float Vec4::length() const { return std::sqrt(lengthSquare()); }

float Vec4::lengthManhattan() const { return std::fabs(x) + std::fabs(y) + std::fabs(z) + std::fabs(w); }

Vec4& Vec4::setLength(float len) {
    // A zero vector has no direction to scale, and dividing by its length would fail, so the x
    // axis is taken.
    if (isZero()) {
        set(len, 0.0f, 0.0f, 0.0f);
    } else {
        mult(len / length());
    }
    return *this;
}

Vec4 Vec4::lerp(const Vec4& a, const Vec4& b, float t) {
    // The endpoints come back as given, not normalised.
    if (t == 0.0f) return a;
    if (t == 1.0f) return b;
    const float c = a.dot(b) / (a.length() * b.length());
    // Negating b flips the cosine, -0.5 becoming 0.5, so this recurses once.
    if (static_cast<double>(c) < 0.0) return lerp(a, b.negate(), t);
    float wa, wb;
    // Near-parallel vectors bring sin(theta) close to zero; linear weights avoid dividing by it.
    if (1.0 - static_cast<double>(c) < static_cast<double>(0.01f)) {
        wa = 1.0f - t;
        wb = t;
    } else {
        const float theta = std::acos(c);
        const float s = 1.0f / std::sin(theta);
        wa = std::sin(theta * (1.0f - t)) * s;
        wb = std::sin(theta * t) * s;
    }
    return (a * wa + b * wb).normalize();
}

}  // namespace Orrin::Core
