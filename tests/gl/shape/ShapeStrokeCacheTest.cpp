// Stroke tessellation: widths, caps, joins and the strips they write, with positions derived by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gl/shape/Brush.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/Shape.h"
#include "gl/shape/ShapeFillCache.h"
#include "gl/shape/ShapeStrokeCache.h"
#include "gl/shape/ShapeVertexBuffer.h"
#include "gl/shape/TessellationExpect.h"

using namespace Orrin::Core;

namespace {

using kytest::expectRect;
using kytest::expectVertices;
using kytest::XYUV;

// Shares one drawable with a blue stroke brush among the tests; each test adds a content shape and
// settings, then calls cacheShape(true) and reads the results. The brush is declared before the
// drawable because setStrokeBrush gets a raw pointer: members are destroyed in reverse order, so
// the drawable goes first.
class StrokeCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        mBrush.reset(Brush::solidColor(Color(0, 0, 1, 1)));
        mDrawable.setStrokeBrush(mBrush.get());
    }
    ShapeStrokeCache* cache() { return mDrawable.getStrokeCache(); }
    // Returns the drawable's whole vertex buffer, which fill and stroke share. Index 0 is the
    // stroke's first vertex only while its block starts at 0, as it does in the tests that set no
    // fill brush.
    const std::vector<ShapeBufferVertex>& vertices() { return *mDrawable.getVertexBuffer()->getShaderVertices(); }
    const PathCache& path(size_t i) { return cache()->getCachedPaths()->at(i); }

    std::unique_ptr<Brush> mBrush;
    DrawableShape mDrawable{nullptr, false};
};

// Checks how many pieces an arc is cut into so that it stays within a tolerance of the true curve.
// Radius, angle and tolerance go in; the result is kept between 2 and kMaxCurveDivs, even where
// the formula divides by zero.
TEST(StrokeDivisions, CurveDivisionsTable) {
    struct Case {
        float r, arc, tol;
        int expected;
    };
    const float pi = 3.14159265f;
    // Works the formula out again in double, with the same lower bound of 2. For radius 2, half a
    // turn and tolerance 0.25: acos(2 / 2.25) is about 0.476, and 3.1416 / 0.952 is about 3.3,
    // which rounds up to 4. Radius 100 gives 23 in the same way.
    const auto reference = [](double r, double arc, double tol) {
        return std::max(2, static_cast<int>(std::ceil(arc / (2.0 * std::acos(r / (r + tol))))));
    };
    const Case cases[] = {
        {2.0f, pi, 0.25f, 4},  // stroke width 3, anti-aliased, inverse scale 1
        {100.0f, pi, 0.25f, reference(100.0, pi, 0.25)},
        {10.0f, pi / 2, 0.5f, reference(10.0, pi / 2, 0.5)},
        {0.0f, pi, 0.25f, 2},                               // a zero radius needs no division
        {0.0f, pi, 0.0f, 2},                                // 0 / 0: not a number
        {1.0f, pi, 0.0f, ShapeStrokeCache::kMaxCurveDivs},  // no tolerance: bounded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShapeStrokeCache::hvCurveDivsS(c.r, c.arc, c.tol), c.expected) << c.r << " " << c.tol;
    }
}

TEST_F(StrokeCacheTest, TwoPointButtLineAntiAliased) {
    std::unique_ptr<Shape> line(Shape::createLine(0, 0, 10, 0));
    mDrawable.setContentShape(line.get());
    mDrawable.setAntiAlias(true);
    ASSERT_TRUE(cache()->cacheShape(true));
    // No width is set, so 3 is the drawable's default. The cached width leaves the anti-aliasing
    // fringe out; half a fringe is added to each side when the vertices are placed.
    EXPECT_FLOAT_EQ(cache()->getCachedStrokeWidth(), 3.0f);
    EXPECT_FLOAT_EQ(cache()->getCachedFringeWidth(), 1.0f);
    // The block is an upper bound, reserved before the strip is written: 2 * (2 points + 0 bevels
    // + 1) plus 18 for the caps of an open contour. The strip itself needs 8 of these, four for
    // each butt cap.
    EXPECT_EQ(cache()->getVertexBlock()->size, 24);
    EXPECT_EQ(path(0).strokeOffset, 0);
    EXPECT_EQ(path(0).strokeCount, 8);
    // w = 3 / 2 + 1 / 2 = 2; the butt band reaches one fringe beyond each end with v = 0.
    expectVertices(vertices(), 0,
                   {{-1, -2, 0, 0},
                    {-1, 2, 1, 0},
                    {0, -2, 0, 1},
                    {0, 2, 1, 1},
                    {10, -2, 0, 1},
                    {10, 2, 1, 1},
                    {11, -2, 0, 0},
                    {11, 2, 1, 0}},
                   "butt line");
    // The box covers the fringe too: x runs from -1 to 11 and y from -2 to 2, hence 12 by 4 for a
    // line of length 10.
    expectRect(cache()->getCachedBounds(), -1, -2, 12, 4);
}

