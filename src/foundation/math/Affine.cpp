/*
 * Builds, combines, inverts and applies 2-D affine maps held in six floats. The absolute setters
 * funnel into the six-argument set, while translate, scale, rotate and the skews build a temporary
 * and hand it to premultiply, which runs multiply with the operands exchanged. The composition
 * rule thus lives in multiply alone, and the step chained last is the first one a point meets.
 */
#include "foundation/math/Affine.h"

#include <cmath>

namespace Orrin::Core {

Affine::Affine(bool identity) : a(0.0f), c(0.0f), tx(0.0f), b(0.0f), d(0.0f), ty(0.0f) {
    if (identity) a = d = 1.0f;
}

bool Affine::operator==(const Affine& t) const {
    // A NaN in either operand fails the comparison, so such a transform is unequal even to itself.
    auto near = [](float p, float q) { return std::fabs(p - q) <= kTolerance; };
    return near(a, t.a) && near(b, t.b) && near(c, t.c) && near(d, t.d) && near(tx, t.tx) && near(ty, t.ty);
}

Affine& Affine::set(float na, float nb, float nc, float nd, float ntx, float nty) {
    a = na;
    b = nb;
    c = nc;
    d = nd;
    tx = ntx;
    ty = nty;
    return *this;
}

Affine& Affine::set(const Vec2& anchor, const Vec2& position, const Vec2& scaleV, float degrees) {
    const float r = degrees * Vec2::kDegToRad;
    const float cs = std::cos(r), sn = std::sin(r);
    set(cs * scaleV.x, sn * scaleV.x, -sn * scaleV.y, cs * scaleV.y, position.x, position.y);
    // Prepending the negated anchor sends the anchor itself to position: with scale 2, angle 0,
    // anchor (1, 0) and position (5, 0), tx becomes 2 * -1 + 5 = 3, and x = 1 lands on 2 + 3 = 5.
    return translate(-anchor.x, -anchor.y);
}

Affine& Affine::setTranslate(float x, float y) { return set(1.0f, 0.0f, 0.0f, 1.0f, x, y); }

Affine& Affine::setScale(float fx, float fy) { return set(fx, 0.0f, 0.0f, fy, 0.0f, 0.0f); }

Affine& Affine::setRotate(float degrees) {
    const float r = degrees * Vec2::kDegToRad;
    const float cs = std::cos(r), sn = std::sin(r);
    return set(cs, sn, -sn, cs, 0.0f, 0.0f);
}

Affine& Affine::setSkewX(float degrees) {
    return set(1.0f, 0.0f, std::tan(degrees * Vec2::kDegToRad), 1.0f, 0.0f, 0.0f);
}

Affine& Affine::setSkewY(float degrees) {
    return set(1.0f, std::tan(degrees * Vec2::kDegToRad), 0.0f, 1.0f, 0.0f, 0.0f);
}

Affine& Affine::multiply(const Affine& t) {
    // Each result mixes several old coefficients, so both operands are copied before the first
    // write. A translation by 1 in x multiplied by a scale of 2 gives tx = 1 * 2 = 2.
    const Affine o(*this);
    const Affine m(t);  // t may be this
    a = o.a * m.a + o.b * m.c;
    c = o.c * m.a + o.d * m.c;
    tx = o.tx * m.a + o.ty * m.c + m.tx;
    b = o.a * m.b + o.b * m.d;
    d = o.c * m.b + o.d * m.d;
    ty = o.tx * m.b + o.ty * m.d + m.ty;
    return *this;
}

Affine& Affine::premultiply(const Affine& t) {
    Affine r(t);
    r.multiply(*this);
    *this = r;
    return *this;
}

Affine& Affine::translate(float x, float y) { return premultiply(Affine().setTranslate(x, y)); }

Affine& Affine::scale(float fx, float fy) { return premultiply(Affine().setScale(fx, fy)); }

Affine& Affine::rotate(float degrees) { return premultiply(Affine().setRotate(degrees)); }

Affine& Affine::skewX(float degrees) { return premultiply(Affine().setSkewX(degrees)); }

Affine& Affine::skewY(float degrees) { return premultiply(Affine().setSkewY(degrees)); }

bool Affine::inverse(Affine& out) const {
    const double det = static_cast<double>(a) * d - static_cast<double>(c) * b;
    if (det > -1e-6 && det < 1e-6) return false;
    const double k = 1.0 / det;
    // The whole result is built before the assignment, so out may be this object.
    out = Affine(static_cast<float>(d * k), static_cast<float>(-b * k), static_cast<float>(-c * k),
                 static_cast<float>(a * k),
                 static_cast<float>((static_cast<double>(c) * ty - static_cast<double>(d) * tx) * k),
                 static_cast<float>((static_cast<double>(b) * tx - static_cast<double>(a) * ty) * k));
    return true;
}

Affine Affine::getInverse() const {
    Affine out(true);
    inverse(out);
    return out;
}

float Affine::averageScale() const {
    const float m = (std::sqrt(a * a + c * c) + std::sqrt(b * b + d * d)) * 0.5f;
    return std::round(m * 10000.0f) / 10000.0f;
}

void Affine::transform(Vec2& p) const { transform(p.x, p.y); }

Vec2 Affine::getTransform(const Vec2& p) const {
    Vec2 out(p);
    transform(out);
    return out;
}

void Affine::transform(float x, float y, float* outX, float* outY) const {
    // The by-value x and y bind to the reference overload, which changes only these copies.
    transform(x, y);
    if (outX != nullptr) *outX = x;
    if (outY != nullptr) *outY = y;
}

void Affine::transform(float& x, float& y) const {
    // Both results are computed before x is overwritten, because the second needs the old x.
    const float nx = a * x + c * y + tx;
    const float ny = b * x + d * y + ty;
    x = nx;
    y = ny;
}

}  // namespace Orrin::Core
