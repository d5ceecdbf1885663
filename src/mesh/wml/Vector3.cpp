/*
 * Computes cross products and turns given vectors into orthonormal triples, overwriting them in
 * place.
 */
#include "mesh/wml/Vector3.h"

namespace Orrin::Core::Wml {

Vector3 Vector3::Cross(const Vector3& v) const {
    return Vector3(mTuple[1] * v.mTuple[2] - mTuple[2] * v.mTuple[1], mTuple[2] * v.mTuple[0] - mTuple[0] * v.mTuple[2],
                   mTuple[0] * v.mTuple[1] - mTuple[1] * v.mTuple[0]);
}

Vector3 Vector3::UnitCross(const Vector3& v) const {
    Vector3 cross = Cross(v);
    cross.Normalize();
    return cross;
}

void Vector3::Orthonormalize(Vector3& u, Vector3& v, Vector3& w) {
    u.Normalize();
    const float d0 = u.Dot(v);
    v -= u * d0;
    v.Normalize();
    const float d1 = v.Dot(w);
    const float d2 = u.Dot(w);
    w -= u * d2 + v * d1;
    w.Normalize();
}

void Vector3::Orthonormalize(Vector3* v) { Orthonormalize(v[0], v[1], v[2]); }

void Vector3::GenerateOrthonormalBasis(Vector3& u, Vector3& v, Vector3& w, bool unitLengthW) {
    if (!unitLengthW) w.Normalize();
    // Leaving out the smaller of x and y keeps the divisor away from zero: for a unit w the sum
    // under the root is at least 0.5. With w = (0, 0, 1) this branch gives g = 1, u = (-1, 0, 0)
    // and then v = (0, -1, 0).
    if (Math::FAbs(w.X()) >= Math::FAbs(w.Y())) {
        const float g = Math::InvSqrt(w.X() * w.X() + w.Z() * w.Z());
        u = Vector3(-w.Z() * g, 0.0f, w.X() * g);
    } else {
        const float g = Math::InvSqrt(w.Y() * w.Y() + w.Z() * w.Z());
        u = Vector3(0.0f, w.Z() * g, -w.Y() * g);
    }
    // w and u are perpendicular unit vectors, so v needs no normalising.
    v = w.Cross(u);
}

}  // namespace Orrin::Core::Wml
