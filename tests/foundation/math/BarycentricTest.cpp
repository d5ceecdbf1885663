/*
 * Checks that barycentric weights computed from a point and a triangle match known values, and
 * that interpolating the corners with them leads back to the point. Weights are checked for 2D,
 * 3D, 4D and colour corners.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/Barycentric.h"
#include "foundation/math/MathTestExpect.h"

using namespace Orrin::Core;

namespace {
void expectWeights(const Barycentric& b, float u, float v, float w) {
    kytest::expectVec(Vec3(b.u, b.v, b.w), u, v, w, 1e-6f);
}
}  // namespace

TEST(BarycentricTest, PointsInAPlaneTriangle) {
    const Vec2 a(0, 0), b(1, 0), c(0, 1);
    // The weights sum to 1: (1, 1) has v = w = 1, so u = -1 and it lies outside. Points on an edge
    // or corner have a zero weight and still count as inside.
    struct Case {
        Vec2 p;
        float u, v, w;
        bool inside;
    } cases[] = {
        {{0, 0}, 1, 0, 0, true},   {{1, 0}, 0, 1, 0, true},
        {{0, 1}, 0, 0, 1, true},   {{0.25f, 0.25f}, 0.5f, 0.25f, 0.25f, true},
        {{1, 1}, -1, 1, 1, false}, {{0.5f, 0}, 0.5f, 0.5f, 0, true},
    };
    for (const auto& k : cases) {
        const Barycentric bc(a, b, c, k.p);
        expectWeights(bc, k.u, k.v, k.w);
        EXPECT_EQ(bc.isInside(), k.inside);
        EXPECT_TRUE(bc.interpolate(a, b, c) == k.p);
    }
    EXPECT_FALSE(Barycentric(2, -1, 0).isInside());
    EXPECT_TRUE(Barycentric(0.2f, 0.3f, 0.5f).interpolate(Vec2(10, 0), Vec2(0, 10), Vec2(0, 0)) == Vec2(2, 3));
    // The corners lie on one line, so the triangle has no area to divide by and u is not finite.
    const Barycentric degenerate(Vec2(0, 0), Vec2(1, 1), Vec2(2, 2), Vec2(0.5f, 0.5f));
    EXPECT_FALSE(std::isfinite(degenerate.u));
}

TEST(BarycentricTest, HigherDimensionsProjectOntoThePlane) {
    // The same triangle lifted into z = 5; a point above the plane projects onto it.
    const Vec3 a(0, 0, 5), b(1, 0, 5), c(0, 1, 5);
    const Barycentric above(a, b, c, Vec3(0.25f, 0.25f, 9));
    expectWeights(above, 0.5f, 0.25f, 0.25f);
    EXPECT_TRUE(above.interpolate(a, b, c) == Vec3(0.25f, 0.25f, 5));
    const Vec4 a4(1, 0, 0, 0), b4(0, 1, 0, 0), c4(0, 0, 1, 0);
    const Barycentric four(a4, b4, c4, Vec4(0.2f, 0.3f, 0.5f, 0));
    expectWeights(four, 0.2f, 0.3f, 0.5f);
    EXPECT_TRUE(four.interpolate(a4, b4, c4) == Vec4(0.2f, 0.3f, 0.5f, 0));
    const Color red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
    const Barycentric colour(red, green, blue, Color(0.2f, 0.3f, 0.5f, 1));
    expectWeights(colour, 0.2f, 0.3f, 0.5f);
    // Colour weights outside [0, 1] give unclamped channels.
    const Color wild = Barycentric(2, -1, 0).interpolate(red, green, blue);
    EXPECT_FLOAT_EQ(wild.r, 2.0f);
    EXPECT_FLOAT_EQ(wild.g, -1.0f);
    // Alpha is 2 * 1 - 1 * 1 + 0 = 1, as the weights sum to 1.
    EXPECT_FLOAT_EQ(wild.a, 1.0f);
}
