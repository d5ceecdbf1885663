/*
 * Checks the 2D affine transform by mapping points and comparing where they land, so the order in
 * which scale, rotation and translation act is visible in the numbers. Further tests cover
 * inversion near a zero determinant, the rounded average scale and tolerant equality.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/Affine.h"

using namespace Orrin::Core;

namespace {
// p is taken by value because transform overwrites it in place; the caller's point stays as it
// was.
void expectPoint(const Affine& t, Vec2 p, float x, float y, float tol = 1e-5f) {
    t.transform(p);
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}
}  // namespace

TEST(AffineTest, MappingTable) {
    // For the six-number row, x = 1 + 3 + 5 = 9 and y = 2 + 4 + 6 = 12. For the rotated layer, (0,
    // 1) is scaled to (0, 3), turned to (-3, 0) and moved to (7, 10).
    struct Case {
        const char* what;
        Affine t;
        Vec2 p;
        Vec2 expected;
    } cases[] = {
        {"identity", Affine(true), {3, 4}, {3, 4}},
        {"zero", Affine(false), {3, 4}, {0, 0}},
        {"argument order", Affine(1, 2, 3, 4, 5, 6), {1, 1}, {9, 12}},
        {"rotate 90", Affine().setRotate(90), {1, 0}, {0, 1}},
        {"skew x 45", Affine().setSkewX(45), {0, 1}, {1, 1}},
        {"skew y 45", Affine().setSkewY(45), {1, 0}, {1, 1}},
        {"scale first", Affine().setTranslate(10, 0).scale(2, 2), {1, 0}, {12, 0}},
        {"translate first", Affine().setScale(2, 2).translate(10, 0), {1, 0}, {22, 0}},
        {"rotate first", Affine().setTranslate(5, 0).rotate(90), {1, 0}, {5, 1}},
        {"layer anchor", Affine().set(Vec2(50, 50), Vec2(100, 100), Vec2(2, 2), 0), {50, 50}, {100, 100}},
        {"layer anchor + 1", Affine().set(Vec2(50, 50), Vec2(100, 100), Vec2(2, 2), 0), {51, 50}, {102, 100}},
        {"layer rotated", Affine().set(Vec2(0, 0), Vec2(10, 10), Vec2(1, 3), 90), {0, 1}, {7, 10}},
        {"multiply: old then t", Affine().setScale(2, 2).multiply(Affine().setTranslate(10, 0)), {1, 0}, {12, 0}},
        {"premultiply: t then old", Affine().setScale(2, 2).premultiply(Affine().setTranslate(10, 0)), {1, 0}, {22, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPoint(c.t, c.p, c.expected.x, c.expected.y);
    }
}

TEST(AffineTest, InverseEdgeCases) {
    // A zero determinant makes getInverse fall back to the identity, while inverse returns false
    // and leaves its output untouched.
    EXPECT_TRUE(Affine().setScale(0, 1).getInverse() == Affine(true));
    Affine out(1, 2, 3, 4, 5, 6);
    EXPECT_FALSE(Affine().setScale(0, 1).inverse(out));
    EXPECT_TRUE(out == Affine(1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(Affine().setScale(2e-6f, 1).inverse(out));  // det 2e-6 is inverted
    EXPECT_NEAR(out.a, 500000.0f, 1.0f);
    EXPECT_FALSE(Affine().setScale(9e-7f, 1).inverse(out));
    const Affine t = Affine().set(Vec2(3, 4), Vec2(-7, 9), Vec2(2, 0.5f), 33);
    Vec2 p(12, -5);
    t.transform(p);
    t.getInverse().transform(p);
    EXPECT_NEAR(p.x, 12, 1e-4f);
    EXPECT_NEAR(p.y, -5, 1e-4f);
}

TEST(AffineTest, ScaleAndComparison) {
    EXPECT_FLOAT_EQ(Affine().setScale(2, 3).averageScale(), 2.5f);
    EXPECT_FLOAT_EQ(Affine().setScale(1, 1.00004f).averageScale(), 1.0f);
    // The mean 1.00015 comes back as 1.0002 and 1.00002 above as 1, so the result is rounded to
    // four decimals.
    EXPECT_FLOAT_EQ(Affine().setScale(1, 1.0003f).averageScale(), 1.0002f);
    Affine a(1, 0, 0, 1, 0, 0), b(1, 0, 0, 1, 1e-6f, 0), c(1, 0, 0, 1, 3e-6f, 0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    float x = 1, y = 2, ox = 0, oy = 0;
    const Affine t(1, 2, 3, 4, 5, 6);
    // The pointer form leaves x and y alone, so the in-place call below starts from the same (1,
    // 2).
    t.transform(x, y, &ox, &oy);
    EXPECT_FLOAT_EQ(ox, 1 + 6 + 5);
    EXPECT_FLOAT_EQ(oy, 2 + 8 + 6);
    t.transform(x, y);
    EXPECT_FLOAT_EQ(x, 12);
    EXPECT_FLOAT_EQ(y, 16);
    const Vec2 g = t.getTransform(Vec2(1, 2));
    EXPECT_FLOAT_EQ(g.x, 12);
}
