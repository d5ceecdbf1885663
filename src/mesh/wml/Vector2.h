#pragma once
// Two-component vector of the mesh solvers (x, y): a plain value.

#include "mesh/wml/Vector.h"

namespace Orrin::Core::Wml {

class Vector2 : public Vector<2> {
public:
    Vector2() = default;
    constexpr Vector2(float x, float y) : Vector<2>() {
        mTuple[0] = x;
        mTuple[1] = y;
    }
    Vector2(const Vector<2>& v) : Vector<2>(v) {}
    Vector2& operator=(const Vector<2>& v) {
        Vector<2>::operator=(v);
        return *this;
    }

    float X() const { return mTuple[0]; }
    float& X() { return mTuple[0]; }
    float Y() const { return mTuple[1]; }
    float& Y() { return mTuple[1]; }

    // (y, -x), and the same normalised.
    Vector2 Perp() const;
    Vector2 UnitPerp() const;
    // x·v.y - y·v.x.
    float Kross(const Vector2& v) const;
    // The perpendicular of this vector; v does not enter the result.
    Vector2 Cross(const Vector2& v) const;
    Vector2 UnitCross(const Vector2& v) const;

    // Gram-Schmidt on (u, v).
    static void Orthonormalize(Vector2& u, Vector2& v);
    // Normalises v unless it is known to be unit length, then u = (v.y, -v.x).
    static void GenerateOrthonormalBasis(Vector2& u, Vector2& v, bool unitLengthV);

    static const Vector2 ZERO;
    static const Vector2 UNIT_X;
    static const Vector2 UNIT_Y;
};

inline constexpr Vector2 Vector2::ZERO{0.0f, 0.0f};
inline constexpr Vector2 Vector2::UNIT_X{1.0f, 0.0f};
inline constexpr Vector2 Vector2::UNIT_Y{0.0f, 1.0f};

Vector2 operator*(float s, const Vector2& v);

}  // namespace Orrin::Core::Wml
