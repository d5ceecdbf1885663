/*
 * Checks how vector outlines are drawn, measured, transformed, copied, split and read from JSON,
 * comparing segment ends, lengths, bounds and flags with values worked out by hand. The drawing
 * calls share one hidden state, the current contour: moveTo opens it, lines and curves extend it,
 * and closePath or appending a finished contour ends it, so the order of calls decides where a
 * segment lands. Tests read the contours back through getPaths() and usually reduce them to their
 * segment ends with vertices(). JSON tests look up named entries of one document loaded in SetUp,
 * and captureLog gathers the messages that go with rejected input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "foundation/math/Mat4.h"
#include "gl/shape/Bezier.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"
#include "gl/shape/Polygon.h"
#include "gl/shape/Shape.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

constexpr float kPi = 3.14159265f;

void expectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// A tolerance of 0 asks for exact equality. It suits bounds taken straight from input coordinates;
// bounds of curves are computed and need some slack.
void expectRect(const Rect& r, float x, float y, float w, float h, float tolerance = 1e-4f) {
    EXPECT_NEAR(r.x, x, tolerance);
    EXPECT_NEAR(r.y, y, tolerance);
    EXPECT_NEAR(r.width, w, tolerance);
    EXPECT_NEAR(r.height, h, tolerance);
}

// The start of the first segment followed by the end of every segment.
std::vector<Vec2> vertices(const Path* path) {
    std::vector<Vec2> out;
    const std::vector<Line*> segments = path->getSegments();
    // A contour that has only a start point gives an empty list, not one point. The check must
    // come first, as front() on an empty vector is undefined.
    if (segments.empty()) return out;
    out.push_back(segments.front()->startPoint());
    for (Line* s : segments) out.push_back(s->lastPoint());
    return out;
}

void expectVertices(const Path* path, const std::vector<Vec2>& expected, float tolerance = 1e-4f) {
    const std::vector<Vec2> actual = vertices(path);
    // The sizes must match before the loop indexes both lists. A fatal failure leaves just this
    // helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        expectNear(actual[i], expected[i], tolerance);
    }
}

using ShapePtr = std::unique_ptr<Shape>;
using ShapePair = std::pair<ShapePtr, ShapePtr>;

// split() hands back two raw pointers that the caller has to free. Wrapping them at once means
// that a failed ASSERT, which returns early, does not leak them.
ShapePair own(std::pair<Shape*, Shape*> p) { return {ShapePtr(p.first), ShapePtr(p.second)}; }

class PathJson : public ::testing::Test {
protected:
    // Loads the fixture file before each test. GoogleTest skips the test body after a fatal
    // failure here, so the tests can rely on doc being a parsed object.
    void SetUp() override {
        std::ifstream in(std::string(KY_TEST_DATA_DIR) + "/shape/paths.json");
        ASSERT_TRUE(in.good());
        std::stringstream text;
        text << in.rdbuf();
        // The temporary string may go after this call: Parse copies the strings it keeps into the
        // document, unlike RapidJSON's in-situ parsing.
        doc.Parse(text.str().c_str());
        ASSERT_FALSE(doc.HasParseError());
        ASSERT_TRUE(doc.IsObject());
    }
    // The name must exist in the file, as RapidJSON asserts on a missing member. The result refers
    // into doc and is valid as long as doc is.
    const rapidjson::Value& fixture(const char* name) { return doc[name]; }

    rapidjson::Document doc;
};

}  // namespace

TEST(ShapeTest, NewShapeIsEmptyAndDirty) {
    Shape shape;
    EXPECT_TRUE(shape.isDirty());
    EXPECT_TRUE(shape.getPaths().empty());
    EXPECT_EQ(shape.getLength(), 0.0f);
    expectRect(shape.getBbox(), 0, 0, 0, 0, 0);
    // With no contour to ask, the direction falls back to solid.
    EXPECT_EQ(shape.getBackPathDirection(), Path2DirectionSolid);
}

TEST(ShapeTest, VerbsNeedACurrentContour) {
    Shape shape;
    // Before any moveTo there is nothing to extend, so these five calls drop their input instead
    // of starting a contour at some default point.
    shape.lineTo(5, 5);
    shape.bezierTo(1, 1, 2, 2, 3, 3);
    shape.quadTo(1, 1, 2, 2);
    shape.closePath();
    shape.arcTo(1, 1, 2, 2, 1);
    EXPECT_TRUE(shape.getPaths().empty());

    // Two moves in a row give two contours. The first stays in the list with no segments, so code
    // that walks getPaths() must cope with empty ones.
    shape.moveTo(0, 0);
    shape.moveTo(0, 0);
    ASSERT_EQ(shape.getPaths().size(), 2u);
    EXPECT_EQ(shape.getPaths()[0]->getNumOfSegments(), 0u);

    shape.lineTo(1, 0);
    shape.quadTo(Vec2(1, 1), Vec2(2, 0));
    shape.closePath();
    shape.lineTo(9, 9);  // no contour after closePath
    // The line and the quadratic count, the closing edge does not, and the later line to (9, 9)
    // was dropped.
    EXPECT_EQ(shape.getPaths()[1]->getNumOfSegments(), 2u);
    EXPECT_TRUE(shape.getPaths()[1]->isClosed());
}

TEST(ShapeTest, ClosePathLeavesTheDirtyFlagAlone) {
    Shape shape;
    shape.moveTo(0, 0);
    shape.lineTo(1, 0);
    shape.commitShape();
    EXPECT_FALSE(shape.isDirty());
    shape.closePath();
    // Closing changes the contour without marking the shape. A caller that polls isDirty() will
    // not notice a contour that was closed after commitShape().
    EXPECT_FALSE(shape.isDirty());
}

TEST(ShapeTest, RectDrawsThreeSegmentsAndCloses) {
    ShapePtr shape(Shape::createRect(0, 0, 10, 20));
    ASSERT_EQ(shape->getPaths().size(), 1u);
    const Path* path = shape->getPaths()[0];
    EXPECT_TRUE(path->isClosed());
    // The outline starts at (0, 0) and runs along the left edge first. The stroke and join tests'
    // vertex order depends on this direction.
    expectVertices(path, {{0, 0}, {0, 20}, {10, 20}, {10, 0}}, 0.0f);
    expectRect(shape->getBbox(), 0, 0, 10, 20, 0);
    // 20 + 10 + 20 = 50 for the three drawn edges. The full perimeter would be 60.
    EXPECT_FLOAT_EQ(shape->getLength(), 50.0f);  // the closing edge is not a segment
}

TEST(ShapeTest, RoundRectCorners) {
    struct Case {
        float x, y, w, h, r;
        RoundRectType type;
        // Three edges plus one curve for each rounded corner, with the fourth edge left to
        // closePath: 3 + 4 = 7, 3 + 1 = 4, 3 + 2 = 5, and 3 when the radius is too small to round.
        size_t segments;
        Vec2 start;
        Vec2 firstEnd;
    };
    const Case cases[] = {
        {0, 0, 10, 4, 3, RoundRectAll, 7, {3, 0}, {0, 2}},      // rx 3, ry clamped to 2
        {0, 0, 10, 4, 0.05f, RoundRectAll, 3, {0, 0}, {0, 4}},  // plain rectangle
        {0, 0, 10, 4, 1, RoundRectTopLeft, 4, {1, 0}, {0, 1}},
        {0, 0, 10, 4, 1, RoundRectTopRight | RoundRectBottomLeft, 5, {0, 0}, {0, 3}},
        {10, 0, -10, 4, 3, RoundRectAll, 7, {7, 0}, {10, 2}},  // rounded towards the inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r << " type " << c.type << " w " << c.w);
        ShapePtr shape(Shape::createRoundRect(c.x, c.y, c.w, c.h, c.r, c.type));
        ASSERT_EQ(shape->getPaths().size(), 1u);
        const Path* path = shape->getPaths()[0];
        EXPECT_TRUE(path->isClosed());
        EXPECT_EQ(path->getNumOfSegments(), c.segments);
        expectNear(path->getFirstPoint(), c.start, 1e-5f);
        expectNear(path->getSegments()[0]->lastPoint(), c.firstEnd, 1e-5f);
        // Each case describes the same 10 by 4 area, also the one with negative width, which runs
        // from x = 10 back to 0. Rounding must not change the bounds.
        expectRect(shape->getBbox(), 0, 0, 10, 4, 1e-3f);
    }
    // The handle factor of a rounded corner.
    ShapePtr shape(Shape::createRoundRect(0, 0, 10, 4, 3, RoundRectAll));
    // Here the control points are measured from the corner, not from the curve's ends, so the
    // factor is 1 - 0.5522848. With radii 3 and 2 they lie at (1.343, 0) and (0, 0.895).
    const std::vector<Vec2>& c = shape->getPaths()[0]->getSegments()[0]->getPoints();
    expectNear(c[1], {3 * 0.44771522f, 0}, 1e-6f);
    expectNear(c[2], {0, 2 * 0.44771522f}, 1e-6f);
}

TEST(ShapeTest, QuarterArcIsOneCubicWithTheCircleHandle) {
    ShapePtr shape(Shape::createArc(0, 0, 1, 0, kPi / 2, 2));
    ASSERT_EQ(shape->getPaths().size(), 1u);
    const Path* path = shape->getPaths()[0];
    EXPECT_FALSE(path->isClosed());
    ASSERT_EQ(path->getNumOfSegments(), 1u);
    const std::vector<Vec2>& c = path->getSegments()[0]->getPoints();
    // The handle that makes a cubic follow a quarter circle is 4/3 * tan(angle / 4), and tan(pi /
    // 8) equals sqrt(2) - 1. Each control point sits that far along the tangent from its end.
    const float k = 4.0f / 3.0f * (std::sqrt(2.0f) - 1.0f);  // 0.5522847
    expectNear(c[0], {1, 0});
    expectNear(c[1], {1, k});
    expectNear(c[2], {k, 1});
    expectNear(c[3], {0, 1});
}

TEST(ShapeTest, ArcSweepsAndPieces) {
    struct Case {
        float a0, a1;
        int dir;
        // One cubic for each quarter turn. From pi/2 to 0 with dir 2 the angle has to grow past a
        // full turn, so the sweep is 3 pi/2 and takes 3 pieces; sweeps beyond 2 pi are cut to one
        // turn, 4 pieces.
        size_t pieces;
        std::vector<Vec2> through;  // the piece ends, in order
    };
    const Case cases[] = {
        // Decreasing angles from 0 to pi/2 is three quarter turns.
        {0, kPi / 2, 1, 3, {{1, 0}, {0, -1}, {-1, 0}, {0, 1}}},
        // A sweep of 3 pi with dir 2 is exactly one turn.
        {0, 3 * kPi, 2, 4, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}},
        {0, 3.5f * kPi, 2, 4, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}},
        {0, 3 * kPi, 1, 4, {{1, 0}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}}},
        // Any direction other than 2 sweeps towards decreasing angles.
        {0, -kPi / 2, 0, 1, {{1, 0}, {0, -1}}},
        {kPi / 2, 0, 2, 3, {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a0 << " -> " << c.a1 << " dir " << c.dir);
        ShapePtr shape(Shape::createArc(0, 0, 1, c.a0, c.a1, c.dir));
        const Path* path = shape->getPaths()[0];
        ASSERT_EQ(path->getNumOfSegments(), c.pieces);
        expectVertices(path, c.through);
        // Every cubic leaves and arrives along the circle's tangent in the sweep direction.
        for (Line* s : path->getSegments()) {
            const std::vector<Vec2>& p = s->getPoints();
            // The circle is centred on the origin, so an end point is also its own radius vector.
            // A zero dot product with the handle means the handle is tangent.
            EXPECT_NEAR((p[1] - p[0]).dot(p[0]), 0.0f, 1e-5f);
            EXPECT_NEAR((p[3] - p[2]).dot(p[3]), 0.0f, 1e-5f);
            // The cross product gives the turning sense: from (1, 0) with the handle (0, 0.55) it
            // is positive, towards growing angles. Checking tangency alone would accept an arc run
            // backwards.
            const float turn = p[0].cross(p[1] - p[0]);
            EXPECT_EQ(turn > 0.0f, c.dir == 2);
        }
    }
}

TEST(ShapeTest, ArcJoinsTheCurrentContourWithALine) {
    Shape shape;
    shape.moveTo(5, 0);
    shape.arc(0, 0, 1, 0, kPi / 2, 2);
    ASSERT_EQ(shape.getPaths().size(), 1u);
    const Path* path = shape.getPaths()[0];
    // The line from (5, 0) to the arc's start at (1, 0), then the quarter turn. Without a current
    // contour, as in the createArc tests, the contour starts on the arc and has no such line.
    ASSERT_EQ(path->getNumOfSegments(), 2u);
    EXPECT_FALSE(path->getSegments()[0]->isBezier());
    expectNear(path->getSegments()[0]->lastPoint(), {1, 0});
}

TEST(ShapeTest, ZeroSweepArcStaysFinite) {
    ShapePtr shape(Shape::createArc(0, 0, 2, 1, 1, 2));
    const Path* path = shape->getPaths()[0];
    // An empty sweep still yields one piece. Its four points coincide at the start of the arc,
    // about (1.081, 1.683).
    ASSERT_EQ(path->getNumOfSegments(), 1u);
    for (const Vec2& p : path->getSegments()[0]->getPoints()) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        expectNear(p, {2 * std::cos(1.0f), 2 * std::sin(1.0f)});
    }
}

// A right-angled corner puts the tangent points radius / tan(45 degrees) = 5 away from it, at (5,
// 0) and 5 along the next edge. Flipping the next point flips the centre, so the arc stays inside
// the corner on either side.
TEST(ShapeTest, ArcToRoundsTheCornerOnItsInside) {
    struct Case {
        Vec2 corner, next, centre, tangent0, tangent1;
    };
    // From (0, 0) to the corner (10, 0), then on to the next point, with radius 5.
    const Case cases[] = {
        {{10, 0}, {10, 10}, {5, 5}, {5, 0}, {10, 5}},
        {{10, 0}, {10, -10}, {5, -5}, {5, 0}, {10, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "next " << c.next.x << ", " << c.next.y);
        Shape shape;
        shape.moveTo(0, 0);
        shape.arcTo(c.corner.x, c.corner.y, c.next.x, c.next.y, 5);
        const Path* path = shape.getPaths()[0];
        ASSERT_EQ(path->getNumOfSegments(), 2u);
        expectNear(path->getSegments()[0]->lastPoint(), c.tangent0);
        expectNear(path->getLastPoint(), c.tangent1);
        Line* arc = path->getSegments()[1];
        // A cubic only approximates the circle. For a quarter turn the radius is off by at most
        // about 0.03 percent, some 0.0014 at radius 5, which the tolerance of 0.005 allows for.
        for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            EXPECT_NEAR(arc->get(t).distance(c.centre), 5.0f, 5e-3f);
        }
    }
}

TEST(ShapeTest, ArcToFallsBackToALine) {
    struct Case {
        Vec2 corner, next;
        float radius;
    };
    const Case cases[] = {
        {{5, 0}, {10, 0}, 2},       // on one line
        {{0, 0}, {10, 10}, 2},      // corner on the current point
        {{5, 5}, {5, 5}, 2},        // corner on the next point
        {{5, 5}, {10, 0}, 0},       // no radius
        {{10, 0}, {20, 1e-7f}, 2},  // nearly straight: the circle would lie far away
    };
    for (const Case& c : cases) {
        Shape shape;
        shape.moveTo(0, 0);
        shape.arcTo(c.corner.x, c.corner.y, c.next.x, c.next.y, c.radius);
        const Path* path = shape.getPaths()[0];
        ASSERT_EQ(path->getNumOfSegments(), 1u);
        EXPECT_FALSE(path->getSegments()[0]->isBezier());
        // The fallback line ends exactly on the corner, not on the next point, so a following call
        // continues from there.
        expectNear(path->getLastPoint(), c.corner, 0.0f);
    }
    // The helper returns squared distances. Beside the segment it measures to the line, 3 * 3 = 9;
    // past the end, to the end point, 3 * 3 + 4 * 4 = 25; and a segment without length counts as a
    // point, again 25.
    EXPECT_FLOAT_EQ(Shape::distPtSegSquared(5, 3, 0, 0, 10, 0), 9.0f);
    EXPECT_FLOAT_EQ(Shape::distPtSegSquared(13, 4, 0, 0, 10, 0), 25.0f);
    EXPECT_FLOAT_EQ(Shape::distPtSegSquared(3, 4, 0, 0, 0, 0), 25.0f);
}

TEST(ShapeTest, EllipseAndCircle) {
    ShapePtr ellipse(Shape::createEllipse(Vec2(1, 2), 4, 3));
    const Path* path = ellipse->getPaths()[0];
    EXPECT_TRUE(path->isClosed());
    // The outline starts at the leftmost point, (1 - 4, 2), and its fourth curve returns there.
    // Unlike a rectangle's, its closing edge therefore has no length, and getLength() covers the
    // whole outline.
    expectVertices(path, {{-3, 2}, {1, 5}, {5, 2}, {1, -1}, {-3, 2}});
    expectRect(ellipse->getBbox(), -3, -1, 8, 6, 1e-3f);
    const std::vector<Vec2>& c = path->getSegments()[0]->getPoints();
    // The handle scales with the radius along its own axis: 2 + 3 * 0.5522848 is about 3.657.
    expectNear(c[1], {-3, 2 + 3 * 0.5522848f}, 1e-6f);

    ShapePtr circle(Shape::createCircle(0, 0, 10));
    EXPECT_NEAR(circle->getLength(), 2 * kPi * 10, 0.05f);
    expectRect(circle->getBbox(), -10, -10, 20, 20, 1e-3f);
}

TEST(ShapeTest, SegmentCircleLineStripAndAppendEndTheCurrentContour) {
    Shape shape;
    shape.moveTo(0, 0);
    // Adds a contour of its own and leaves none current, so the line to (9, 9) is dropped. Four
    // sides are three segments and the closing edge.
    shape.segmentCircle(Vec2(0, 0), 1, 4);
    shape.lineTo(9, 9);
    ASSERT_EQ(shape.getPaths().size(), 2u);
    EXPECT_TRUE(shape.getPaths()[1]->isClosed());
    EXPECT_EQ(shape.getPaths()[1]->getNumOfSegments(), 3u);

    shape.moveTo(0, 0);
    shape.lineStrip({{0, 0}, {1, 0}, {1, 1}});
    shape.lineTo(9, 9);
    ASSERT_EQ(shape.getPaths().size(), 4u);
    // The contour opened by moveTo stays empty because the strip became a separate one. Its three
    // points make two segments.
    EXPECT_EQ(shape.getPaths()[2]->getNumOfSegments(), 0u);
    EXPECT_EQ(shape.getPaths()[3]->getNumOfSegments(), 2u);

    ShapePtr polygon(Shape::createSegmentCircle(Vec2(0, 0), 1, 6));
    EXPECT_EQ(polygon->getPaths().size(), 1u);
}

TEST(ShapeTest, NullContourIsLoggedAndDropped) {
    Shape shape;
    shape.moveTo(0, 0);
    const std::string log = kytest::captureLog([&] {
        // A null contour is not stored, since the code that walks the list dereferences its
        // entries. The count checked below stays at 1.
        shape.appendPath(nullptr);
        shape.smoothLineStrip({}, false, 1.0f);
    });
    EXPECT_NE(log.find("path is nullptr"), std::string::npos) << log;
    EXPECT_EQ(shape.getPaths().size(), 1u);
    shape.lineTo(1, 1);  // the current contour ended all the same
    EXPECT_EQ(shape.getPaths()[0]->getNumOfSegments(), 0u);

    // A rejected strip leaves the shape usable: the next valid one is appended as the second
    // contour.
    shape.smoothLineStrip({{0, 0}, {1, 1}, {2, 0}}, false, 1.0f);
    EXPECT_EQ(shape.getPaths().size(), 2u);
}

TEST(ShapeTest, Directions) {
    Shape shape;
    // Both forms act on the last contour, so on an empty shape they must return without touching
    // anything.
    shape.setBackPathDirection(Path2DirectionHole);  // no contour: nothing
    shape.setBackPathDirection();
    shape.moveTo(0, 0);
    shape.lineTo(2, 0);
    shape.lineTo(2, 2);
    // The sum runs over (x2 - x1) * (y2 + y1). The drawn edges add (2 - 0) * 0 and (2 - 2) * 2,
    // both zero, so the closing edge decides the sign with -2 * 2 = -4.
    shape.setBackPathDirection();  // the closing edge counts: (0 - 2) * (0 + 2) < 0
    EXPECT_EQ(shape.getBackPathDirection(), Path2DirectionHole);
    shape.closePath();
    shape.moveTo(0, 0);
    shape.lineTo(0, 2);
    shape.lineTo(2, 2);
    shape.appendPath(Path::line(Vec2(0, 0), Vec2(0, 2)));
    EXPECT_EQ(shape.getBackPathDirection(), Path2DirectionSolid);  // the last contour's
    shape.setPathDirection(Path2DirectionHole, 2);
    EXPECT_EQ(shape.getBackPathDirection(), Path2DirectionHole);
    // Clears the flag so that the next call can show that an index past the end changes nothing.
    // Valid indices here are 0 to 2.
    shape.commitShape();
    shape.setPathDirection(Path2DirectionSolid, 3);  // past the end
    EXPECT_FALSE(shape.isDirty());
    // Directions belong to single contours: the later changes to the last one left the first as it
    // was set.
    EXPECT_EQ(shape.getPaths()[0]->getDirection(), Path2DirectionHole);
}

TEST(ShapeTest, Transforms) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing and
        // convert to it.
        void (*apply)(Shape&);
        std::vector<Vec2> expected;
    };
    // Each case moves the line from (1, 0) to (2, 0). Angles are in degrees, and the affine case
    // maps x to 2x + 1 and y to 2y + 1, so (1, 0) becomes (3, 1). The null matrix in the matrix
    // case must leave the first result alone.
    const Case cases[] = {
        {"translate", [](Shape& s) { s.translate(5, 7); }, {{6, 7}, {7, 7}}},
        {"scale", [](Shape& s) { s.scale(2, 3); }, {{2, 0}, {4, 0}}},
        {"rotate", [](Shape& s) { s.rotate(90); }, {{0, 1}, {0, 2}}},
        {"matrix",
         [](Shape& s) {
             Mat4 m = Mat4::identity();
             m.translate(-1, 2, 0);
             s.applyMatrix(&m);
             s.applyMatrix(nullptr);
         },
         {{0, 2}, {1, 2}}},
        {"affine", [](Shape& s) { s.transform(Affine(2, 0, 0, 2, 1, 1)); }, {{3, 1}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapePtr shape(Shape::createLine(1, 0, 2, 0));
        // Settles the measures before the change. A transform that failed to mark them as outdated
        // would then show the old box below.
        shape->commitShape();
        c.apply(*shape);
        expectVertices(shape->getPaths()[0], c.expected);
        const Rect box = shape->getBbox();
        expectNear(box.getTopLeft(),
                   {std::min(c.expected[0].x, c.expected[1].x), std::min(c.expected[0].y, c.expected[1].y)});
    }
    // transform() recomputes the measures at once.
    ShapePtr shape(Shape::createRect(0, 0, 1, 1));
    shape->transform(Affine(3, 0, 0, 3, 0, 0));
    EXPECT_FALSE(shape->isDirty());
    // Three drawn edges of length 3 each, available without another commitShape().
    EXPECT_FLOAT_EQ(shape->getLength(), 9.0f);
}

TEST(ShapeTest, DuplicateAndCopyAreDeep) {
    Shape shape;
    shape.rect(0, 0, 10, 10);
    shape.moveTo(20, 20);
    shape.lineTo(30, 20);
    shape.setBackPathDirection(Path2DirectionHole);

    ShapePtr dup(shape.duplicate());
    ASSERT_EQ(dup->getPaths().size(), 2u);
    // The copies hold their own contours. Shared pointers here would let a change to one shape
    // show up in the other and free a contour twice.
    EXPECT_NE(dup->getPaths()[0], shape.getPaths()[0]);
    EXPECT_EQ(dup->getPaths()[1]->getDirection(), Path2DirectionHole);
    dup->lineTo(30, 30);  // the current contour carried over
    EXPECT_EQ(dup->getPaths()[1]->getNumOfSegments(), 2u);
    EXPECT_EQ(shape.getPaths()[1]->getNumOfSegments(), 1u);
    // 10 + 10 + 10 for the rectangle and 10 for the line. The segment added to the duplicate must
    // not count.
    EXPECT_FLOAT_EQ(shape.getLength(), 40.0f);

    Shape target;
    target.moveTo(99, 99);
    // Copying replaces what the target held: its contour at (99, 99) appears neither in the count
    // nor in the box.
    target.copy(&shape);
    EXPECT_TRUE(target.isDirty());
    ASSERT_EQ(target.getPaths().size(), 2u);
    EXPECT_FLOAT_EQ(target.getLength(), 40.0f);
    expectRect(target.getBbox(), 0, 0, 30, 20, 0);
    // Copying from itself must not clear the contours before reading them, and a null source
    // leaves the target unchanged.
    target.copy(&target);
    target.copy(nullptr);
    EXPECT_EQ(target.getPaths().size(), 2u);

    // Closed shapes: duplicate keeps no current contour, the copy constructor makes the last one
    // current.
    ShapePtr rect(Shape::createRect(0, 0, 1, 1));
    ShapePtr rectDup(rect->duplicate());
    rectDup->lineTo(5, 5);
    EXPECT_EQ(rectDup->getPaths()[0]->getNumOfSegments(), 3u);
    Shape copied(*rect);
    copied.lineTo(5, 5);
    EXPECT_EQ(copied.getPaths()[0]->getNumOfSegments(), 4u);
    EXPECT_EQ(rect->getPaths()[0]->getNumOfSegments(), 3u);

    Shape assigned;
    assigned.moveTo(1, 1);
    assigned = shape;
    assigned = *&assigned;  // the self-assignment under test, written so the compiler takes it as meant
    ASSERT_EQ(assigned.getPaths().size(), 2u);
    EXPECT_FLOAT_EQ(assigned.getLength(), 40.0f);
}

TEST(ShapeTest, ClearKeepsTheLastBounds) {
    ShapePtr shape(Shape::createRect(1, 2, 3, 4));
    expectRect(shape->getBbox(), 1, 2, 3, 4, 0);
    shape->clear();
    EXPECT_TRUE(shape->getPaths().empty());
    EXPECT_EQ(shape->getLength(), 0.0f);
    // The box keeps its last value although the length drops to 0, so it can't tell whether a
    // shape is empty. Use getPaths().empty() for that.
    expectRect(shape->getBbox(), 1, 2, 3, 4, 0);
}

TEST(ShapeTest, DirtyMarks) {
    ShapePtr shape(Shape::createRect(0, 0, 1, 1));
    shape->commitShape();
    // An index past the end still marks the shape itself, unlike setPathDirection, which leaves
    // the flag alone for such an index.
    shape->markShapePathDirty(5);
    EXPECT_TRUE(shape->isDirty());
    shape->commitShape();
    // The commits in between reset the marks, so each step shows how far one call reaches: this
    // one down to the contour, markShapeDirty down to the segments.
    shape->markShapePathDirty(0);
    EXPECT_TRUE(shape->getPaths()[0]->isDirty());
    shape->commitShape();
    shape->markShapeDirty();
    EXPECT_TRUE(shape->getPaths()[0]->getSegments()[0]->isDirty());
}

TEST(ShapeTest, ZeroLengthShapeSplitsWithoutNaN) {
    Shape shape;
    shape.moveTo(1, 1);
    shape.lineTo(1, 1);
    // A share of a total length of 0 can't be turned into a position by division. The whole
    // contour goes to the first half, and the second is an empty shape, not null.
    auto halves = own(shape.split(0.5f));
    EXPECT_EQ(halves.first->getPaths().size(), 1u);
    EXPECT_TRUE(halves.second->getPaths().empty());
}

TEST_F(PathJson, ReadsContoursHolesAndOpenPaths) {
    Shape shape;
    shape.addPathFromJson(fixture("outline"));
    const std::vector<Path*>& paths = shape.getPaths();
    // The size is checked before the fixed indices below are used. The reference stays good after
    // lineTo, which extends a contour but adds none.
    ASSERT_EQ(paths.size(), 4u);

    EXPECT_TRUE(paths[0]->isClosed());
    EXPECT_EQ(paths[0]->getDirection(), Path2DirectionSolid);
    // The fixture returns to (0, 0) by a segment of its own, so four edges are listed here, where
    // Shape::rect has three.
    expectVertices(paths[0], {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 0.0f);

    EXPECT_TRUE(paths[1]->isClosed());
    EXPECT_EQ(paths[1]->getDirection(), Path2DirectionHole);
    ASSERT_EQ(paths[1]->getNumOfSegments(), 3u);
    EXPECT_TRUE(paths[1]->getSegments()[1]->isBezier());
    const std::vector<Vec2>& cubic = paths[1]->getSegments()[1]->getPoints();
    expectNear(cubic[1], {3, 5}, 0.0f);
    expectNear(cubic[2], {5, 5}, 0.0f);

    // The start of every entry after the first is not read.
    EXPECT_FALSE(paths[2]->isClosed());
    expectVertices(paths[2], {{20, 0}, {25, 5}, {30, 0}}, 0.0f);

    // A "hole" that is not a boolean counts as absent.
    EXPECT_TRUE(paths[3]->isClosed());
    EXPECT_EQ(paths[3]->getDirection(), Path2DirectionSolid);

    // The last contour stays current, closed or not.
    shape.lineTo(40, 10);
    // The added line counts although this contour is closed. Reading from JSON thus differs from
    // drawing, where closePath() ends the current contour.
    EXPECT_EQ(paths[3]->getNumOfSegments(), 3u);
    expectRect(shape.getBbox(), 0, 0, 50, 10, 0);
}

TEST_F(PathJson, MalformedInputIsSkippedWithALogLine) {
    Shape shape;
    // A contour that is already there shows that rejected input neither removes nor extends what
    // the shape holds.
    shape.rect(0, 0, 1, 1);
    const std::string log = kytest::captureLog([&] {
        shape.addPathFromJson(fixture("skipped"));
        shape.addPathFromJson(fixture("split")[0]);  // an object, not an array
        rapidjson::Value number(3);
        shape.addPathFromJson(number);
    });
    ASSERT_EQ(shape.getPaths().size(), 1u);
    EXPECT_EQ(shape.getPaths()[0]->getNumOfSegments(), 3u);
    // Each kind of rejection has wording of its own, from a wrong top-level type down to a contour
    // left without segments, so the log tells which check dropped the entry.
    EXPECT_NE(log.find("not an object"), std::string::npos) << log;
    EXPECT_NE(log.find("no lines"), std::string::npos) << log;
    EXPECT_NE(log.find("no usable segment"), std::string::npos) << log;
    EXPECT_NE(log.find("not an array"), std::string::npos) << log;
}

// Coordinates near the float limit once made polygon areas and smoothed contours NaN: they are
// clamped to the named bound, so every number that reaches the tessellation stays finite.
TEST(PathJsonLimits, HugeCoordinatesAreClampedWithALogLine) {
    rapidjson::Document doc;
    // 1e20 fits in a float, but its square, 1e40, does not, and 1e300 doesn't fit at all. The
    // input thus covers both overflow in later products and overflow in the conversion itself.
    doc.Parse(R"([{"lines":[[[0,0],[1e20,0]],[[1e20,0],[1e20,1e20]],[[1e20,1e20],[-1e300,3e38]],)"
              R"([[-1e300,3e38],[5,5],[1e38,-1e38],[0,0]]]}])");
    ASSERT_FALSE(doc.HasParseError());
    Shape shape;
    const std::string log = kytest::captureLog([&] { shape.addPathFromJson(doc); });
    EXPECT_NE(log.find("clamped"), std::string::npos) << log;
    const Rect box = shape.getBbox();
    // Exact comparison is right here: clamped values are the bound itself, and the box's width is
    // twice the bound, which a float holds without rounding.
    EXPECT_EQ(box.x, -Shape::kMaxCoordinate);
    EXPECT_EQ(box.x + box.width, Shape::kMaxCoordinate);
    Polygon polygon;
    polygon.flatFromShape(&shape, 1.0f);
    // Makes sure there is something to check: on an empty polygon the loops below would pass
    // without testing a point.
    ASSERT_GT(polygon.getPointCount(), 3);
    EXPECT_TRUE(std::isfinite(polygon.getArea()));
    for (const Vec2& p : polygon.points()) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // Smoothing works out new control points from neighbouring ones, so finite input alone does
    // not prove finite output. The caller owns the returned shape.
    std::unique_ptr<Shape> smooth(polygon.smoothToShape(1.0f));
    ASSERT_NE(smooth, nullptr);
    for (const Path* path : smooth->getPaths()) {
        for (const auto* segment : path->getSegments()) {
            for (const Vec2& p : segment->getPoints()) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
}

TEST_F(PathJson, BadEntriesAreSkippedAndTheRestKept) {
    Shape shape;
    const std::string log = kytest::captureLog([&] { shape.addPathFromJson(fixture("partial")); });
    ASSERT_EQ(shape.getPaths().size(), 1u);
    const Path* path = shape.getPaths()[0];
    EXPECT_TRUE(path->isClosed());  // "open": 1 is not a boolean
    // Three usable segments remain, ending at x = 2, 3 and 4. One bad entry drops itself, not the
    // contour around it.
    expectVertices(path, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 0.0f);
    EXPECT_TRUE(path->getSegments()[2]->isBezier());
    EXPECT_NE(log.find("malformed point"), std::string::npos) << log;
    EXPECT_NE(log.find("\"open\" is not a boolean"), std::string::npos) << log;
}

TEST_F(PathJson, SplitAcrossContoursOfLengthOneAndThree) {
    Shape shape;
    shape.addPathFromJson(fixture("split"));
    ASSERT_EQ(shape.getPaths().size(), 2u);
    EXPECT_FLOAT_EQ(shape.getLength(), 4.0f);

    // Half of the length lies a third into the second contour.
    auto halves = own(shape.split(0.5f));
    ASSERT_EQ(halves.first->getPaths().size(), 2u);
    ASSERT_EQ(halves.second->getPaths().size(), 1u);
    expectVertices(halves.first->getPaths()[0], {{0, 0}, {1, 0}});
    expectVertices(halves.first->getPaths()[1], {{0, 2}, {1, 2}});
    expectVertices(halves.second->getPaths()[0], {{1, 2}, {3, 2}});
    EXPECT_FLOAT_EQ(halves.first->getLength(), 2.0f);
    EXPECT_FLOAT_EQ(halves.second->getLength(), 2.0f);
    // The halves come back already measured, so their lengths can be read without a commit.
    EXPECT_FALSE(halves.first->isDirty());
    halves.first->lineTo(9, 9);  // no current contour
    EXPECT_EQ(halves.first->getPaths()[1]->getNumOfSegments(), 1u);

    struct Case {
        float fraction;
        size_t firstCount, secondCount;
        float firstLength;
    };
    // Fractions turn into lengths of a total of 4. 0.125 is 0.5, which cuts the first contour, so
    // it appears on both sides; 0.25 is 1, exactly its end, and no empty remainder goes to the
    // second shape.
    const Case cases[] = {
        {0.0f, 0, 2, 0.0f},                         // empty first shape and a full copy
        {-1.0f, 0, 2, 0.0f},                        // clamped
        {1.0f, 2, 0, 4.0f},  {0.125f, 1, 2, 0.5f},  // inside the first contour
        {0.25f, 1, 1, 1.0f},                        // exactly at its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        auto parts = own(shape.split(c.fraction));
        EXPECT_EQ(parts.first->getPaths().size(), c.firstCount);
        EXPECT_EQ(parts.second->getPaths().size(), c.secondCount);
        EXPECT_NEAR(parts.first->getLength(), c.firstLength, 1e-5f);
        // Whatever the cut, the two lengths must add up to 4, so nothing is lost or counted twice.
        EXPECT_NEAR(parts.second->getLength(), 4.0f - c.firstLength, 1e-5f);
    }

    // Keeps the stretch between two fractions, here from 0.5 to 2.5 units. That is the last half
    // of the first contour and 2.5 - 1 = 1.5 units of the second.
    ShapePtr middle(shape.split(0.125f, 0.625f));
    ASSERT_EQ(middle->getPaths().size(), 2u);
    expectVertices(middle->getPaths()[0], {{0.5f, 0}, {1, 0}});
    expectVertices(middle->getPaths()[1], {{0, 2}, {1.5f, 2}});
    // Equal or reversed bounds describe no stretch. The result is an empty shape that the caller
    // still owns, so it needs no null check.
    ShapePtr none(shape.split(0.3f, 0.3f));
    EXPECT_TRUE(none->getPaths().empty());
    ShapePtr reversed(shape.split(0.6f, 0.3f));
    EXPECT_TRUE(reversed->getPaths().empty());
}
