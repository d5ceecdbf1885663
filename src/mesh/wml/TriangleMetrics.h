#pragma once
// Measures of one triangle given by its corners: barycentric coordinates, area and the texture
// stretch of a surface triangle against its texture triangle. Pure functions of their arguments.

#include "mesh/wml/Vector2.h"
#include "mesh/wml/Vector3.h"

namespace Orrin::Core::Wml {

// Q = b0·P0 + b1·P1 + b2·P2 with b0 + b1 + b2 = 1; a degenerate triangle gives non-finite values.
void BarycentricCoords(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& q, float& b0, float& b1,
                       float& b2);
void BarycentricCoords(const Vector2& p0, const Vector2& p1, const Vector2& p2, const Vector2& q, float& b0, float& b1,
                       float& b2);

float Area(const Vector3& p0, const Vector3& p1, const Vector3& p2);
float Area(const Vector2& p0, const Vector2& p1, const Vector2& p2);

// Singular values of the map from the texture triangle (p1, p2, p3) to the surface triangle
// (q1, q2, q3), and its L2 and L-infinity stretch. A texture triangle that is not counter-clockwise
// (signed area not positive) gives MAX_REAL for all four.
void StretchMetric1(const Vector3& q1, const Vector3& q2, const Vector3& q3, const Vector2& p1, const Vector2& p2,
                    const Vector2& p3, float& largest, float& smallest, float& l2, float& lInfinity);

}  // namespace Orrin::Core::Wml
