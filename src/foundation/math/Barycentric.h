#pragma once
// Barycentric coordinates (u, v, w) of a point in a triangle, the weights of its first, second and
// third corner. Corners may be Vec2, Vec3, Vec4 or Color; for the four-component types the point is
// projected onto the triangle's plane. A degenerate triangle yields infinite or NaN weights.

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class Barycentric {
public:
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;

    Barycentric(float u, float v, float w) : u(u), v(v), w(w) {}
    Barycentric(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& p);
    Barycentric(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p);
    Barycentric(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p);
    // On the four channels r, g, b, a.
    Barycentric(const Color& a, const Color& b, const Color& c, const Color& p);

    // Edges and corners count as inside.
    bool isInside() const;
    Vec2 interpolate(const Vec2& a, const Vec2& b, const Vec2& c) const { return a * u + b * v + c * w; }
    Vec3 interpolate(const Vec3& a, const Vec3& b, const Vec3& c) const { return a * u + b * v + c * w; }
    Vec4 interpolate(const Vec4& a, const Vec4& b, const Vec4& c) const { return a * u + b * v + c * w; }
    // Channels are not clamped.
    Color interpolate(const Color& a, const Color& b, const Color& c) const { return a * u + b * v + c * w; }

private:
    // e0 = b - c, e1 = a - c, e2 = p - c with n components each.
    void solve(const float* e0, const float* e1, const float* e2, int n);
};

}  // namespace Orrin::Core
