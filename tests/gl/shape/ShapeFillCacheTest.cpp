// Fill tessellation: flattening into measured contours, join classification, fans, anti-aliasing
// fringes and the cover quad, with positions derived by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/math/Vec2.h"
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

// The cover quad around the rectangle (l, t)-(r, b), one unit outside.
std::vector<XYUV> coverQuad(float l, float t, float r, float b) {
    // Two triangles that share the diagonal from (l - 1, b + 1) to (r + 1, t - 1), so six vertices
    // without an index list. Each carries u = 0.5 and v = 1, the same values as the fan. For (0,
    // 0)-(10, 10) the corners lie at -1 and 11.
    return {{l - 1, b + 1, 0.5f, 1}, {r + 1, b + 1, 0.5f, 1}, {r + 1, t - 1, 0.5f, 1},
            {l - 1, b + 1, 0.5f, 1}, {r + 1, t - 1, 0.5f, 1}, {l - 1, t - 1, 0.5f, 1}};
}

// Fixture with one drawable and one solid red fill brush. The drawable receives a raw pointer
// while the unique_ptr keeps ownership, so mBrush is declared before mDrawable: members are
// destroyed in reverse order and the brush outlives its user.
class FillCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        mBrush.reset(Brush::solidColor(Color(1, 0, 0, 1)));
        mDrawable.setFillBrush(mBrush.get());
    }
    // Looks the array up again on each call. Rebuilding can move its storage, so element
    // references taken earlier must not be kept across cacheShape.
    std::vector<ShapeBufferVertex>& vertices() { return *mDrawable.getVertexBuffer()->getShaderVertices(); }
    // Rebuilds the fixture's fill cache for the shape.
    ShapeFillCache* tessellate(Shape* shape, bool antiAlias) {
        // Shape and anti-aliasing have to be set before the forced rebuild, which reads both. The
        // test keeps ownership of the shape, and the returned cache is not the caller's to delete.
        mDrawable.setContentShape(shape);
        mDrawable.setAntiAlias(antiAlias);
        ShapeFillCache* cache = mDrawable.getFillShapeCache();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // can't be used in a function that returns a pointer.
        EXPECT_TRUE(cache->cacheShape(true));
        return cache;
    }

    std::unique_ptr<Brush> mBrush;
    DrawableShape mDrawable{nullptr, false};
};

// Five points go in and the last repeats the first. Four come out, and the contour counts as
// closed although closePath was not called.
TEST_F(FillCacheTest, RepeatedStartIsDroppedAndEveryPointFacesItsSuccessor) {
    Shape shape;
    shape.moveTo(0, 0);
    shape.lineTo(0, 10);
    shape.lineTo(10, 10);
    shape.lineTo(10, 0);
    shape.lineTo(0, 0);
    mDrawable.setContentShape(&shape);
    ShapeFillCache* cache = mDrawable.getFillShapeCache();
    ASSERT_TRUE(cache->cacheShape(true));
    const std::vector<PathCache>& paths = *cache->getCachedPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].count, 4);
    EXPECT_EQ(paths[0].closed, 1);
    const std::vector<PathFlattenPoint>& pts = *cache->getCachedPoints();
    // The direction and length stored in a point describe the edge that leaves it. The modulo
    // takes the last point, (10, 0), back to (0, 0), so the closing edge is checked too: dx = -1,
    // dy = 0, len = 10.
    for (int i = 0; i < 4; ++i) {
        const PathFlattenPoint& p = pts[paths[0].first + i];
        const PathFlattenPoint& next = pts[paths[0].first + (i + 1) % 4];
        EXPECT_NEAR(p.dx * p.len, next.x - p.x, 1e-5f) << i;
        EXPECT_NEAR(p.dy * p.len, next.y - p.y, 1e-5f) << i;
        EXPECT_FLOAT_EQ(p.len, 10.0f);
    }
}

