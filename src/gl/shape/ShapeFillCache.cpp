#include "gl/shape/ShapeFillCache.h"

#include "gl/shape/DrawableShape.h"
#include "gl/shape/ShapeVertexBuffer.h"

namespace Orrin::Core {

ShapeFillCache::ShapeFillCache(DrawableShape* drawable) : ShapeCache(drawable) {}

bool ShapeFillCache::cacheShape(bool force) {
    if (!takeContentShape("fill")) {
        return false;
    }
    const float fringe = mInitFringeWidth * mDrawable->getInverseScale();
    mCachedFringeWidth = fringe;
    if (!force && vertexBuffer()->getVertexCount() > 0) {
        return false;
    }
    flattenContent();

    const bool antiAlias = mDrawable->isAntiAlias();
    const float aa = antiAlias ? fringe : 0.0f;
    const float woff = 0.5f * fringe;
    calculateJoins(mPaths, mPoints, aa, DrawableShapeJoinMiter, kFillMiterLimit);

    std::vector<PathCache>& paths = *mPaths;
    int blockSize = 6;
    for (const PathCache& path : paths) {
        blockSize += path.count;
        if (antiAlias) {
            blockSize += path.nbevel * 12 + path.count * 2 + 2;
        }
    }
    const int start = allocBlock(blockSize);
    int dst = start;
    bool firstBound = true;
    for (PathCache& path : paths) {
        PathFlattenPoint* pts = contourPoints(path);
        // The fan.
        path.fillOffset = dst - start;
        if (antiAlias) {
            const PathFlattenPoint* p0 = path.count > 0 ? &pts[path.count - 1] : nullptr;
            const PathFlattenPoint* p1 = pts;
            for (int i = 0; i < path.count; ++i) {
                if ((p1->flags & PathFlattenPoint::PointBevel) && !(p1->flags & PathFlattenPoint::PointLeft)) {
                    setVertex(dst++, p1->x + p0->dy * woff, p1->y - p0->dx * woff, 0.5f, 1);
                    setVertex(dst++, p1->x + p1->dy * woff, p1->y - p1->dx * woff, 0.5f, 1);
                } else {
                    setVertex(dst++, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
                }
                p0 = p1++;
            }
        } else {
            for (int i = 0; i < path.count; ++i) {
                setVertex(dst++, pts[i].x, pts[i].y, 0.5f, 1);
            }
        }
        path.fillCount = dst - start - path.fillOffset;
        includeBounds(start + path.fillOffset, dst, &firstBound);

        // The fringe strip, closed on its first two vertices. A contour without points has none.
        path.strokeOffset = dst - start;
        // It runs from the fan's edge (full coverage) to the outside. Its inner half would lie
        // over the fan's own inside: never drawn where the contour's inside is filled, but where
        // contours overlap the even-odd rule leaves that inside empty, and the inner half would
        // light a ring within the hole.
        if (antiAlias && path.count > 0) {
            const float lw = woff;
            const float rw = fringe - woff;
            const float lu = 0.5f;
            const float ru = 1.0f;
            const int stripStart = dst;
            const PathFlattenPoint* p0 = &pts[path.count - 1];
            const PathFlattenPoint* p1 = pts;
            for (int i = 0; i < path.count; ++i) {
                if (p1->flags & (PathFlattenPoint::PointBevel | PathFlattenPoint::PointInnerBevel)) {
                    dst = bevelJoins(dst, p0, p1, lw, rw, lu, ru, fringe);
                } else {
                    setVertex(dst++, p1->x + p1->dmx * lw, p1->y + p1->dmy * lw, lu, 1);
                    setVertex(dst++, p1->x - p1->dmx * rw, p1->y - p1->dmy * rw, ru, 1);
                }
                p0 = p1++;
            }
            repeatVertex(dst++, stripStart, lu, 1);
            repeatVertex(dst++, stripStart + 1, ru, 1);
        }
        path.strokeCount = dst - start - path.strokeOffset;
        includeBounds(start + path.strokeOffset, dst, &firstBound);
    }
    if (firstBound) {
        mBounds = Rect();
    }

    // The cover quad, exactly one unit outside the bounds whatever the scale.
    const float left = mBounds.x;
    const float top = mBounds.y;
    const float right = mBounds.x + mBounds.width;
    const float bottom = mBounds.y + mBounds.height;
    setVertex(dst++, left - 1.0f, bottom + 1.0f, 0.5f, 1);
    setVertex(dst++, right + 1.0f, bottom + 1.0f, 0.5f, 1);
    setVertex(dst++, right + 1.0f, top - 1.0f, 0.5f, 1);
    setVertex(dst++, left - 1.0f, bottom + 1.0f, 0.5f, 1);
    setVertex(dst++, right + 1.0f, top - 1.0f, 0.5f, 1);
    setVertex(dst++, left - 1.0f, top - 1.0f, 0.5f, 1);
    return true;
}

}  // namespace Orrin::Core