// A closed contour has no caps, so its strip is one inner and one outer vertex for each corner.
// The first pair is written again at the end, since a strip does not wrap round by itself.
TEST_F(StrokeCacheTest, ClosedMitredSquareAntiAliased) {
    std::unique_ptr<Shape> square(Shape::createRect(0, 0, 10, 10));
    mDrawable.setContentShape(square.get());
    mDrawable.setAntiAlias(true);
    ASSERT_TRUE(cache()->cacheShape(true));
    // nbevel counts the corners that need extra join vertices. A mitred right angle needs none, so
    // the block is 2 * (4 + 0 + 1) = 10 and is filled completely.
    EXPECT_EQ(path(0).nbevel, 0);
    EXPECT_EQ(cache()->getVertexBlock()->size, 10);
    EXPECT_EQ(path(0).strokeCount, 10);
    expectVertices(vertices(), 0,
                   {{2, 2, 0, 1},
                    {-2, -2, 1, 1},
                    {2, 8, 0, 1},
                    {-2, 12, 1, 1},
                    {8, 8, 0, 1},
                    {12, 12, 1, 1},
                    {8, 2, 0, 1},
                    {12, -2, 1, 1},
                    {2, 2, 0, 1},
                    {-2, -2, 1, 1}},
                   "mitred square");
    // The outer corners lie w = 2 outside the square on both axes, so the box starts at -2 and is
    // 10 + 2 + 2 = 14 wide and high.
    expectRect(cache()->getCachedBounds(), -2, -2, 14, 14);
}

TEST_F(StrokeCacheTest, JoinStylesOnAClosedSquare) {
    struct Case {
        DrawableShapeJoinStyle join;
        // Reserved vertices, 2 * (points + bevelled corners * allowance + 1). The allowance is 5
        // for a bevel and ncap + 2 for a round join, which gives 10, 50 and 58 for the three
        // styles.
        int block;
        // Vertices really written. A bevelled or rounded corner takes 8 here, so four corners and
        // the closing pair make 4 * 8 + 2 = 34, well inside both reserved sizes.
        int written;
    };
    // Width 3, anti-aliased: w = 2, ncap = 4; a right-angle round join spans 2 spokes (8 vertices).
    const Case cases[] = {
        {DrawableShapeJoinMiter, 2 * (4 + 0 + 1), 4 * 2 + 2},
        {DrawableShapeJoinBevel, 2 * (4 + 4 * 5 + 1), 4 * 8 + 2},
        {DrawableShapeJoinRound, 2 * (4 + 4 * (4 + 2) + 1), 4 * 8 + 2},
    };
    std::unique_ptr<Shape> square(Shape::createRect(0, 0, 10, 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.join);
        // A new drawable for each style starts with an empty buffer, so the stroke's first vertex
        // is at index 0 and no setting carries over from the case before.
        DrawableShape drawable(nullptr, false);
        drawable.setStrokeBrush(mBrush.get());
        drawable.setContentShape(square.get());
        drawable.setAntiAlias(true);
        drawable.setLineJoin(c.join);
        ShapeStrokeCache* stroke = drawable.getStrokeCache();
        ASSERT_TRUE(stroke->cacheShape(true));
        const PathCache& p = stroke->getCachedPaths()->at(0);
        // Round joins are counted as bevels too, because both replace the single mitre pair by a
        // longer run of vertices. With four corners the count is 0 or 4.
        EXPECT_EQ(p.nbevel, c.join == DrawableShapeJoinMiter ? 0 : 4);
        EXPECT_EQ(stroke->getVertexBlock()->size, c.block);
        EXPECT_EQ(p.strokeCount, c.written);
        const std::vector<ShapeBufferVertex>& v = *drawable.getVertexBuffer()->getShaderVertices();
        if (c.join == DrawableShapeJoinRound) {
            // The join at (0, 0): l0 on the miter point, the incoming outer side, then two spokes
            // from the corner out to the right side at a = pi/2 .. 0 and the outgoing outer side.
            expectVertices(v, 0,
                           {{2, 2, 0, 1},
                            {0, -2, 1, 1},
                            {0, 0, 0.5f, 1},
                            {0, -2, 1, 1},
                            {0, 0, 0.5f, 1},
                            {-2, 0, 1, 1},
                            {2, 2, 0, 1},
                            {-2, 0, 1, 1}},
                           "round join");
        }
        // Every stroke vertex stays within w (2) of the square's outline.
        const Rect b = stroke->getCachedBounds();
        EXPECT_GE(b.x, -2.0f - 1e-5f);
        EXPECT_LE(b.x + b.width, 12.0f + 1e-5f);
    }
}