// The anti-aliased convex square at several scales: the fan lies half a fringe inside each edge and
// the fringe runs from there to half a fringe outside.
TEST_F(FillCacheTest, AntiAliasedConvexSquare) {
    struct Case {
        float inverseScale;
    };
    for (Case c : {Case{1.0f}, Case{2.0f}, Case{0.5f}}) {
        SCOPED_TRACE(c.inverseScale);
        // A new drawable for each scale gives an empty vertex buffer, which is why the block can
        // be expected at 0 and the whole array at exactly 20 vertices.
        DrawableShape drawable(nullptr, false);
        drawable.setFillBrush(mBrush.get());
        drawable.setAntiAlias(true);
        drawable.setInverseScale(c.inverseScale);
        std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 10, 10));
        drawable.setContentShape(shape.get());
        ShapeFillCache* cache = drawable.getFillShapeCache();
        ASSERT_TRUE(cache->cacheShape(true));

        // With an inverse scale of 2 this is 1: the fan shrinks to (1, 1)-(9, 9) and the outer rim
        // of the fringe lies at -1 and 11.
        const float h = 0.5f * c.inverseScale;  // half a fringe
        EXPECT_FLOAT_EQ(cache->getCachedFringeWidth(), c.inverseScale);
        EXPECT_EQ(cache->getCachedStrokeWidth(), 0.0f);
        const std::vector<PathCache>& paths = *cache->getCachedPaths();
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].convex, 1);
        EXPECT_EQ(paths[0].nbevel, 0);
        EXPECT_EQ(cache->getVertexBlock()->start, 0);
        // 4 fan vertices, 10 for the fringe and 6 for the cover. The fringe needs a pair for each
        // of the 4 corners plus a repeat of the first pair to close the strip.
        EXPECT_EQ(cache->getVertexBlock()->size, 20);
        EXPECT_EQ(paths[0].fillOffset, 0);
        EXPECT_EQ(paths[0].fillCount, 4);
        EXPECT_EQ(paths[0].strokeOffset, 4);
        EXPECT_EQ(paths[0].strokeCount, 10);
        const std::vector<ShapeBufferVertex>& v = *drawable.getVertexBuffer()->getShaderVertices();
        ASSERT_EQ(v.size(), 20u);
        // Rect order: (0,0) (0,10) (10,10) (10,0).
        expectVertices(v, 0, {{h, h, .5f, 1}, {h, 10 - h, .5f, 1}, {10 - h, 10 - h, .5f, 1}, {10 - h, h, .5f, 1}},
                       "fan");
        // Inner and outer vertices alternate along the strip. At a right angle the miter vector is
        // (±1, ±1), so a corner moves by h on both axes. Coverage is encoded in u, from 0.5 on the
        // fan's edge to 1 on the outside.
        expectVertices(v, 4,
                       {{h, h, .5f, 1},
                        {-h, -h, 1, 1},
                        {h, 10 - h, .5f, 1},
                        {-h, 10 + h, 1, 1},
                        {10 - h, 10 - h, .5f, 1},
                        {10 + h, 10 + h, 1, 1},
                        {10 - h, h, .5f, 1},
                        {10 + h, -h, 1, 1},
                        {h, h, .5f, 1},
                        {-h, -h, 1, 1}},
                       "fringe");
        // The bounds are those of the written vertices, fringe included, not of the bare shape: at
        // an inverse scale of 2 they start at -1 and are 12 wide.
        const Rect bounds = cache->getCachedBounds();
        EXPECT_NEAR(bounds.x, -h, 1e-5f);
        EXPECT_NEAR(bounds.y, -h, 1e-5f);
        EXPECT_NEAR(bounds.width, 10 + 2 * h, 1e-5f);
        EXPECT_NEAR(bounds.height, 10 + 2 * h, 1e-5f);
        // The cover's margin is added to the fringed bounds, so at scale 1 it reaches from -1.5 to
        // 11.5. It begins at 14, after 4 fan and 10 fringe vertices.
        expectVertices(v, 14, coverQuad(-h, -h, 10 + h, 10 + h), "cover");
    }
}

