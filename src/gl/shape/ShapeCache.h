#pragma once
// Base of the fill and stroke tessellation caches of a drawable shape. It owns a flattener, keeps
// the flattened points and contours, computes per-point directions and join data, writes bevelled
// joins, and owns one block of vertices in the drawable's shared vertex buffer. Lengths are in
// shape units; the fringe is mInitFringeWidth times the drawable's inverse scale, about one pixel
// on screen whatever the shape's scale.
//
// Threading: GL thread, with the drawable that owns it; no lock.

#include <vector>

#include "foundation/math/Range.h"
#include "foundation/math/Rect.h"
#include "gl/shape/DrawableShapeStyle.h"
#include "gl/shape/PathCache.h"
#include "gl/shape/PathFlattenPoint.h"
#include "gl/shape/ShapeBufferVertex.h"
#include "gl/shape/ShapeVertexBuffer.h"

namespace Orrin::Core {

class DrawableShape;
class FlattenShape;
class Shape;

class ShapeCache {
public:
    explicit ShapeCache(DrawableShape* drawable);
    // Gives the vertex block back to the drawable's vertex buffer.
    virtual ~ShapeCache();

    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // Rebuilds the tessellation when forced or while the shared vertex buffer is empty; true when
    // it rebuilt. The base has nothing to build.
    virtual bool cacheShape(bool force);

    std::vector<PathFlattenPoint>* getCachedPoints() { return mPoints; }
    std::vector<PathCache>* getCachedPaths() { return mPaths; }
    // The vertex array of the drawable's vertex buffer.
    std::vector<ShapeBufferVertex>* getCachedVertices();
    Range* getVertexBlock() { return &mVertexBlock; }
    float getCachedStrokeWidth() const { return mCachedStrokeWidth; }
    float getCachedFringeWidth() const { return mCachedFringeWidth; }
    Shape* getCachedShape() const { return mContentShape; }
    // The bounds of the last rebuild's vertices; before any rebuild, the content shape's bounds.
    Rect getCachedBounds();

    // Closes contours whose last point repeats the first and gives every point the unit
    // direction and distance to its successor (the last point's successor is the first).
    void calculateCachedPathLengths();
    // Classifies every point: extrusion vector, left turn, bevel and inner bevel; counts each
    // contour's bevels and decides its convexity.
    static void calculateJoins(std::vector<PathCache>* paths, std::vector<PathFlattenPoint>* points, float w,
                               DrawableShapeJoinStyle join, float miterLimit);
    // The two end points of a bevel at p1 (both the miter point when bevel is 0).
    static void chooseBevel(int bevel, const PathFlattenPoint* p0, const PathFlattenPoint* p1, float w, float* x0,
                            float* y0, float* x1, float* y1);
    // Writes one bevelled join (8 vertices, 10 without an outer bevel) from vertex dst; returns the
    // next free index. The fringe argument is not used.
    int bevelJoins(int dst, const PathFlattenPoint* p0, const PathFlattenPoint* p1, float lw, float rw, float lu,
                   float ru, float fringe);

    // Fringe width at inverse scale 1.
    static float mInitFringeWidth;

protected:
    // What every join writer needs at p1: the left normals of the incoming and outgoing edges, the
    // corner and the two bevel end points on the outer side (lw on the left for a left turn, rw on
    // the right otherwise).
    struct JoinFrame {
        float dlx0, dly0, dlx1, dly1;
        float px, py;
        float x0, y0, x1, y1;
        bool left;
    };
    static JoinFrame joinFrame(const PathFlattenPoint* p0, const PathFlattenPoint* p1, float lw, float rw);

    ShapeVertexBuffer* vertexBuffer() const { return mVertexBuffer; }
    // Stores the drawable's content shape and brings its measures up to date; false (after a
    // warning) when the drawable has none, in which case the cache is emptied.
    bool takeContentShape(const char* kind);
    // Flattens the content shape at the drawable's inverse scale, measures the contours and gives
    // the old vertex block back.
    void flattenContent();
    // The vertex array as it is now (another cache's allocation may have moved it).
    ShapeBufferVertex* vertexData() const { return mVertexBuffer->getShaderVertices()->data(); }
    // Writes vertex dst; the caller sized the block for it.
    void setVertex(int dst, float x, float y, float u, float v) {
        ShapeBufferVertex::SetVertex(vertexData() + dst, x, y, u, v);
    }
    // Writes vertex dst at the position of vertex src.
    void repeatVertex(int dst, int src, float u, float v) {
        const ShapeBufferVertex s = vertexData()[src];
        setVertex(dst, s.x, s.y, u, v);
    }
    // Allocates a block of size vertices at the end of the vertex buffer and returns its first index.
    int allocBlock(int size);
    PathFlattenPoint* contourPoints(const PathCache& path) { return mPoints->data() + path.first; }
    // Bounds of the vertices [from, to) of the array, grown from the first vertex when first is set.
    void includeBounds(int from, int to, bool* first);

    Shape* mContentShape = nullptr;
    DrawableShape* mDrawable = nullptr;
    float mCachedFringeWidth = 0.0f;
    float mCachedStrokeWidth = 0.0f;
    FlattenShape* mFlattener = nullptr;
    Range mVertexBlock{0, 0};
    std::vector<PathFlattenPoint>* mPoints = nullptr;
    std::vector<PathCache>* mPaths = nullptr;
    Rect mBounds;

private:
    // The drawable's buffer (a member of the drawable, so its address is fixed).
    ShapeVertexBuffer* mVertexBuffer = nullptr;
};

}  // namespace Orrin::Core
