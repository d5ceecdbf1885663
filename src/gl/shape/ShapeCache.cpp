/*
 * Turns the drawable's content shape into flattened points with edge directions, miter vectors and
 * join flags, and supplies the steps that write them as vertices into the shared buffer.
 * ShapeFillCache shows the order a rebuild needs: takeContentShape, flattenContent,
 * calculateJoins, allocBlock, then the vertex writers and includeBounds. Joins need the edge
 * directions and the block size needs the bevel counts, so the steps cannot be swapped.
 */
#include "gl/shape/ShapeCache.h"

#include <algorithm>

#include "foundation/CoreLog.h"
#include "foundation/math/Vec2.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/FlattenShape.h"
#include "gl/shape/Shape.h"
#include "gl/shape/ShapeVertexBuffer.h"

namespace Orrin::Core {

float ShapeCache::mInitFringeWidth = 1.0f;

ShapeCache::ShapeCache(DrawableShape* drawable)
    : mDrawable(drawable),
      mFlattener(new FlattenShape()),
      mVertexBuffer(drawable != nullptr ? drawable->getVertexBuffer() : nullptr) {
    mPoints = &mFlattener->getPoints();
    mPaths = &mFlattener->getPaths();
}

// The drawable's buffer must still exist here, because the block is handed back through the stored
// pointer.
ShapeCache::~ShapeCache() {
    if (ShapeVertexBuffer* buffer = vertexBuffer()) {
        buffer->removeShaderVertices(&mVertexBlock);
    }
    delete mFlattener;
}

bool ShapeCache::cacheShape(bool /*force*/) { return false; }

std::vector<ShapeBufferVertex>* ShapeCache::getCachedVertices() {
    ShapeVertexBuffer* buffer = vertexBuffer();
    return buffer != nullptr ? buffer->getShaderVertices() : nullptr;
}

Rect ShapeCache::getCachedBounds() {
    if (mBounds == Rect() && mDrawable != nullptr && mDrawable->getContentShape() != nullptr) {
        mBounds = mDrawable->getContentShape()->getBbox();
    }
    return mBounds;
}

void ShapeCache::calculateCachedPathLengths() {
    std::vector<PathFlattenPoint>& points = *mPoints;
    for (PathCache& path : *mPaths) {
        if (path.count <= 0) {
            continue;
        }
        PathFlattenPoint* pts = &points[static_cast<size_t>(path.first)];
        const PathFlattenPoint& last = pts[path.count - 1];
        // A repeated closing point would make an edge without direction, so it leaves the count:
        // (0,0), (4,0), (4,4), (0,0) goes from 4 points to 3. A single point matches itself, drops
        // to 0 and is skipped below.
        if (Vec2::equalWithTolerance(last.x, last.y, pts[0].x, pts[0].y, 1e-6f)) {
            --path.count;
            path.closed = 1;
        }
        if (path.count <= 0) {
            continue;
        }
        // Starting with the last point as p0 writes the closing edge first, from (4,4) back to
        // (0,0) in that example.
        PathFlattenPoint* p0 = &pts[path.count - 1];
        PathFlattenPoint* p1 = &pts[0];
        for (int i = 0; i < path.count; ++i) {
            p0->dx = p1->x - p0->x;
            p0->dy = p1->y - p0->y;
            p0->len = Vec2::normalize(&p0->dx, &p0->dy);
            p0 = p1++;
        }
    }
}

void ShapeCache::calculateJoins(std::vector<PathCache>* paths, std::vector<PathFlattenPoint>* points, float w,
                                DrawableShapeJoinStyle join, float miterLimit) {
    const float iw = w > 0.0f ? 1.0f / w : 0.0f;
    const bool bevelAll = join == DrawableShapeJoinBevel || join == DrawableShapeJoinRound;
    for (PathCache& path : *paths) {
        path.nbevel = 0;
        path.convex = 0;
        if (path.count <= 0) {
            continue;
        }
        PathFlattenPoint* pts = &(*points)[static_cast<size_t>(path.first)];
        PathFlattenPoint* p0 = &pts[path.count - 1];
        PathFlattenPoint* p1 = &pts[0];
        int nleft = 0;
        for (int i = 0; i < path.count; ++i) {
            const float dlx0 = p0->dy;
            const float dly0 = -p0->dx;
            const float dlx1 = p1->dy;
            const float dly1 = -p1->dx;
            // The mean of the two unit normals has squared length dmr2: 1 on a straight run, near
            // 0 when the path doubles back. Dividing by dmr2 gives the miter vector for width 1:
            // normals (0,-1) and (1,0) give (0.5,-0.5), dmr2 0.5 and the result (1,-1). The cap of
            // 600 limits the spike at a near reversal.
            p1->dmx = (dlx0 + dlx1) * 0.5f;
            p1->dmy = (dly0 + dly1) * 0.5f;
            const float dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
            if (dmr2 > 0.000001f) {
                const float scale = std::min(1.0f / dmr2, 600.0f);
                p1->dmx *= scale;
                p1->dmy *= scale;
            }
            // Only the corner flag survives, so turns and bevels from an earlier pass do not carry
            // over.
            p1->flags = (p1->flags & PathFlattenPoint::PointCorner) ? PathFlattenPoint::PointCorner : 0;

            const float cross = p1->dx * p0->dy - p0->dx * p1->dy;
            if (cross > 0.0f) {
                ++nleft;
                p1->flags |= PathFlattenPoint::PointLeft;
            }
            // The inner miter point must not overshoot the shorter edge. At a right angle (dmr2
            // 0.5) with w 2, edges of 10 give limit 5 and 12.5, so no inner bevel; edges of 2 give
            // limit 1.01 and about 0.51, so the flag is set.
            const float limit = std::max(1.01f, std::min(p0->len, p1->len) * iw);
            if (dmr2 * limit * limit < 1.0f) {
                p1->flags |= PathFlattenPoint::PointInnerBevel;
            }
            if (p1->flags & PathFlattenPoint::PointCorner) {
                // With the fill's limit of 2.4 a right angle gives 0.5 * 5.76 = 2.88 and keeps its
                // miter; dmr2 0.1 gives 0.576 and is bevelled.
                if (dmr2 * miterLimit * miterLimit < 1.0f || bevelAll) {
                    p1->flags |= PathFlattenPoint::PointBevel;
                }
            }
            if (p1->flags & (PathFlattenPoint::PointBevel | PathFlattenPoint::PointInnerBevel)) {
                ++path.nbevel;
            }
            p0 = p1++;
        }
        // A single straight or right-turning point clears this, and ShapePainter then uses its
        // stencil-only shader for the fan.
        path.convex = nleft == path.count ? 1 : 0;
    }
}

void ShapeCache::chooseBevel(int bevel, const PathFlattenPoint* p0, const PathFlattenPoint* p1, float w, float* x0,
                             float* y0, float* x1, float* y1) {
    if (bevel != 0) {
        *x0 = p1->x + p0->dy * w;
        *y0 = p1->y - p0->dx * w;
        *x1 = p1->x + p1->dy * w;
        *y1 = p1->y - p1->dx * w;
    } else {
        *x0 = p1->x + p1->dmx * w;
        *y0 = p1->y + p1->dmy * w;
        *x1 = p1->x + p1->dmx * w;
        *y1 = p1->y + p1->dmy * w;
    }
}

ShapeCache::JoinFrame ShapeCache::joinFrame(const PathFlattenPoint* p0, const PathFlattenPoint* p1, float lw,
                                            float rw) {
    JoinFrame f{};
    f.dlx0 = p0->dy;
    f.dly0 = -p0->dx;
    f.dlx1 = p1->dy;
    f.dly1 = -p1->dx;
    f.px = p1->x;
    f.py = p1->y;
    f.left = (p1->flags & PathFlattenPoint::PointLeft) != 0;
    const int innerBevel = p1->flags & PathFlattenPoint::PointInnerBevel;
    // These points lie on the inner side of the turn: left for a left turn, otherwise right,
    // through the negated width. Only PointInnerBevel decides whether the two differ.
    chooseBevel(innerBevel, p0, p1, f.left ? lw : -rw, &f.x0, &f.y0, &f.x1, &f.y1);
    return f;
}

// Left and right vertices alternate so that the join continues the caller's triangle strip.
// Repeated vertices form triangles without area, which let the strip change direction without
// painting.
int ShapeCache::bevelJoins(int dst, const PathFlattenPoint* p0, const PathFlattenPoint* p1, float lw, float rw,
                           float lu, float ru, float /*fringe*/) {
    const JoinFrame f = joinFrame(p0, p1, lw, rw);
    const bool bevel = (p1->flags & PathFlattenPoint::PointBevel) != 0;
    if (f.left) {
        // Outer side on the right.
        const float inX = f.px - f.dlx0 * rw;
        const float inY = f.py - f.dly0 * rw;
        const float outX = f.px - f.dlx1 * rw;
        const float outY = f.py - f.dly1 * rw;
        setVertex(dst++, f.x0, f.y0, lu, 1);
        setVertex(dst++, inX, inY, ru, 1);
        // An outer bevel needs just the triangle between the two outer points and the inner side.
        // Otherwise triangles through the corner itself, at u 0.5, reach out to the miter tip.
        if (bevel) {
            setVertex(dst++, f.x0, f.y0, lu, 1);
            setVertex(dst++, inX, inY, ru, 1);
            setVertex(dst++, f.x1, f.y1, lu, 1);
            setVertex(dst++, outX, outY, ru, 1);
        } else {
            const float rx0 = f.px - p1->dmx * rw;
            const float ry0 = f.py - p1->dmy * rw;
            setVertex(dst++, f.px, f.py, 0.5f, 1);
            setVertex(dst++, inX, inY, ru, 1);
            setVertex(dst++, rx0, ry0, ru, 1);
            setVertex(dst++, rx0, ry0, ru, 1);
            setVertex(dst++, f.px, f.py, 0.5f, 1);
            setVertex(dst++, outX, outY, ru, 1);
        }
        setVertex(dst++, f.x1, f.y1, lu, 1);
        setVertex(dst++, outX, outY, ru, 1);
    } else {
        // Outer side on the left.
        const float inX = f.px + f.dlx0 * lw;
        const float inY = f.py + f.dly0 * lw;
        const float outX = f.px + f.dlx1 * lw;
        const float outY = f.py + f.dly1 * lw;
        setVertex(dst++, inX, inY, lu, 1);
        setVertex(dst++, f.x0, f.y0, ru, 1);
        if (bevel) {
            setVertex(dst++, inX, inY, lu, 1);
            setVertex(dst++, f.x0, f.y0, ru, 1);
            setVertex(dst++, outX, outY, lu, 1);
            setVertex(dst++, f.x1, f.y1, ru, 1);
        } else {
            const float lx0 = f.px + p1->dmx * lw;
            const float ly0 = f.py + p1->dmy * lw;
            setVertex(dst++, inX, inY, lu, 1);
            setVertex(dst++, f.px, f.py, 0.5f, 1);
            setVertex(dst++, lx0, ly0, lu, 1);
            setVertex(dst++, lx0, ly0, lu, 1);
            setVertex(dst++, outX, outY, lu, 1);
            setVertex(dst++, f.px, f.py, 0.5f, 1);
        }
        setVertex(dst++, outX, outY, lu, 1);
        setVertex(dst++, f.x1, f.y1, ru, 1);
    }
    return dst;
}

bool ShapeCache::takeContentShape(const char* kind) {
    mContentShape = mDrawable != nullptr ? mDrawable->getContentShape() : nullptr;
    if (mContentShape == nullptr) {
        WYLogWarn("%s cache: no content shape to tessellate", kind);
        mFlattener->clear();
        if (ShapeVertexBuffer* buffer = vertexBuffer()) {
            buffer->removeShaderVertices(&mVertexBlock);
        }
        mVertexBlock = Range(0, 0);
        mBounds = Rect();
        return false;
    }
    mContentShape->commitShape();
    return true;
}

// Call only after takeContentShape returned true: the shape, drawable and buffer are used here
// without a null check.
void ShapeCache::flattenContent() {
    mFlattener->clear();
    mFlattener->flatten(mContentShape, mDrawable->getInverseScale());
    calculateCachedPathLengths();
    vertexBuffer()->removeShaderVertices(&mVertexBlock);
}

int ShapeCache::allocBlock(int size) {
    ShapeVertexBuffer* buffer = vertexBuffer();
    mVertexBlock.size = size;
    buffer->allocShaderVertices(&mVertexBlock);
    return mVertexBlock.start;
}

void ShapeCache::includeBounds(int from, int to, bool* first) {
    for (int i = from; i < to; ++i) {
        const ShapeBufferVertex& v = vertexData()[i];
        // The first vertex replaces the bounds of the previous rebuild, which would otherwise stay
        // included. The caller keeps the flag, so several ranges add up to one box.
        if (*first) {
            mBounds = Rect(v.x, v.y, 0.0f, 0.0f);
            *first = false;
        } else {
            mBounds.include(Vec2(v.x, v.y));
        }
    }
}

}  // namespace Orrin::Core
