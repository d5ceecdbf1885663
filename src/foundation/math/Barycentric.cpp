/*
 * Finds the weights that express a point as a mix of three corners. The constructors take edges
 * from corner c and flatten them for solve, which needs only dot products and so serves two, three
 * and four components alike. A point off the triangle's plane gets the weights of its projection,
 * so isInside says nothing about its distance from the plane.
 */
#include "foundation/math/Barycentric.h"

namespace Orrin::Core {

namespace {
float dotN(const float* p, const float* q, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += p[i] * q[i];
    return sum;
}
}  // namespace

void Barycentric::solve(const float* e0, const float* e1, const float* e2, int n) {
    const float d00 = dotN(e0, e0, n), d11 = dotN(e1, e1, n), d01 = dotN(e0, e1, n);
    const float d02 = dotN(e0, e2, n), d12 = dotN(e1, e2, n);
    const float den = d00 * d11 - d01 * d01;
    // Solves e2 = v * e0 + u * e1 by Cramer's rule. With a = (1, 0), b = (0, 1), c = (0, 0) and p
    // = (0.25, 0.5), den is 1 and the weights are 0.25, 0.5 and 0.25.
    u = (d00 * d12 - d01 * d02) / den;
    v = (d11 * d02 - d01 * d12) / den;
    w = 1.0f - u - v;
}

Barycentric::Barycentric(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& p) {
    const Vec2 e0 = b - c, e1 = a - c, e2 = p - c;
    const float f0[] = {e0.x, e0.y}, f1[] = {e1.x, e1.y}, f2[] = {e2.x, e2.y};
    solve(f0, f1, f2, 2);
}

Barycentric::Barycentric(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p) {
    const Vec3 e0 = b - c, e1 = a - c, e2 = p - c;
    const float f0[] = {e0.x, e0.y, e0.z}, f1[] = {e1.x, e1.y, e1.z}, f2[] = {e2.x, e2.y, e2.z};
    solve(f0, f1, f2, 3);
}

Barycentric::Barycentric(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p) {
    const Vec4 e0 = b - c, e1 = a - c, e2 = p - c;
    const float f0[] = {e0.x, e0.y, e0.z, e0.w}, f1[] = {e1.x, e1.y, e1.z, e1.w}, f2[] = {e2.x, e2.y, e2.z, e2.w};
    solve(f0, f1, f2, 4);
}

Barycentric::Barycentric(const Color& a, const Color& b, const Color& c, const Color& p) {
    const Color e0 = b - c, e1 = a - c, e2 = p - c;
    const float f0[] = {e0.r, e0.g, e0.b, e0.a}, f1[] = {e1.r, e1.g, e1.b, e1.a}, f2[] = {e2.r, e2.g, e2.b, e2.a};
    solve(f0, f1, f2, 4);
}

bool Barycentric::isInside() const {
    const double du = u, dv = v, dw = w;
    // NaN or infinite weights fail here. After solve, w cannot exceed 1 once u and v are at least
    // 0, so it needs no upper test.
    return du >= 0.0 && du <= 1.0 && dv >= 0.0 && dv <= 1.0 && dw >= 0.0;
}

}  // namespace Orrin::Core