// Without a fringe nothing is inset: the fan uses the contour points themselves, and the inverse
// scale has no influence on any position.
TEST_F(FillCacheTest, WithoutAntiAliasingPointsAreUnchangedAndTheCoverIsOneUnitOut) {
    for (float inverseScale : {1.0f, 3.0f}) {
        SCOPED_TRACE(inverseScale);
        DrawableShape drawable(nullptr, false);
        drawable.setFillBrush(mBrush.get());
        drawable.setInverseScale(inverseScale);
        std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 10, 10));
        drawable.setContentShape(shape.get());
        ShapeFillCache* cache = drawable.getFillShapeCache();
        ASSERT_TRUE(cache->cacheShape(true));
        // 4 fan vertices plus 6 for the cover; the fringe part is empty, so the cover starts right
        // at 4.
        EXPECT_EQ(cache->getVertexBlock()->size, 10);
        const PathCache& path = cache->getCachedPaths()->at(0);
        EXPECT_EQ(path.fillCount, 4);
        EXPECT_EQ(path.strokeCount, 0);
        const std::vector<ShapeBufferVertex>& v = *drawable.getVertexBuffer()->getShaderVertices();
        expectVertices(v, 0, {{0, 0, .5f, 1}, {0, 10, .5f, 1}, {10, 10, .5f, 1}, {10, 0, .5f, 1}}, "fan");
        EXPECT_EQ(cache->getCachedBounds(), Rect(0, 0, 10, 10));
        // The margin is one shape unit whatever the scale.
        expectVertices(v, 4, coverQuad(0, 0, 10, 10), "cover");
    }
}

// Contours are laid out one after the other, each with its fan followed by its fringe, and a
// single cover quad at the end serves them both.
TEST_F(FillCacheTest, TwoContoursFringesStartAtTheFanEdge) {
    Shape shape;
    shape.rect(0, 0, 10, 10);
    shape.rect(20, 0, 10, 10);
    ShapeFillCache* cache = tessellate(&shape, true);
    const std::vector<PathCache>& paths = *cache->getCachedPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].convex, 1);
    EXPECT_EQ(paths[1].convex, 1);
    // 34 in total: 14 for each contour (4 fan, 8 fringe, 2 to close the strip) and 6 for the
    // shared cover.
    EXPECT_EQ(cache->getVertexBlock()->size, 2 * (4 + 8 + 2) + 6);
    // The first contour fills 0 to 13. The second fan therefore starts at 14, its fringe at 18 and
    // the cover at 28.
    EXPECT_EQ(paths[1].fillOffset, 14);
    EXPECT_EQ(paths[1].strokeOffset, 18);
    // Inner side on the fan's edge, half a unit inside, with u = 0.5 (full coverage); outer side
    // 0.5 outside with u = 1. Nothing reaches further in, where overlapping contours leave a hole.
    expectVertices(vertices(), paths[0].strokeOffset, {{0.5f, 0.5f, 0.5f, 1}, {-0.5f, -0.5f, 1, 1}}, "first fringe");
    expectVertices(vertices(), paths[1].strokeOffset, {{20.5f, 0.5f, 0.5f, 1}, {19.5f, -0.5f, 1, 1}}, "second fringe");
    // One quad around the union of both fringed rectangles, gap included: x from -1.5 to 31.5 and
    // y from -1.5 to 11.5.
    expectVertices(vertices(), 28, coverQuad(-0.5f, -0.5f, 30.5f, 10.5f), "cover");
}

