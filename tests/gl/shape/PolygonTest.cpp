/*
 * Checks a ring of float points that keeps a second copy of itself in scaled integers for Clipper.
 * Offsetting and splitting produce integer rings, which are divided back by the scale and appended
 * as new polygons to the caller's list, and the caller has to delete them. Float points and
 * integer copy must stay in step through adding, clearing, converting and copying, which a shared
 * helper verifies. The scale is a global variable, so a test that alters it must put it back. The
 * remaining tests cover area, the inside rule, and conversion from and to shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gl/shape/Path.h"
#include "gl/shape/Polygon.h"
#include "gl/shape/PolygonPrivateData.h"
#include "gl/shape/Shape.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

const std::vector<Vec2> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Frees the polygons that the calls append to the list, also when an ASSERT ends the test early.
// Null entries are harmless, as delete ignores them.
struct Owned {
    std::vector<Polygon*> list;
    ~Owned() {
        for (Polygon* p : list) delete p;
    }
};

// The ring as a sorted set of points, for comparing results whose start Clipper chooses.
std::vector<std::pair<float, float>> sortedPoints(const Polygon& polygon) {
    // Sorting by x and then y drops the ring order, so this comparison cannot tell one orientation
    // from the other.
    std::vector<std::pair<float, float>> out;
    for (const Vec2& p : polygon.points()) out.emplace_back(p.x, p.y);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<float, float>> sorted(std::vector<std::pair<float, float>> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The integer copy holds exactly the float points scaled.
void expectCopyInStep(const Polygon& polygon) {
    const PolygonPrivateData* data = polygon.privateScaledPoints();
    ASSERT_NE(data, nullptr);
    // The sizes must match before the loop indexes both lists with the same i.
    ASSERT_EQ(data->scaledPoints.size(), polygon.points().size());
    for (size_t i = 0; i < polygon.points().size(); ++i) {
        // The cast cuts toward zero, so the expected value has to be formed in the same way and
        // not rounded.
        EXPECT_EQ(data->scaledPoints[i].X, static_cast<ClipperLib::cInt>(polygon.points()[i].x * kPrecisionScale));
        EXPECT_EQ(data->scaledPoints[i].Y, static_cast<ClipperLib::cInt>(polygon.points()[i].y * kPrecisionScale));
    }
}

}  // namespace

TEST(PolygonTest, AreaInEitherOrientation) {
    Polygon square(kSquare);
    EXPECT_FLOAT_EQ(square.getArea(), 100.0f);
    // Reversing the ring flips the sign of its signed area, yet the reported area stays positive.
    std::vector<Vec2> reversed(kSquare.rbegin(), kSquare.rend());
    EXPECT_FLOAT_EQ(Polygon(reversed).getArea(), 100.0f);
    EXPECT_FLOAT_EQ(Polygon({{0, 0}, {4, 0}, {0, 3}}).getArea(), 6.0f);
    EXPECT_EQ(Polygon().getArea(), 0.0f);
    EXPECT_EQ(square.getPointCount(), 4);
}

TEST(PolygonTest, InsideTestEdgeRule) {
    const Polygon square(kSquare);
    struct Case {
        Vec2 q;
        bool inside;
    };
    // For this square the rule amounts to 0 < x <= 10 and 0 < y <= 10. With two such squares side
    // by side, a point on the shared edge therefore belongs to exactly one of them.
    const Case cases[] = {
        {{5, 5}, true},      {{15, 5}, false}, {{-1, 5}, false}, {{0, 5}, false},  // left edge: outside
        {{10, 5}, true},                                                           // right edge: inside
        {{5, 0}, false},                                                           // the lower edge in y
        {{5, 10}, true},                                                           // the upper edge in y
        {{5, 10.5f}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(square.isPointInside(c.q), c.inside) << c.q.x << ", " << c.q.y;
    }
    EXPECT_FALSE(Polygon().isPointInside({0, 0}));
    // Even-odd: the overlap of a doubly wound ring counts as outside.
    Polygon twice(kSquare);
    // Going around twice makes a ray cross two coinciding edges each time, an even count.
    for (const Vec2& p : kSquare) twice.addPoint(p);
    EXPECT_FALSE(twice.isPointInside({5, 5}));
}

TEST(PolygonTest, IntegerCopyTruncatesScaledPoints) {
    Polygon polygon;
    polygon.addPoint(1.239f, -1.239f);
    polygon.addPoint(Vec2(2.5f, 0.004f));
    const auto& scaled = polygon.privateScaledPoints()->scaledPoints;
    ASSERT_EQ(scaled.size(), 2u);
    // With a scale of 100, 1.239 becomes 123.9 and is cut to 123, -1.239 becomes -123 and 0.004
    // becomes 0.
    EXPECT_EQ(scaled[0].X, 123);
    EXPECT_EQ(scaled[0].Y, -123);
    EXPECT_EQ(scaled[1].X, 250);
    EXPECT_EQ(scaled[1].Y, 0);

    // The scale is read at each use.
    const int saved = kPrecisionScale;
    // The new scale applies to points added from now on: 1.239 * 10 = 12.39 gives 12. The old
    // value is restored right after the call so that later tests are not affected.
    kPrecisionScale = 10;
    polygon.addPoint(1.239f, 1.0f);
    kPrecisionScale = saved;
    EXPECT_EQ(polygon.privateScaledPoints()->scaledPoints[2].X, 12);

    polygon.clear();
    EXPECT_EQ(polygon.getPointCount(), 0);
    EXPECT_TRUE(polygon.privateScaledPoints()->scaledPoints.empty());

    // Non-finite and huge points do not overflow the conversion.
    const float inf = std::numeric_limits<float>::infinity();
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so such values
    // need handling before the cast: NaN becomes 0, and huge values keep their sign.
    polygon.addPoint(std::numeric_limits<float>::quiet_NaN(), inf);
    polygon.addPoint(-inf, 1e30f);
    EXPECT_EQ(polygon.privateScaledPoints()->scaledPoints[0].X, 0);
    EXPECT_GT(polygon.privateScaledPoints()->scaledPoints[0].Y, 0);
    EXPECT_LT(polygon.privateScaledPoints()->scaledPoints[1].X, 0);
}

TEST(PolygonTest, ConvertDividesInIntegers) {
    const std::vector<ClipperLib::IntPoint> ring = {{1234, -1234}, {99, -99}, {1000, 200}};
    Polygon polygon(kSquare);
    // The division is done on integers, so 1234 / 100 gives 12 and 99 / 100 gives 0. The old ring
    // is replaced, and the integer copy is rebuilt from the shortened points, holding 1200 and not
    // 1234.
    PolygonPrivateData::ConvertToPolygon(&ring, &polygon);
    ASSERT_EQ(polygon.getPointCount(), 3);
    EXPECT_EQ(polygon.points()[0].x, 12.0f);
    EXPECT_EQ(polygon.points()[0].y, -12.0f);
    EXPECT_EQ(polygon.points()[1].x, 0.0f);
    EXPECT_EQ(polygon.points()[1].y, 0.0f);
    EXPECT_EQ(polygon.points()[2].x, 10.0f);
    expectCopyInStep(polygon);
    // A null ring empties the target, and a null target is simply ignored.
    PolygonPrivateData::ConvertToPolygon(nullptr, &polygon);
    EXPECT_EQ(polygon.getPointCount(), 0);
    PolygonPrivateData::ConvertToPolygon(&ring, nullptr);
}

TEST(PolygonTest, ExpandGrowsAndShrinksWithSharpCorners) {
    struct Case {
        float distance;
        std::vector<std::pair<float, float>> corners;
    };
    const Case cases[] = {
        {1.0f, {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}}},
        // -0.5 and 10.5 come back truncated in whole units.
        {0.5f, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {-1.0f, {{1, 1}, {9, 1}, {9, 9}, {1, 9}}},
    };
    // A positive distance has to grow the square whichever way its ring runs, so each case is
    // tried in both orientations.
    for (bool reversedRing : {false, true}) {
        std::vector<Vec2> ring = kSquare;
        if (reversedRing) std::reverse(ring.begin(), ring.end());
        const Polygon square(ring);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "distance " << c.distance << (reversedRing ? " reversed" : ""));
            Owned out;
            out.list.push_back(nullptr);  // results are appended
            square.expandPolygon(out.list, c.distance);
            ASSERT_EQ(out.list.size(), 2u);
            EXPECT_EQ(out.list[0], nullptr);
            EXPECT_EQ(sortedPoints(*out.list[1]), sorted(c.corners));
            expectCopyInStep(*out.list[1]);
            // The returned corners are whole units, so their scaled copies are multiples of 100.
            // For 0.5 that turns -50 into 0 and 1050 into 10, which gives back the original
            // square.
            for (const auto& p : out.list[1]->privateScaledPoints()->scaledPoints) {
                EXPECT_EQ(p.X % 100, 0);
                EXPECT_EQ(p.Y % 100, 0);
            }
        }
    }
    // Shrunk away entirely, or nothing to offset.
    Owned none;
    // A shrink of 6 from both sides exceeds the half width of 5, so no ring is left. In these
    // three calls nothing is appended, not even an empty polygon.
    Polygon(kSquare).expandPolygon(none.list, -6.0f);
    Polygon().expandPolygon(none.list, 1.0f);
    Polygon(kSquare).expandPolygon(none.list, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(none.list.empty());
}

TEST(PolygonTest, BowTieSplitsIntoTwoTrianglesMeetingAtTheCrossing) {
    // The two diagonals cross at (5, 5), which is not a vertex of the input. Each resulting
    // triangle has a base of 10 and a height of 5, hence the area of 25.
    const Polygon bowTie({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    Owned out;
    bowTie.splitOverlapPolygon(out.list);
    ASSERT_EQ(out.list.size(), 2u);
    std::vector<std::vector<std::pair<float, float>>> triangles;
    for (Polygon* p : out.list) {
        EXPECT_EQ(p->getPointCount(), 3);
        EXPECT_FLOAT_EQ(p->getArea(), 25.0f);
        expectCopyInStep(*p);
        triangles.push_back(sortedPoints(*p));
    }
    // The order of the two results is not relied upon, so the triangles are sorted before they are
    // compared.
    std::sort(triangles.begin(), triangles.end());
    EXPECT_EQ(triangles[0], sorted({{0, 0}, {5, 5}, {0, 10}}));
    EXPECT_EQ(triangles[1], sorted({{10, 0}, {5, 5}, {10, 10}}));

    // A simple ring comes back whole; nothing gives nothing.
    Owned simple;
    Polygon(kSquare).splitOverlapPolygon(simple.list);
    ASSERT_EQ(simple.list.size(), 1u);
    EXPECT_EQ(sortedPoints(*simple.list[0]), sortedPoints(Polygon(kSquare)));
    Polygon().splitOverlapPolygon(simple.list);
    EXPECT_EQ(simple.list.size(), 1u);
}

TEST(PolygonTest, FlatFromShapeReplacesTheRing) {
    Shape shape;
    shape.rect(0, 0, 10, 10);
    shape.moveTo(20, 0);
    shape.lineTo(30, 0);
    shape.lineTo(30, 10);
    Polygon polygon({{1.5f, 2.5f}, {3, 4}});
    // The previous points are discarded. The rectangle contributes 4 points and the open contour
    // 3, and index 4, where the second contour begins, holds its last vertex (30, 10) and not its
    // starting point (20, 0).
    polygon.flatFromShape(&shape, 10.0f);
    // Both contours, one after the other, as the flattener stores them.
    ASSERT_EQ(polygon.getPointCount(), 7);
    EXPECT_EQ(polygon.points()[0].x, 0.0f);
    EXPECT_EQ(polygon.points()[4].x, 30.0f);
    EXPECT_EQ(polygon.points()[4].y, 10.0f);
    expectCopyInStep(polygon);

    // A coarser precision subdivides curves less.
    std::unique_ptr<Shape> circle(Shape::createCircle(0, 0, 100));
    Polygon fine;
    fine.flatFromShape(circle.get(), 0.25f);
    Polygon coarse;
    coarse.flatFromShape(circle.get(), 10.0f);
    EXPECT_EQ(fine.getPointCount(), 64);
    EXPECT_LT(coarse.getPointCount(), fine.getPointCount());
    // The 64-point ring may differ from the true circle by at most one percent of the area.
    EXPECT_NEAR(fine.getArea(), M_PI * 100 * 100, 0.01 * M_PI * 100 * 100);

    polygon.flatFromShape(nullptr, 1.0f);
    EXPECT_EQ(polygon.getPointCount(), 0);
}

TEST(PolygonTest, SmoothToShapeFitsOneOpenContour) {
    std::vector<Vec2> ring;
    for (int i = 0; i < 100; ++i) {
        const double a = M_PI * i / 99;
        ring.emplace_back(static_cast<float>(50 * std::cos(a)), static_cast<float>(50 * std::sin(a)));
    }
    // The 100 points of a half circle of radius 50 are fitted with fewer than 20 segments, and the
    // result stays open because the input's ends do not meet. Its length should be near 50 * pi,
    // about 157.
    std::unique_ptr<Shape> shape(Polygon(ring).smoothToShape(5.0f));
    ASSERT_EQ(shape->getPaths().size(), 1u);
    const Path* path = shape->getPaths()[0];
    EXPECT_FALSE(path->isClosed());
    EXPECT_GE(path->getNumOfSegments(), 1u);
    EXPECT_LT(path->getNumOfSegments(), 20u);
    EXPECT_NEAR(shape->getLength(), M_PI * 50, 3.0);  // within the error of sqrt(5)

    // An empty ring has no contour to fit, which shows up as a logged message; whatever shape is
    // returned is freed inside the callback.
    std::string log = kytest::captureLog([] { std::unique_ptr<Shape> empty(Polygon().smoothToShape(5.0f)); });
    EXPECT_NE(log.find("path is nullptr"), std::string::npos) << log;
}

TEST(PolygonTest, CopiesAreDeep) {
    Polygon original(kSquare);
    Polygon copy(original);
    // Adding to the copy must change neither the original's points nor its integer copy, which
    // sits behind a pointer and would be shared if only the pointer were copied.
    copy.addPoint(5, 20);
    EXPECT_EQ(original.getPointCount(), 4);
    EXPECT_EQ(original.privateScaledPoints()->scaledPoints.size(), 4u);
    Polygon assigned;
    assigned = copy;
    assigned = *&assigned;  // the self-assignment under test, written so the compiler takes it as meant
    EXPECT_EQ(assigned.getPointCount(), 5);
    expectCopyInStep(assigned);
    EXPECT_NE(assigned.privateScaledPoints(), copy.privateScaledPoints());
}
