#pragma once
// 2-D affine transform: (x, y) -> (a*x + c*y + tx, b*x + d*y + ty). Angles in degrees.
// Stored row by row (a, c, tx, b, d, ty); constructed and set in the order (a, b, c, d, tx, ty).

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Affine {
public:
    float a, c, tx;
    float b, d, ty;

    static constexpr float kTolerance = 1e-6f;

    // Identity when true, all zeros when false.
    explicit Affine(bool identity = true);
    Affine(float a, float b, float c, float d, float tx, float ty) : a(a), c(c), tx(tx), b(b), d(d), ty(ty) {}

    bool operator==(const Affine& t) const;
    bool operator!=(const Affine& t) const { return !(*this == t); }
    Affine& set(float na, float nb, float nc, float nd, float ntx, float nty);
    // position + R(degrees) * S(scale) * (p - anchor).
    Affine& set(const Vec2& anchor, const Vec2& position, const Vec2& scale, float degrees);
    Affine& setTranslate(float x, float y);
    Affine& setScale(float fx, float fy);
    Affine& setRotate(float degrees);
    Affine& setSkewX(float degrees);
    Affine& setSkewY(float degrees);
    // Afterwards a point is mapped by the old value first, then by t.
    Affine& multiply(const Affine& t);
    // Afterwards a point is mapped by t first, then by the old value.
    Affine& premultiply(const Affine& t);
    // Each step acts on a point before the existing transform.
    Affine& translate(float x, float y);
    Affine& scale(float fx, float fy);
    Affine& rotate(float degrees);
    Affine& skewX(float degrees);
    Affine& skewY(float degrees);
    // False (out untouched) when |det| < 1e-6.
    bool inverse(Affine& out) const;
    // The identity when singular.
    Affine getInverse() const;
    // Mean length of the two rows, rounded to four decimals.
    float averageScale() const;
    void transform(Vec2& p) const;
    Vec2 getTransform(const Vec2& p) const;
    void transform(float x, float y, float* outX, float* outY) const;
    void transform(float& x, float& y) const;
};

}  // namespace Orrin::Core