TEST_F(FillCacheTest, AcuteCornerIsBevelledInTheFringe) {
    // A thin spike: the corner at (100, 5) is far sharper than the fill's miter limit allows.
    Shape shape;
    shape.moveTo(0, 0);
    shape.lineTo(0, 10);
    shape.lineTo(100, 5);
    shape.closePath();
    ShapeFillCache* cache = tessellate(&shape, true);
    const PathCache& path = cache->getCachedPaths()->at(0);
    ASSERT_EQ(path.count, 3);
    const std::vector<PathFlattenPoint>& pts = *cache->getCachedPoints();
    int bevelled = 0;
    for (int i = 0; i < path.count; ++i) {
        const PathFlattenPoint& p = pts[path.first + i];
        // Flags are a bit set, so a corner can be a left turn and a bevel at once. The two blunt
        // corners at x = 0 must stay unbevelled, which the count of 1 below confirms.
        if (p.flags & PathFlattenPoint::PointBevel) {
            ++bevelled;
            EXPECT_FLOAT_EQ(p.x, 100.0f);
            EXPECT_TRUE(p.flags & PathFlattenPoint::PointLeft);
        }
    }
    EXPECT_EQ(bevelled, 1);
    EXPECT_EQ(path.nbevel, 1);
    // The block is reserved at 29 vertices, more than this contour writes: 3 for the fan, 14 for
    // the fringe and 6 for the cover make 23.
    EXPECT_EQ(cache->getVertexBlock()->size, 3 + 12 + 6 + 2 + 6);
    // A left-turn bevel keeps one fan vertex; the fringe join writes 8 instead of 2.
    EXPECT_EQ(path.fillCount, 3);
    // Two plain corners with 2 vertices each, 8 for the bevelled one and 2 that repeat the start
    // to close the strip.
    EXPECT_EQ(path.strokeCount, 2 + 2 + 8 + 2);
    // Written vertices must fit the reservation, here 17 + 6 against 29; writing more would run
    // into whatever block comes next in the shared array.
    EXPECT_LE(path.strokeOffset + path.strokeCount + 6, cache->getVertexBlock()->size);
}

// Classification on a contour that turns both ways. One right turn is enough to clear the convex
// flag, although the other five corners still count as left turns.
TEST_F(FillCacheTest, CalculateJoinsOnAConcaveCorner) {
    // An L shape: one right turn (concave) among left turns.
    Shape shape;
    shape.moveTo(0, 0);
    shape.lineTo(0, 20);
    shape.lineTo(20, 20);
    shape.lineTo(20, 10);
    shape.lineTo(10, 10);
    shape.lineTo(10, 0);
    shape.closePath();
    ShapeFillCache* cache = tessellate(&shape, true);
    const PathCache& path = cache->getCachedPaths()->at(0);
    ASSERT_EQ(path.count, 6);
    EXPECT_EQ(path.convex, 0);
    const std::vector<PathFlattenPoint>& pts = *cache->getCachedPoints();
    int left = 0;
    for (int i = 0; i < path.count; ++i) {
        const PathFlattenPoint& p = pts[path.first + i];
        if (p.flags & PathFlattenPoint::PointLeft) {
            ++left;
        } else {
            EXPECT_FLOAT_EQ(p.x, 10.0f);
            EXPECT_FLOAT_EQ(p.y, 10.0f);
            // The miter vector of a right angle, sqrt(2) long, points into the fill (left side).
            EXPECT_FLOAT_EQ(p.dmx, -1.0f);
            EXPECT_FLOAT_EQ(p.dmy, 1.0f);
        }
    }
    EXPECT_EQ(left, 5);
    // Right angles stay within the miter limit, so neither the convex corners nor the concave one
    // is bevelled.
    EXPECT_EQ(path.nbevel, 0);
}

