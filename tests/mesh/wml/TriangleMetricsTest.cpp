/*
 * Checks barycentric weights, triangle areas and texture stretch against values worked out by
 * hand. The weight and area functions are called with both 2D and 3D corners, while the stretch
 * function takes a 3D surface triangle with its 2D texture triangle and hands back four results
 * through its last arguments.
 */
#include "mesh/wml/TriangleMetrics.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace Orrin::Core::Wml;

TEST(TriangleMetricsTest, BarycentricCoordinatesOfACornerAndTheCentroid) {
    const Vector2 p0(1, 1), p1(5, 2), p2(2, 6);
    float b0, b1, b2;
    // The point asked for is the third corner itself, so the first two weights vanish and can be
    // compared exactly; the centroid below comes from a division by 3 and needs a tolerance.
    BarycentricCoords(p0, p1, p2, p2, b0, b1, b2);
    EXPECT_EQ(b0, 0.0f);
    EXPECT_EQ(b1, 0.0f);
    EXPECT_EQ(b2, 1.0f);
    const Vector2 centroid = (p0 + p1 + p2) / 3.0f;
    BarycentricCoords(p0, p1, p2, centroid, b0, b1, b2);
    EXPECT_NEAR(b0, 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(b1, 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(b2, 1.0f / 3.0f, 1e-6);

    const Vector3 q0(1, 1, 0), q1(5, 2, 0), q2(2, 6, 0);
    BarycentricCoords(q0, q1, q2, Vector3(2.4f, 4.2f, 0.0f), b0, b1, b2);  // (q0 + q1 + 3 q2) / 5
    EXPECT_NEAR(b0, 0.2f, 1e-6);
    EXPECT_NEAR(b1, 0.2f, 1e-6);
    EXPECT_NEAR(b2, 0.6f, 1e-6);
}

TEST(TriangleMetricsTest, AreaInThePlaneAndInSpace) {
    EXPECT_FLOAT_EQ(Area(Vector2(0, 0), Vector2(4, 0), Vector2(0, 3)), 6.0f);
    // The same corners in clockwise order still give +6: the area is a magnitude and does not show
    // the winding.
    EXPECT_FLOAT_EQ(Area(Vector2(0, 0), Vector2(0, 3), Vector2(4, 0)), 6.0f);
    // This triangle lies in the plane x = 0, so a formula using x and y alone would give 0.
    EXPECT_FLOAT_EQ(Area(Vector3(0, 0, 0), Vector3(0, 4, 0), Vector3(0, 0, 3)), 6.0f);
}

TEST(TriangleMetricsTest, StretchMetricOfADoubledTriangleAndOfBadTextureTriangles) {
    struct Case {
        Vector2 p1, p2, p3;
        float expected;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {0, 1}, 2.0f},     // the surface triangle is the texture one doubled
        {{0, 0}, {0, 1}, {1, 0}, FLT_MAX},  // clockwise texture corners
        {{0, 0}, {1, 1}, {2, 2}, FLT_MAX},  // zero texture area
    };
    for (const Case& c : cases) {
        float largest, smallest, l2, lInf;
        // In the first case, surface legs of 2 over texture legs of 1 give singular values 2 and
        // 2, and l2 = sqrt((4 + 4) / 2) = 2, so one expected number serves all four results.
        StretchMetric1(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0), c.p1, c.p2, c.p3, largest, smallest, l2,
                       lInf);
        EXPECT_FLOAT_EQ(largest, c.expected);
        EXPECT_FLOAT_EQ(smallest, c.expected);
        EXPECT_FLOAT_EQ(l2, c.expected);
        EXPECT_FLOAT_EQ(lInf, c.expected);
    }
    // A stretch along x only: singular values 3 and 1.
    float largest, smallest, l2, lInf;
    StretchMetric1(Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(0, 1, 0), Vector2(0, 0), Vector2(1, 0), Vector2(0, 1),
                   largest, smallest, l2, lInf);
    EXPECT_FLOAT_EQ(largest, 3.0f);
    EXPECT_FLOAT_EQ(smallest, 1.0f);
    // l2 is the root mean square of the two singular values: sqrt((9 + 1) / 2) = sqrt(5).
    EXPECT_FLOAT_EQ(l2, std::sqrt(5.0f));
    EXPECT_FLOAT_EQ(lInf, 3.0f);
}