// The requested width is limited to 0..200 first and then raised to the fringe width, which equals
// the inverse scale here. So -5 becomes 0 and then 1, while 0.2 at inverse scale 2 becomes 2. A
// width that is not a number ends up at the fringe as well.
TEST_F(StrokeCacheTest, WidthIsClampedAndRaisedToTheFringe) {
    struct Case {
        float width;
        float inverseScale;
        float cached;
    };
    const Case cases[] = {
        {3.0f, 1.0f, 3.0f},
        {0.2f, 1.0f, 1.0f},
        {0.2f, 2.0f, 2.0f},
        {-5.0f, 1.0f, 1.0f},
        {500.0f, 1.0f, 200.0f},
        {200.0f, 1.0f, 200.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f},
    };
    std::unique_ptr<Shape> line(Shape::createLine(0, 0, 10, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        DrawableShape drawable(nullptr, false);
        drawable.setStrokeBrush(mBrush.get());
        drawable.setContentShape(line.get());
        drawable.setStrokeWidth(c.width);
        drawable.setInverseScale(c.inverseScale);
        ShapeStrokeCache* stroke = drawable.getStrokeCache();
        ASSERT_TRUE(stroke->cacheShape(true));
        EXPECT_FLOAT_EQ(stroke->getCachedStrokeWidth(), c.cached);
        // Not anti-aliased: the strip is exactly the cached width across.
        const std::vector<ShapeBufferVertex>& v = *drawable.getVertexBuffer()->getShaderVertices();
        // Vertices 2 and 3 are the pair on the line's start point; 0 and 1 belong to the butt band
        // before it. The line is horizontal, so their distance in y is the full width, for example
        // 1.5 - (-1.5) = 3.
        EXPECT_FLOAT_EQ(v[3].y - v[2].y, c.cached);
    }
}

TEST_F(StrokeCacheTest, CapsExtendTheOpenLine) {
    struct Case {
        DrawableShapeCapStyle cap;
        float inverseScale;
        float left, right;  // reach of the stroke along x
        // For the two-point line, butt and square caps reserve the same 2 * (2 + 0 + 1) + 18 = 24
        // vertices, though they write 8 and 18. Round caps reserve by their spokes, 6 + 16 + 4 =
        // 26, and write 10 at each end.
        int block, written;
    };
    // Width 4, not anti-aliased: w = 2. Square caps reach w beyond the ends, butt caps one fringe,
    // round caps (ncap 4: spokes 60 degrees apart) w * sin(60 degrees).
    const float round = 2.0f * std::sin(3.14159265f / 3.0f);
    const Case cases[] = {
        {DrawableShapeCapSquare, 1.0f, -2, 12, 24, 18},
        {DrawableShapeCapButt, 1.0f, -1, 11, 24, 8},
        {DrawableShapeCapButt, 2.0f, -2, 12, 24, 8},
        {DrawableShapeCapRound, 1.0f, -round, 10 + round, 6 + 4 * 4 + 4, 20},
    };
    std::unique_ptr<Shape> line(Shape::createLine(0, 0, 10, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cap << " at " << c.inverseScale);
        DrawableShape drawable(nullptr, false);
        drawable.setStrokeBrush(mBrush.get());
        drawable.setContentShape(line.get());
        drawable.setStrokeWidth(4.0f);
        drawable.setInverseScale(c.inverseScale);
        drawable.setLineCap(c.cap);
        ShapeStrokeCache* stroke = drawable.getStrokeCache();
        ASSERT_TRUE(stroke->cacheShape(true));
        EXPECT_EQ(stroke->getVertexBlock()->size, c.block);
        EXPECT_EQ(stroke->getCachedPaths()->at(0).strokeCount, c.written);
        const Rect b = stroke->getCachedBounds();
        EXPECT_NEAR(b.x, c.left, 1e-5f);
        EXPECT_NEAR(b.x + b.width, c.right, 1e-5f);
        EXPECT_NEAR(b.y, -2.0f, 1e-5f);
        EXPECT_NEAR(b.height, 4.0f, 1e-5f);
    }
}

// A triangle strip can't fan by itself, so the cap writes the end point between the outer vertices
// with u = 0.5. The outer path runs (0, 2), (-2, 2), (-2, -2), (0, -2), and the last two vertices
// of the start cap form the first pair of the line's body.
TEST_F(StrokeCacheTest, SquareCapFansAroundTheEndPoint) {
    std::unique_ptr<Shape> line(Shape::createLine(0, 0, 10, 0));
    mDrawable.setContentShape(line.get());
    mDrawable.setStrokeWidth(4.0f);
    mDrawable.setLineCap(DrawableShapeCapSquare);
    ASSERT_TRUE(cache()->cacheShape(true));
    expectVertices(vertices(), 0,
                   {{0, 2, 0, 1},
                    {0, 0, 0.5f, 1},
                    {-2, 2, 0, 1},
                    {0, 0, 0.5f, 1},
                    {-2, -2, 0, 1},
                    {0, 0, 0.5f, 1},
                    {0, -2, 0, 1},
                    {0, 2, 1, 1}},
                   "square start");
    // The end cap follows right after the start cap's 8 vertices, as there are no inner points. It
    // closes the body with a pair at x = 10 and then fans from (10, 2) round to (10, -2), which
    // makes 18 vertices in total.
    expectVertices(vertices(), 8,
                   {{10, -2, 0, 1},
                    {10, 2, 1, 1},
                    {10, 0, 0.5f, 1},
                    {10, 2, 0, 1},
                    {10, 0, 0.5f, 1},
                    {12, 2, 0, 1},
                    {10, 0, 0.5f, 1},
                    {12, -2, 0, 1},
                    {10, 0, 0.5f, 1},
                    {10, -2, 0, 1}},
                   "square end");
}

TEST_F(StrokeCacheTest, RoundCapsAreFansOfNcapSpokes) {
    std::unique_ptr<Shape> line(Shape::createLine(0, 0, 10, 0));
    mDrawable.setContentShape(line.get());
    mDrawable.setAntiAlias(true);
    mDrawable.setLineCap(DrawableShapeCapRound);
    ASSERT_TRUE(cache()->cacheShape(true));
    // ncap 4: spokes at 0, 60, 120 and 180 degrees around each end.
    const float c = 2.0f * std::cos(3.14159265f / 3.0f);
    // With w = 3 / 2 + 1 / 2 = 2, a spoke at angle t ends at (-2 sin t, 2 cos t) around the start
    // point. At 60 degrees that is (-1.732, 1), at 120 degrees (-1.732, -1).
    const float s = 2.0f * std::sin(3.14159265f / 3.0f);
    expectVertices(vertices(), 0,
                   {{0, 2, 0, 1},
                    {0, 0, 0.5f, 1},
                    {-s, c, 0, 1},
                    {0, 0, 0.5f, 1},
                    {-s, -c, 0, 1},
                    {0, 0, 0.5f, 1},
                    {0, -2, 0, 1},
                    {0, 0, 0.5f, 1},
                    {0, -2, 0, 1},
                    {0, 2, 1, 1}},
                   "round start");
    expectVertices(vertices(), 10, {{10, -2, 0, 1}, {10, 2, 1, 1}, {10, 0, 0.5f, 1}, {10, 2, 0, 1}}, "round end");
    // Each end takes 2 vertices for every one of the 4 spokes plus a body pair: 2 * 4 + 2 = 10,
    // twice.
    EXPECT_EQ(path(0).strokeCount, 20);
}

TEST_F(StrokeCacheTest, OpenPolylineVisitsOnlyInnerPoints) {
    Shape shape;
    shape.moveTo(0, 0);
    shape.lineTo(10, 0);
    shape.lineTo(10, 10);
    mDrawable.setContentShape(&shape);
    ASSERT_TRUE(cache()->cacheShape(true));
    EXPECT_EQ(path(0).closed, 0);
    EXPECT_EQ(path(0).count, 3);
    EXPECT_EQ(cache()->getVertexBlock()->size, 2 * (3 + 0 + 1) + 18);
    // Four vertices for each butt cap and one pair for the mitred corner. If the end points were
    // joined like inner points, the count would grow.
    EXPECT_EQ(path(0).strokeCount, 4 + 2 + 4);
    // The middle point is the corner (10, 0), mitred at w = 1.5 on either side.
    const ShapeBufferVertex& a = vertices()[4];
    // Index 4 is the first vertex after the start cap, so a and b are the corner's pair. The
    // absolute values leave open which side comes first; the sums below then demand that both
    // mirror each other about (10, 0), as (8.5, 1.5) and (11.5, -1.5) do.
    const ShapeBufferVertex& b = vertices()[5];
    EXPECT_NEAR(std::fabs(a.x - 10.0f), 1.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(a.y), 1.5f, 1e-5f);
    EXPECT_NEAR(a.x + b.x, 20.0f, 1e-5f);
    EXPECT_NEAR(a.y + b.y, 0.0f, 1e-5f);
}

TEST_F(StrokeCacheTest, BlocksFollowTheFillAndMoveToTheEndOnRebuild) {
    std::unique_ptr<Shape> square(Shape::createRect(0, 0, 10, 10));
    std::unique_ptr<Brush> fill(Brush::solidColor(Color(1, 1, 1, 1)));
    mDrawable.setFillBrush(fill.get());
    mDrawable.setContentShape(square.get());
    // Builds both caches into the one buffer, the fill first, so the fill's block starts at 0 and
    // the stroke's right behind it.
    mDrawable.prepareForFrame(TimeUnit());
    ShapeFillCache* fillCache = mDrawable.getFillShapeCache();
    EXPECT_EQ(fillCache->getVertexBlock()->start, 0);
    EXPECT_EQ(cache()->getVertexBlock()->start, fillCache->getVertexBlock()->size);
    // A stroke rebuild alone moves the stroke block to the end, behind the fill's.
    ASSERT_TRUE(cache()->cacheShape(true));
    EXPECT_EQ(cache()->getVertexBlock()->start, fillCache->getVertexBlock()->size);
    // A fill rebuild alone moves the fill block behind the stroke's; the stroke moves down.
    ASSERT_TRUE(fillCache->cacheShape(true));
    // Freeing the fill's block closes the gap, so the stroke slides down to 0. The mitred square
    // takes 2 * (4 + 0 + 1) = 10 vertices, and the new fill block starts there. Starts must
    // therefore be read again after either cache is rebuilt.
    EXPECT_EQ(cache()->getVertexBlock()->start, 0);
    EXPECT_EQ(fillCache->getVertexBlock()->start, cache()->getVertexBlock()->size);
    // The stroke's vertices moved with it.
    expectVertices(vertices(), 0, {{1.5f, 1.5f, 0, 1}, {-1.5f, -1.5f, 1, 1}}, "moved stroke");
}

}  // namespace