// Feeds the two join helpers points built by hand. Both rely on dx and dy being unit directions
// and on dmx, dmy already holding the miter vector, since neither is derived here from the
// positions.
TEST_F(FillCacheTest, ChooseBevelAndBevelJoinsTable) {
    // Corner at (10, 0) coming from (0, 0) along +x, leaving along +y (a left turn in y-down space
    // is checked through the flags given here).
    PathFlattenPoint p0(0, 0, 1);
    p0.dx = 1;
    p0.dy = 0;
    PathFlattenPoint p1(10, 0, 1);
    p1.dx = 0;
    p1.dy = 1;
    p1.dmx = 1;
    p1.dmy = -1;
    float x0, y0, x1, y1;
    // With the bevel on, each edge is offset along its own normal: (0, -1) for the incoming one
    // gives (10, -2), and (1, 0) for the outgoing one gives (12, 0).
    ShapeCache::chooseBevel(1, &p0, &p1, 2, &x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x0, 10);
    EXPECT_FLOAT_EQ(y0, -2);
    EXPECT_FLOAT_EQ(x1, 12);
    EXPECT_FLOAT_EQ(y1, 0);
    // With the bevel off, both outputs are the same miter point, P + dm * 2 = (12, -2).
    ShapeCache::chooseBevel(0, &p0, &p1, 2, &x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x0, 12);
    EXPECT_FLOAT_EQ(y0, -2);
    EXPECT_FLOAT_EQ(x1, 12);
    EXPECT_FLOAT_EQ(y1, -2);

    struct Case {
        int flags;
        int written;
    };
    // Expected vertex counts by flag. An inner bevel alone costs 10 instead of 8, but when both
    // flags are set PointBevel decides and the count is 8.
    const Case cases[] = {
        {PathFlattenPoint::PointLeft | PathFlattenPoint::PointBevel, 8},
        {PathFlattenPoint::PointLeft | PathFlattenPoint::PointInnerBevel, 10},
        {PathFlattenPoint::PointBevel, 8},
        {PathFlattenPoint::PointInnerBevel, 10},
        {PathFlattenPoint::PointBevel | PathFlattenPoint::PointInnerBevel, 8},
    };
    std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 1, 1));
    // The longest join writes 10 vertices starting at index 0, so the block has to exist and be
    // large enough first. The square's own vertices are overwritten.
    ShapeFillCache* cache = tessellate(shape.get(), true);  // a block of 20 to write into
    for (const Case& c : cases) {
        p1.flags = c.flags;
        EXPECT_EQ(cache->bevelJoins(0, &p0, &p1, 2, 1, 0, 1, 1), c.written) << c.flags;
        // Every join starts on the incoming edge's outer side: P - Nin * rw.
        EXPECT_FLOAT_EQ(vertices()[1].u, 1.0f);
    }
    // Left bevel: l0 (lu), P - Nin * rw (ru), ..., l1, P - Nout * rw.
    p1.flags = PathFlattenPoint::PointLeft | PathFlattenPoint::PointBevel;
    // Runs again because the last case of the loop left a different join in the same slots.
    cache->bevelJoins(0, &p0, &p1, 2, 1, 0, 1, 1);
    // The left side uses the miter point, (10, 0) + (1, -1) * 2 = (12, -2). The right side is (10,
    // 0) - (0, -1) * 1 = (10, 1).
    expectVertices(vertices(), 0, {{12, -2, 0, 1}, {10, 1, 1, 1}}, "left start");
    // The last of the four pairs. Its right side now uses the outgoing normal: (10, 0) - (1, 0) *
    // 1 = (9, 0).
    expectVertices(vertices(), 6, {{12, -2, 0, 1}, {9, 0, 1, 1}}, "left end");
}

// Both points coincide, so the contour keeps its entry in the path list but ends with a count of
// 0. The rebuild still reports success.
TEST_F(FillCacheTest, SinglePointContourAddsNoVertex) {
    Shape shape;
    shape.moveTo(5, 5);
    shape.lineTo(5, 5);
    ShapeFillCache* cache = tessellate(&shape, true);
    const std::vector<PathCache>& paths = *cache->getCachedPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].count, 0);
    EXPECT_EQ(paths[0].fillCount, 0);
    EXPECT_EQ(paths[0].strokeCount, 0);
    // Only the cover quad, around the zero bounds; asked afterwards, zero bounds fall back to the
    // shape's own.
    expectVertices(vertices(), 0, coverQuad(0, 0, 0, 0), "cover");
    EXPECT_EQ(cache->getCachedBounds(), Rect(5, 5, 0, 0));
}

// Before a rebuild there are no bounds of its own to report, so the cache asks the content shape,
// and without a shape it answers an empty rectangle. No call to cacheShape is needed for either.
TEST_F(FillCacheTest, BoundsBeforeAnyRebuildAreTheShapes) {
    std::unique_ptr<Shape> shape(Shape::createRect(3, 4, 5, 6));
    ShapeFillCache* cache = mDrawable.getFillShapeCache();
    EXPECT_EQ(cache->getCachedBounds(), Rect());
    mDrawable.setContentShape(shape.get());
    EXPECT_EQ(cache->getCachedBounds(), Rect(3, 4, 5, 6));
}

