/*
 * Builds perpendiculars and orthonormal pairs in the plane; the perpendiculars all come from one
 * clockwise quarter turn, which takes (1, 0) to (0, -1).
 */
#include "mesh/wml/Vector2.h"

namespace Orrin::Core::Wml {

Vector2 Vector2::Perp() const { return Vector2(mTuple[1], -mTuple[0]); }

Vector2 Vector2::UnitPerp() const {
    Vector2 perp = Perp();
    perp.Normalize();
    return perp;
}

float Vector2::Kross(const Vector2& v) const { return mTuple[0] * v.mTuple[1] - mTuple[1] * v.mTuple[0]; }

Vector2 Vector2::Cross(const Vector2&) const { return Perp(); }

Vector2 Vector2::UnitCross(const Vector2&) const { return UnitPerp(); }

void Vector2::Orthonormalize(Vector2& u, Vector2& v) {
    u.Normalize();
    const float d = u.Dot(v);
    // d is the projection length only because u is already unit: u = (2, 0), v = (3, 4) gives d =
    // 3, leaving v = (0, 4).
    v -= u * d;
    v.Normalize();
}

void Vector2::GenerateOrthonormalBasis(Vector2& u, Vector2& v, bool unitLengthV) {
    if (!unitLengthV) v.Normalize();
    u = v.Perp();
}

Vector2 operator*(float s, const Vector2& v) {
    Vector2 result = v;
    result *= s;
    return result;
}

}  // namespace Orrin::Core::Wml