namespace {

// Every combination of style and anti-aliasing on awkward outlines writes inside its block, and
// the fill's cover quad follows the last contour's vertices.
TEST(TessellationBlocks, WritesStayInsideTheBlockForEveryStyle) {
    // The shapes live outside the loops because each drawable gets a raw pointer to one of them,
    // and the same outline is tessellated again under every setting.
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.emplace_back(Shape::createCircle(50, 50, 40));
    shapes.emplace_back(Shape::createLine(0, 0, 0, 0));  // one point
    {
        auto star = std::make_unique<Shape>();
        // Ten corners, 36 degrees apart, alternate between radius 50 and 5, which gives five
        // narrow spikes. Their tips are far sharper than the right angles of the tests above.
        for (int i = 0; i < 10; ++i) {
            const float a = 3.14159265f * 2.0f * static_cast<float>(i) / 10.0f;
            const float r = (i % 2 == 0) ? 50.0f : 5.0f;  // very sharp spikes
            if (i == 0) {
                star->moveTo(r * std::cos(a), r * std::sin(a));
            } else {
                star->lineTo(r * std::cos(a), r * std::sin(a));
            }
        }
        // Closing ends the star's contour, and the moveTo after it opens a second one. The shape
        // thus mixes a closed and an open contour, and offsets have to carry on from one to the
        // next.
        star->closePath();
        star->moveTo(200, 0);  // an open zig-zag with a reversal
        star->lineTo(210, 0);
        star->lineTo(200, 0.5f);
        star->lineTo(220, 30);
        star->bezierTo(260, 0, 180, 90, 240, 60);
        shapes.push_back(std::move(star));
    }
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    for (size_t s = 0; s < shapes.size(); ++s) {
        for (int join = 0; join < 3; ++join) {
            for (int cap = 0; cap < 3; ++cap) {
                for (bool aa : {false, true}) {
                    // 0.5 lies below the fringe of 1 and is raised to it, 3 is the default, and 40
                    // is wider than many of the outlines' edges are long.
                    for (float width : {0.5f, 3.0f, 40.0f}) {
                        SCOPED_TRACE(testing::Message() << "shape " << s << " join " << join << " cap " << cap << " aa "
                                                        << aa << " width " << width);
                        DrawableShape d(nullptr, false);
                        d.setFillBrush(brush.get());
                        d.setStrokeBrush(brush.get());
                        d.setContentShape(shapes[s].get());
                        d.setAntiAlias(aa);
                        d.setStrokeWidth(width);
                        // The styles are looped over as the integers 0 to 2. A style with a higher
                        // number would not be reached without raising the loop bounds.
                        d.setLineJoin(static_cast<DrawableShapeJoinStyle>(join));
                        d.setLineCap(static_cast<DrawableShapeCapStyle>(cap));
                        d.prepareForFrame(TimeUnit());
                        ShapeFillCache* fill = d.getFillShapeCache();
                        ShapeStrokeCache* stroke = d.getStrokeCache();
                        for (const PathCache& p : *stroke->getCachedPaths()) {
                            // Offsets count from the start of the cache's own block, not of the
                            // buffer, so they are compared with the block's size alone.
                            EXPECT_LE(p.strokeOffset + p.strokeCount, stroke->getVertexBlock()->size);
                        }
                        // Walks the fill block in order: a contour's fill vertices, then its
                        // strip, then the next contour. Requiring equality at each step rules out
                        // gaps as well as overlaps.
                        int next = 0;
                        for (const PathCache& p : *fill->getCachedPaths()) {
                            EXPECT_EQ(p.fillOffset, next);
                            next = p.fillOffset + p.fillCount;
                            EXPECT_EQ(p.strokeOffset, next);
                            next = p.strokeOffset + p.strokeCount;
                        }
                        // Six more vertices, two triangles, are needed for the cover quad behind
                        // the last contour, so they must fit in the reserved size too.
                        EXPECT_LE(next + 6, fill->getVertexBlock()->size);
                        EXPECT_EQ(d.getVertexBuffer()->getVertexCount(),
                                  fill->getVertexBlock()->size + stroke->getVertexBlock()->size);
                    }
                }
            }
        }
    }
}

}  // namespace
