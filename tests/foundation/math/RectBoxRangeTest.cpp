/*
 * Pins the numeric rules of axis-aligned rectangles, 3D boxes and integer ranges, above all at
 * shared edges, empty shapes and overflow. The table tests evaluate their calls while the table is
 * built, so the loop below just compares stored results and prints the row's label when one fails.
 * The remaining tests carry one object through a chain of mutating calls, so each expected value
 * there depends on the calls before it and the order of lines matters. Rectangle results are
 * compared through Rect's own equality, which allows a small tolerance.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "foundation/math/Box3.h"
#include "foundation/math/Range.h"
#include "foundation/math/Rect.h"

using namespace Orrin::Core;

namespace {
::testing::AssertionResult sameRect(const Rect& got, const Rect& expected) {
    // Uses Rect's operator==, which accepts a 1e-6 difference and rejects 2e-6, so rounding noise
    // passes. The failure text prints both rectangles because a bare false from EXPECT_TRUE would
    // not show which field differs.
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.width << ", " << got.height
                                         << ") != (" << expected.x << ", " << expected.y << ", " << expected.width
                                         << ", " << expected.height << ")";
}
}  // namespace

// Containment is closed on both ends: the corner (10, 10) is inside a 0..10 rectangle, while
// 10.001 is outside. Overlap is stricter, because a neighbour starting at x = 10 shares only an
// edge, so intersects is false and touches is true. Any zero or negative size tested here counts
// as empty.
TEST(RectTest, PredicatesTable) {
    const Rect r(0, 0, 10, 10);
    struct Case {
        const char* what;
        bool got, expected;
    } cases[] = {
        {"contains corner (0,0)", r.containsPoint(Vec2(0, 0)), true},
        {"contains corner (10,10)", r.containsPoint(Vec2(10, 10)), true},
        {"contains outside", r.containsPoint(Vec2(10.001f, 5)), false},
        {"edge neighbour intersects", r.intersects(Rect(10, 0, 5, 5)), false},
        {"edge neighbour touches", r.touches(Rect(10, 0, 5, 5)), true},
        {"corner neighbour touches", r.touches(Rect(10, 10, 5, 5)), true},
        {"apart touches", r.touches(Rect(10.5f, 0, 5, 5)), false},
        {"overlap intersects", r.intersects(Rect(9, 9, 5, 5)), true},
        {"contains itself", r.containsRect(r), true},
        {"contains larger", r.containsRect(Rect(0, 0, 10, 11)), false},
        {"zero size empty", Rect().isEmpty(), true},
        {"negative width empty", Rect(0, 0, -1, 5).isEmpty(), true},
        {"positive not empty", r.isEmpty(), false},
        {"equal within 1e-6", Rect(0, 0, 1, 1) == Rect(1e-6f, 0, 1, 1), true},
        {"differs by 2e-6", Rect(0, 0, 1, 1) != Rect(2e-6f, 0, 1, 1), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// intersect takes the larger left and top and the smaller right and bottom, then subtracts without
// clamping. For 0..10 against 20..25 the left is 20 and the right is 10, so the width is 10 - 20 =
// -10. unite does not skip an empty operand: a zero-size rectangle at the origin still pulls the
// result's corner to (0, 0). expand moves every side by the amount, so -1 turns a size of 10 into
// 8.
TEST(RectTest, IntersectUniteTable) {
    struct Case {
        const char* what;
        Rect got, expected;
    } cases[] = {
        {"overlap", Rect(0, 0, 10, 10).intersect(Rect(5, 5, 10, 10)), {5, 5, 5, 5}},
        {"disjoint gives negative size", Rect(0, 0, 10, 10).intersect(Rect(20, 20, 5, 5)), {20, 20, -10, -10}},
        {"negative size input", Rect(10, 10, -10, -10).intersect(Rect(0, 0, 10, 10)), {10, 10, -10, -10}},
        {"negative size both", Rect(0, 0, -5, 4).intersect(Rect(-3, 0, 1, 4)), {0, 0, -5, 4}},
        {"unite with empty keeps its corner", Rect(0, 0, 0, 0).unite(Rect(5, 5, 1, 1)), {0, 0, 6, 6}},
        {"unite", Rect(1, 2, 3, 4).unite(Rect(-1, 3, 1, 1)), {-1, 2, 5, 4}},
        {"include", Rect(0, 0, 1, 1).getInclude(Vec2(-2, 3)), {-2, 0, 3, 3}},
        {"expand -1", Rect(0, 0, 10, 10).expand(-1), {1, 1, 8, 8}},
        {"expand vec", Rect(0, 0, 10, 10).expand(Vec2(1, 2)), {-1, -2, 12, 14}},
        {"scale about centre", Rect(0, 0, 10, 10).scale(2, 1), {-10, 0, 30, 10}},
    };
    for (const auto& c : cases) EXPECT_TRUE(sameRect(c.got, c.expected)) << c.what;
    // A negative size is how a missing overlap is reported, so callers can test the result with
    // isEmpty instead of looking for a special rectangle.
    EXPECT_TRUE(Rect(10, 10, -10, -10).intersect(Rect(0, 0, 10, 10)).isEmpty());
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersect(Rect(20, 20, 5, 5)).isEmpty());
}

// The edge setters are not symmetric. setRight keeps the left edge and changes the width (4 - 1 =
// 3), while setLeft moves the whole rectangle and keeps the width at 10.
TEST(RectTest, Accessors) {
    Rect r(1, 0, 10, 10);
    r.setRight(4);
    EXPECT_FLOAT_EQ(r.width, 3);
    Rect m(1, 0, 10, 10);
    m.setLeft(4);
    EXPECT_TRUE(sameRect(m, Rect(4, 0, 10, 10)));
    m.setCenter(Vec2(0, 0));
    EXPECT_TRUE(sameRect(m, Rect(-5, -5, 10, 10)));
    EXPECT_TRUE(m.getCenter() == Vec2(0, 0));
    // m now spans -5..5 on both axes. Setting the bottom to 0 keeps the top at -5, so the height
    // becomes 0 - (-5) = 5; the corner and area checks that follow rely on this 10 by 5 shape,
    // with bottom at the larger y.
    m.setBottom(0);
    EXPECT_FLOAT_EQ(m.height, 5);
    EXPECT_TRUE(m.getBottomRight() == Vec2(5, 0));
    EXPECT_TRUE(m.getTopRight() == Vec2(5, -5));
    EXPECT_TRUE(m.getBottomLeft() == Vec2(-5, 0));
    EXPECT_FLOAT_EQ(m.getArea(), 50);
    m.setPoint(Vec2(1, 1));
    EXPECT_TRUE(sameRect(m, Rect(1, 1, 10, 5)));
    m.setSize(Vec2(2, 2));
    EXPECT_TRUE(sameRect(m, Rect(Vec2(1, 1), Vec2(2, 2))));
}

// Covers the empty state and the closed bounds of Box3. A box whose corners are both the origin
// counts as empty, but the same degenerate box at (1, 1, 1) or at a grown point does not, so
// isEmpty is more than a test for zero volume.
TEST(Box3Test, EdgeCasesTable) {
    // A default box is empty in such a way that the first point added becomes both min and max,
    // without the origin being pulled in.
    Box3 grown;
    grown.expandByPoint(Vec3(-1, -2, -3));
    Box3 disjoint(Vec3(0, 0, 0), Vec3(1, 1, 1));
    // intersects modifies the box to the common part and is not a query; intersectsBox is the
    // query. With no common part the box goes back to the empty state, recognisable by min.x ==
    // FLT_MAX, rather than keeping inverted corners.
    disjoint.intersects(Box3(Vec3(2, 2, 2), Vec3(3, 3, 3)));
    Box3 overlap(Vec3(0, 0, 0), Vec3(2, 2, 2));
    overlap.intersects(Box3(Vec3(1, 1, 1), Vec3(3, 3, 3)));
    const Box3 unit(Vec3(0, 0, 0), Vec3(1, 1, 1));
    struct Case {
        const char* what;
        bool got, expected;
    } cases[] = {
        {"default empty", Box3().isEmpty(), true},
        {"grown from empty is the point", grown == Box3(Vec3(-1, -2, -3), Vec3(-1, -2, -3)), true},
        {"degenerate point not empty", grown.isEmpty(), false},
        {"origin box empty", Box3(Vec3(0, 0, 0), Vec3(0, 0, 0)).isEmpty(), true},
        {"unit point box not empty", Box3(Vec3(1, 1, 1), Vec3(1, 1, 1)).isEmpty(), false},
        {"disjoint intersection empty", disjoint.isEmpty() && disjoint.min.x == FLT_MAX, true},
        {"overlap", overlap == Box3(Vec3(1, 1, 1), Vec3(2, 2, 2)), true},
        {"shared face intersects", unit.intersectsBox(Box3(Vec3(1, 0, 0), Vec3(2, 1, 1))), true},
        {"apart", unit.intersectsBox(Box3(Vec3(1.1f, 0, 0), Vec3(2, 1, 1))), false},
        {"contains corner", unit.containsPoint(Vec3(1, 1, 1)), true},
        {"contains box", unit.containsBox(Box3(Vec3(0, 0.5f, 0), Vec3(1, 1, 0.5f))), true},
        {"not contains box", unit.containsBox(Box3(Vec3(0, 0.5f, 0), Vec3(1, 1.5f, 0.5f))), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_FLOAT_EQ(unit.distanceToPoint(Vec3(3, 0, 0)), 2);
    EXPECT_FLOAT_EQ(unit.distanceToPoint(Vec3(0.5f, 0.5f, 0.5f)), 0);
    // getParameter gives the position as a fraction of the box on each axis; in a box of size 1 at
    // the origin that fraction equals the point itself.
    EXPECT_TRUE(unit.getParameter(Vec3(0.25f, 0.5f, 1)) == Vec3(0.25f, 0.5f, 1));
    EXPECT_TRUE(unit.getCenter() == Vec3(0.5f));
    EXPECT_TRUE(Box3().setFromCenterAndSize(Vec3(1, 1, 1), Vec3(2, 4, 6)) == Box3(Vec3(0, -1, -2), Vec3(2, 3, 4)));
}

TEST(Box3Test, Builders) {
    // setFromArray counts floats, not points. Six values form (1, 5, -1) and (-2, 0, 3), whose
    // per-axis extremes give the expected box; the trailing 9 would raise a maximum if it were
    // read.
    const float values[] = {1, 5, -1, -2, 0, 3, 9};
    EXPECT_TRUE(Box3().setFromArray(values, 6) == Box3(Vec3(-2, 0, -1), Vec3(1, 5, 3)));
    EXPECT_TRUE(Box3().setFromArray(values, 7) == Box3(Vec3(-2, 0, -1), Vec3(1, 5, 3)));  // a partial point is ignored
    EXPECT_TRUE(Box3().setFromArray(values, 0).min.x == FLT_MAX);
    const Vec3 points[] = {{1, 1, 1}, {-1, 2, 0}};
    EXPECT_TRUE(Box3().setFromPoints(points, 2) == Box3(Vec3(-1, 1, 0), Vec3(1, 2, 1)));
    // A null pointer leaves the box empty even though the count says 2, so the pointer is checked
    // before the count is used.
    EXPECT_TRUE(Box3().setFromPoints(nullptr, 2).isEmpty());
    Box3 b(Vec3(0, 0, 0), Vec3(1, 1, 1));
    // Each call returns the box, so the steps apply in order: 0..1 grows to -1..2, y then widens
    // to -2..3, and the shift by 1 gives (0, -1, 0) to (3, 4, 3).
    b.expandByScalar(1).expandByVector(Vec3(0, 1, 0)).translate(Vec3(1, 1, 1));
    EXPECT_TRUE(b == Box3(Vec3(0, -1, 0), Vec3(3, 4, 3)));
    b.unionBox(Box3(Vec3(-5, 0, 0), Vec3(0, 0, 9)));
    EXPECT_TRUE(b == Box3(Vec3(-5, -1, 0), Vec3(3, 4, 9)));
    EXPECT_TRUE(b.clampPoint(Vec3(10, -10, 5)) == Vec3(3, -1, 5));
}

// The end is start plus size. A bool argument chooses between an end of INT_MAX and an end of 0,
// while a single int is a start with size 0, so Range(true) and Range(1) mean different things.
TEST(RangeTest, Ends) {
    EXPECT_EQ(Range(true).getEnd(), INT_MAX);
    EXPECT_EQ(Range(false).getEnd(), 0);
    EXPECT_EQ(Range(5, 3).getEnd(), 8);
    EXPECT_EQ(Range(7).getSize(), 0);
    EXPECT_EQ(Range(7).getStart(), 7);
    EXPECT_EQ(Range(5, INT_MAX).getEnd(), INT_MAX);  // saturates instead of overflowing
    Range r;
    r.setStart(-4);
    r.setSize(2);
    EXPECT_EQ(r.getEnd(), -2);
}