TEST_F(FillCacheTest, UnforcedRebuildOnlyWhileTheBufferIsEmpty) {
    std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 10, 10));
    mDrawable.setContentShape(shape.get());
    ShapeFillCache* cache = mDrawable.getFillShapeCache();
    // The return value says whether tessellation took place. Nothing is cached yet, so even the
    // unforced call does the work.
    EXPECT_TRUE(cache->cacheShape(false));
    EXPECT_EQ(cache->getVertexBlock()->size, 10);
    // Moving the shape does not reach the cache by itself: the unforced call returns false and x
    // stays at 0 until a forced rebuild brings it to 5.
    shape->translate(5, 0);
    EXPECT_FALSE(cache->cacheShape(false));
    EXPECT_EQ(vertices()[0].x, 0.0f);
    EXPECT_TRUE(cache->cacheShape(true));
    EXPECT_EQ(vertices()[0].x, 5.0f);
    // The rebuilt block replaced the old one.
    EXPECT_EQ(mDrawable.getVertexBuffer()->getVertexCount(), 10);
}

TEST_F(FillCacheTest, NoContentShapeEmptiesTheCacheWithAWarning) {
    std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 10, 10));
    mDrawable.setContentShape(shape.get());
    ShapeFillCache* cache = mDrawable.getFillShapeCache();
    ASSERT_TRUE(cache->cacheShape(true));
    mDrawable.setContentShape(nullptr);
    // Even a forced rebuild fails without a shape, and it also discards the earlier result: the
    // paths are gone and the 10 vertices have left the shared buffer.
    EXPECT_FALSE(cache->cacheShape(true));
    EXPECT_TRUE(cache->getCachedPaths()->empty());
    EXPECT_EQ(mDrawable.getVertexBuffer()->getVertexCount(), 0);
}

TEST_F(FillCacheTest, DeletingACacheGivesItsBlockBack) {
    std::unique_ptr<Shape> shape(Shape::createRect(0, 0, 10, 10));
    mDrawable.setContentShape(shape.get());
    ASSERT_TRUE(mDrawable.getFillShapeCache()->cacheShape(true));
    // A second cache on the same drawable takes its block from the same vertex buffer, behind the
    // first one's 10 vertices. It is held by a raw pointer so that the test decides when its
    // destructor runs.
    auto* extra = new ShapeFillCache(&mDrawable);
    ASSERT_TRUE(extra->cacheShape(true));
    EXPECT_EQ(extra->getVertexBlock()->start, 10);
    EXPECT_EQ(mDrawable.getVertexBuffer()->getVertexCount(), 20);
    delete extra;
    // The destructor releases only its own block; the 10 vertices of the drawable's cache remain.
    EXPECT_EQ(mDrawable.getVertexBuffer()->getVertexCount(), 10);
}

}  // namespace

namespace {

TEST(FillCacheWriters, WriteIntoTheArrayAsItIsAfterAnotherCacheGrewIt) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> circle(Shape::createCircle(0, 0, 200));
    DrawableShape d(nullptr, false);
    d.setFillBrush(brush.get());
    d.setContentShape(circle.get());
    // The fill is cached first, so its block lies at the front of the array, ahead of the
    // stroke's. That is why the join below can be written and read at index 0.
    ShapeFillCache* fill = d.getFillShapeCache();
    ASSERT_TRUE(fill->cacheShape(true));
    // The stroke's block makes the shared array grow (and move).
    d.setStrokeBrush(brush.get());
    d.setStrokeWidth(50.0f);
    d.setLineJoin(DrawableShapeJoinRound);
    ASSERT_TRUE(d.getStrokeCache()->cacheShape(true));
    PathFlattenPoint p0(0, 0, 1), p1(10, 0, PathFlattenPoint::PointBevel);
    p0.dx = 1;
    p1.dy = 1;
    // The join must be written through the array's present storage. A pointer kept from the fill's
    // own rebuild would refer to memory released when the vector grew.
    EXPECT_EQ(fill->bevelJoins(0, &p0, &p1, 1, 1, 0, 1, 1), 8);
    // The incoming edge runs along +x, so its normal has no x part and the first vertex keeps the
    // corner's x of 10.
    EXPECT_FLOAT_EQ((*d.getVertexBuffer()->getShaderVertices())[0].x, 10.0f);
}

}  // namespace
