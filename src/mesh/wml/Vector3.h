#pragma once
// Three-component vector of the mesh solvers (x, y, z): a plain value.

#include "mesh/wml/Vector.h"

namespace Orrin::Core::Wml {

class Vector3 : public Vector<3> {
public:
    Vector3() = default;
    constexpr Vector3(float x, float y, float z) : Vector<3>() {
        mTuple[0] = x;
        mTuple[1] = y;
        mTuple[2] = z;
    }
    Vector3(const Vector<3>& v) : Vector<3>(v) {}
    Vector3& operator=(const Vector<3>& v) {
        Vector<3>::operator=(v);
        return *this;
    }

    float X() const { return mTuple[0]; }
    float& X() { return mTuple[0]; }
    float Y() const { return mTuple[1]; }
    float& Y() { return mTuple[1]; }
    float Z() const { return mTuple[2]; }
    float& Z() { return mTuple[2]; }

    Vector3 Cross(const Vector3& v) const;
    Vector3 UnitCross(const Vector3& v) const;

    // Gram-Schmidt on (u, v, w); both projections of w are taken from w as it was passed in.
    static void Orthonormalize(Vector3& u, Vector3& v, Vector3& w);
    static void Orthonormalize(Vector3* v);
    // Normalises w unless it is known to be unit length, then completes it to a right-handed basis.
    static void GenerateOrthonormalBasis(Vector3& u, Vector3& v, Vector3& w, bool unitLengthW);

    static const Vector3 ZERO;
    static const Vector3 UNIT_X;
    static const Vector3 UNIT_Y;
    static const Vector3 UNIT_Z;
};

inline constexpr Vector3 Vector3::ZERO{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UNIT_X{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UNIT_Y{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::UNIT_Z{0.0f, 0.0f, 1.0f};

}  // namespace Orrin::Core::Wml
