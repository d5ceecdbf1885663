/*
 * Measures a triangle through its edge vectors, with one template solving the barycentric system
 * for both the 2D and 3D overloads. The stretch measure instead differentiates the surface
 * position by the texture coordinates and takes singular values from the result.
 */
#include "mesh/wml/TriangleMetrics.h"

#include <cmath>

namespace Orrin::Core::Wml {

namespace {

template <class V>
void barycentric(const V& p0, const V& p1, const V& p2, const V& q, float& b0, float& b1, float& b2) {
    // Solves the 2 × 2 normal equations for d = b0·e0 + b1·e1 by Cramer's rule. In 3D a point off
    // the plane therefore gets the coordinates of its projection onto it.
    const V e0 = p0 - p2;
    const V e1 = p1 - p2;
    const V d = q - p2;
    const float m00 = e0.Dot(e0), m01 = e0.Dot(e1), m11 = e1.Dot(e1);
    const float r0 = e0.Dot(d), r1 = e1.Dot(d);
    const float k = 1.0f / (m00 * m11 - m01 * m01);
    b0 = k * (m11 * r0 - m01 * r1);
    b1 = (m00 * r1 - m01 * r0) * k;
    b2 = 1.0f - b0 - b1;
}

}  // namespace

void BarycentricCoords(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& q, float& b0, float& b1,
                       float& b2) {
    barycentric(p0, p1, p2, q, b0, b1, b2);
}

void BarycentricCoords(const Vector2& p0, const Vector2& p1, const Vector2& p2, const Vector2& q, float& b0, float& b1,
                       float& b2) {
    barycentric(p0, p1, p2, q, b0, b1, b2);
}

float Area(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    return 0.5f * Vector3(p1 - p0).Cross(p2 - p0).Length();
}

float Area(const Vector2& p0, const Vector2& p1, const Vector2& p2) {
    // The absolute value makes the area independent of winding.
    return 0.5f * std::fabs(Vector2(p1 - p0).Kross(p2 - p0));
}

void StretchMetric1(const Vector3& q1, const Vector3& q2, const Vector3& q3, const Vector2& p1, const Vector2& p2,
                    const Vector2& p3, float& largest, float& smallest, float& l2, float& lInfinity) {
    const float s1 = p1.X(), t1 = p1.Y(), s2 = p2.X(), t2 = p2.Y(), s3 = p3.X(), t3 = p3.Y();
    const float area = 0.5f * ((s2 - s1) * (t3 - t1) - (s3 - s1) * (t2 - t1));
    if (!(area > 0.0f)) {
        largest = smallest = l2 = lInfinity = Math::MAX_REAL;
        return;
    }
    // Partial derivatives of the surface position by s and t; the weights sum to zero, so moving
    // the whole surface triangle changes nothing.
    const Vector3 ss = (q1 * (t2 - t3) + q2 * (t3 - t1) + q3 * (t1 - t2)) / (2.0f * area);
    const Vector3 st = (q1 * (s3 - s2) + q2 * (s1 - s3) + q3 * (s2 - s1)) / (2.0f * area);
    const float a = ss.Dot(ss), b = ss.Dot(st), c = st.Dot(st);
    // The squared singular values are the eigenvalues of [a b; b c]. With a = 4, b = 0, c = 1 the
    // root is 3, giving largest 2, smallest 1 and l2 = sqrt(2.5).
    const float root = std::sqrt((a - c) * (a - c) + 4.0f * b * b);
    largest = std::sqrt(0.5f * (a + c + root));
    smallest = std::sqrt(std::fmax(0.0f, 0.5f * (a + c - root)));  // rounding may dip below 0
    l2 = std::sqrt(0.5f * (a + c));
    lInfinity = largest;
}

}  // namespace Orrin::Core::Wml
