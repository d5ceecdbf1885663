// Exact bounds of outline paths against the extrema of the curves' formulas.
#include <gtest/gtest.h>

#include "text/TextPath.h"

using namespace Orrin::Core;

TEST(TextPathTest, BoundsIncludeCurveExtrema) {
    using P = TextPath::Point;
    constexpr uint8_t on = TextPath::kOnCurve, conic = TextPath::kConic, cubic = TextPath::kCubic;
    struct Case {
        const char* name;
        std::vector<P> points;
        std::vector<uint8_t> tags;
        TextPath::Box box;
    };
    const Case cases[] = {
        // B(0.5) of a quadratic is (p0 + 2 p1 + p2) / 4.
        {"quadratic arch", {{0, 0}, {10, 20}, {20, 0}}, {on, conic, on}, {0, 0, 20, 10}},
        // Consecutive conics meet at implied on-curve midpoints.
        {"all-conic diamond", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {conic, conic, conic, conic}, {0, 0, 10, 10}},
        {"conic first, closing on the last on-curve point",
         {{10, -20}, {20, 0}, {0, 0}},
         {conic, on, on},
         {0, -10, 20, 0}},
        // B(0.5) of a cubic is (p0 + 3 p1 + 3 p2 + p3) / 8: 7.5 for control heights of 10.
        {"cubic arch", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {on, cubic, cubic, on}, {0, 0, 10, 7.5}},
        {"lines", {{1, 2}, {5, -3}, {-4, 0}}, {on, on, on}, {-4, -3, 5, 2}},
    };
    for (const Case& c : cases) {
        TextPath path;
        path.addContour(c.points, c.tags);
        TextPath::Box box;
        ASSERT_TRUE(path.boundingBox(box)) << c.name;
        EXPECT_NEAR(box.x0, c.box.x0, 1e-9) << c.name;
        EXPECT_NEAR(box.y0, c.box.y0, 1e-9) << c.name;
        EXPECT_NEAR(box.x1, c.box.x1, 1e-9) << c.name;
        EXPECT_NEAR(box.y1, c.box.y1, 1e-9) << c.name;
    }
    TextPath empty;
    TextPath::Box untouched{1, 2, 3, 4};
    EXPECT_FALSE(empty.boundingBox(untouched));
    EXPECT_EQ(untouched.x1, 3);

    // Transforms move every point; a quarter turn swaps the box's axes.
    TextPath arch;
    arch.addContour({{0, 0}, {10, 20}, {20, 0}}, {on, conic, on});
    TextPath::Matrix turn;
    turn.a = 0;
    turn.b = -1;
    turn.c = 1;
    turn.d = 0;
    arch.transform(turn);
    TextPath::Box box;
    ASSERT_TRUE(arch.boundingBox(box));
    EXPECT_NEAR(box.x0, -10, 1e-9);
    EXPECT_NEAR(box.x1, 0, 1e-9);
    EXPECT_NEAR(box.y1, 20, 1e-9);
}
