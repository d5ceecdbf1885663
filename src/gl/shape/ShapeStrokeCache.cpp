/*
 * Builds a shape's stroke as one triangle strip per contour, all inside a single block of the
 * shape's vertex buffer. cacheShape settles the widths, flattens the content, runs calculateJoins,
 * reserves room for the largest possible result and then walks each contour: start cap, joins, end
 * cap, or a repeated first pair when the contour is closed. The cap and join functions pass along
 * a running index, taking dst and returning the next free one, so they must be called in strip
 * order. Each contour's offset and vertex count are stored in its PathCache.
 */
#include "gl/shape/ShapeStrokeCache.h"

#include <cmath>

#include "foundation/math/Vec2.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/ShapeVertexBuffer.h"

namespace Orrin::Core {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.2831855f;

// clamp(x, 2, ncap) as the joins use it, with a non-number taken as 2.
int clampDivs(float x, int ncap) {
    // Two is the floor because roundJoinS divides by n - 1 when it spreads its spokes.
    if (!(x >= 2.0f)) {
        return 2;
    }
    // The bound is tested before the cast, since converting a float too large for int is
    // undefined.
    return x < static_cast<float>(ncap) ? static_cast<int>(x) : ncap;
}

}  // namespace

ShapeStrokeCache::ShapeStrokeCache(DrawableShape* drawable) : ShapeCache(drawable) {}

// Takes the angle whose chord stays within tol of the arc and counts how many fit into arc. With r
// = 10, tol = 0.25 and arc = pi, da is about 0.443 and pi / da about 7.1, so the result is 8.
int ShapeStrokeCache::hvCurveDivsS(float r, float arc, float tol) {
    const float da = std::acos(r / (r + tol)) * 2.0f;
    const float divs = std::ceil(arc / da);
    // The round caps divide by ncap - 1, so a result below 2 would break them. r and tol both zero
    // give 0 / 0 and end here.
    if (!(divs >= 2.0f)) {
        return 2;  // also a non-number
    }
    // When tol is tiny against r, the quotient rounds to 1, da becomes 0 and divs infinite; the
    // comparison catches that before the cast.
    return divs < static_cast<float>(kMaxCurveDivs) ? static_cast<int>(divs) : kMaxCurveDivs;
}

// Writes the faded pair first, aa behind the end with v = 0, then the solid pair with v = 1, from
// which the strip runs on into the body. The left side, (dy, -dx), carries u = 0 and the right
// side u = 1.
int ShapeStrokeCache::buttCapStartS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d,
                                    float aa) {
    const float px = p->x - dx * d;
    const float py = p->y - dy * d;
    const float dlx = dy;
    const float dly = -dx;
    setVertex(dst++, px + dlx * w - dx * aa, py + dly * w - dy * aa, 0, 0);
    setVertex(dst++, px - dlx * w - dx * aa, py - dly * w - dy * aa, 1, 0);
    setVertex(dst++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(dst++, px - dlx * w, py - dly * w, 1, 1);
    return dst;
}

// Mirrors buttCapStartS: the solid pair closes the body, then the pair aa further on fades out.
int ShapeStrokeCache::buttCapEndS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d, float aa) {
    const float px = p->x + dx * d;
    const float py = p->y + dy * d;
    const float dlx = dy;
    const float dly = -dx;
    setVertex(dst++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(dst++, px - dlx * w, py - dly * w, 1, 1);
    setVertex(dst++, px + dlx * w + dx * aa, py + dly * w + dy * aa, 0, 0);
    setVertex(dst++, px - dlx * w + dx * aa, py - dly * w + dy * aa, 1, 0);
    return dst;
}

// Writes 8 vertices as a fan around (cx, cy), returning to that hub between rim points so that one
// strip can turn around it. The rim has u = 0 and the hub s, so the fade follows all three outer
// sides instead of only the two long ones. cacheShape passes d = aa = w, which puts the hub on p,
// the far corners w behind it and s at 0.5.
int ShapeStrokeCache::squareCapStartS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d,
                                      float aa) {
    const float cx = p->x + dx * (d - aa);
    const float cy = p->y + dy * (d - aa);
    const float dlx = dy;
    const float dly = -dx;
    const float s = w > 0.0f ? (d / w) * 0.5f : 0.5f;
    setVertex(dst++, cx - dlx * w, cy - dly * w, 0, 1);
    setVertex(dst++, cx, cy, s, 1);
    setVertex(dst++, p->x - dlx * w - dx * aa, p->y - dly * w - dy * aa, 0, 1);
    setVertex(dst++, cx, cy, s, 1);
    setVertex(dst++, p->x + dlx * w - dx * aa, p->y + dly * w - dy * aa, 0, 1);
    setVertex(dst++, cx, cy, s, 1);
    setVertex(dst++, cx + dlx * w, cy + dly * w, 0, 1);
    // The rim ended on the left side; this right-hand vertex with u = 1 completes the pair that
    // the body continues from.
    setVertex(dst++, cx - dlx * w, cy - dly * w, 1, 1);
    return dst;
}

// Writes 10 vertices, two more than the start cap: the body's closing pair comes first, and the
// right side is then repeated with u = 0 because it becomes part of the fan's rim.
int ShapeStrokeCache::squareCapEndS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d,
                                    float aa) {
    const float cx = p->x - dx * (d - aa);
    const float cy = p->y - dy * (d - aa);
    const float dlx = dy;
    const float dly = -dx;
    const float s = w > 0.0f ? (d / w) * 0.5f : 0.5f;
    setVertex(dst++, cx + dlx * w, cy + dly * w, 0, 1);
    setVertex(dst++, cx - dlx * w, cy - dly * w, 1, 1);
    setVertex(dst++, cx, cy, s, 1);
    setVertex(dst++, cx - dlx * w, cy - dly * w, 0, 1);
    setVertex(dst++, cx, cy, s, 1);
    setVertex(dst++, p->x - dlx * w + dx * aa, p->y - dly * w + dy * aa, 0, 1);
    setVertex(dst++, cx, cy, s, 1);
    setVertex(dst++, p->x + dlx * w + dx * aa, p->y + dly * w + dy * aa, 0, 1);
    setVertex(dst++, cx, cy, s, 1);
    setVertex(dst++, cx + dlx * w, cy + dly * w, 0, 1);
    return dst;
}

// Sweeps a half circle from the right side through the point w behind p to the left side,
// alternating rim and centre. It writes 2 * ncap + 2 vertices and needs ncap of at least 2.
int ShapeStrokeCache::roundCapStartS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, int ncap,
                                     float /*aa*/) {
    const float px = p->x;
    const float py = p->y;
    const float dlx = dy;
    const float dly = -dx;
    for (int i = 0; i < ncap; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(ncap - 1) * kPi;
        const float ax = std::cos(a) * w;
        const float ay = std::sin(a) * w;
        setVertex(dst++, px - dlx * ax - dx * ay, py - dly * ax - dy * ay, 0, 1);
        setVertex(dst++, px, py, 0.5f, 1);
    }
    setVertex(dst++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(dst++, px - dlx * w, py - dly * w, 1, 1);
    return dst;
}

// Closes the body first, then sweeps from right to left ahead of p, with the centre before each
// rim point. It takes 2 * ncap + 2 vertices, like the start cap.
int ShapeStrokeCache::roundCapEndS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, int ncap,
                                   float /*aa*/) {
    const float px = p->x;
    const float py = p->y;
    const float dlx = dy;
    const float dly = -dx;
    setVertex(dst++, px + dlx * w, py + dly * w, 0, 1);
    setVertex(dst++, px - dlx * w, py - dly * w, 1, 1);
    for (int i = 0; i < ncap; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(ncap - 1) * kPi;
        const float ax = std::cos(a) * w;
        const float ay = std::sin(a) * w;
        setVertex(dst++, px, py, 0.5f, 1);
        setVertex(dst++, px - dlx * ax + dx * ay, py - dly * ax + dy * ay, 0, 1);
    }
    return dst;
}

// Writes a leading pair on the incoming segment's normal, a fan around p1 on the outer side, and a
// trailing pair on the outgoing normal. The inner side uses the points supplied by joinFrame.
int ShapeStrokeCache::roundJoinS(int dst, const PathFlattenPoint* p0, const PathFlattenPoint* p1, float lw, float rw,
                                 float lu, float ru, int ncap, float /*fringe*/) {
    const JoinFrame f = joinFrame(p0, p1, lw, rw);
    if (f.left) {
        const float a0 = std::atan2(-f.dly0, -f.dlx0);
        float a1 = std::atan2(-f.dly1, -f.dlx1);
        // Keeps the sweep running downwards. From -170 to 170 degrees, a1 becomes -190, giving a
        // 20 degree arc rather than 340.
        if (a1 > a0) {
            a1 -= kTwoPi;
        }
        setVertex(dst++, f.x0, f.y0, lu, 1);
        setVertex(dst++, f.px - f.dlx0 * rw, f.py - f.dly0 * rw, ru, 1);
        // Spokes are shared out by the part of a half circle that is swept: 60 degrees with ncap =
        // 8 gives 2.67, so 3 spokes at u = 0, 0.5 and 1.
        const int n = clampDivs(std::ceil((a0 - a1) / kPi * static_cast<float>(ncap)), ncap);
        for (int i = 0; i < n; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(n - 1);
            const float a = a0 + u * (a1 - a0);
            setVertex(dst++, f.px, f.py, 0.5f, 1);
            setVertex(dst++, f.px + std::cos(a) * rw, f.py + std::sin(a) * rw, ru, 1);
        }
        setVertex(dst++, f.x1, f.y1, lu, 1);
        setVertex(dst++, f.px - f.dlx1 * rw, f.py - f.dly1 * rw, ru, 1);
    } else {
        const float a0 = std::atan2(f.dly0, f.dlx0);
        float a1 = std::atan2(f.dly1, f.dlx1);
        // Here the sweep runs upwards: from 170 to -170 degrees, a1 becomes 190. With ncap = 8
        // those 20 degrees round up to 1 spoke, which clampDivs raises to 2.
        if (a1 < a0) {
            a1 += kTwoPi;
        }
        setVertex(dst++, f.px + f.dlx0 * lw, f.py + f.dly0 * lw, lu, 1);
        setVertex(dst++, f.x0, f.y0, ru, 1);
        const int n = clampDivs(std::ceil((a1 - a0) / kPi * static_cast<float>(ncap)), ncap);
        for (int i = 0; i < n; ++i) {
            const float u = static_cast<float>(i) / static_cast<float>(n - 1);
            const float a = a0 + u * (a1 - a0);
            setVertex(dst++, f.px + std::cos(a) * lw, f.py + std::sin(a) * lw, lu, 1);
            setVertex(dst++, f.px, f.py, 0.5f, 1);
        }
        setVertex(dst++, f.px + f.dlx1 * lw, f.py + f.dly1 * lw, lu, 1);
        setVertex(dst++, f.x1, f.y1, ru, 1);
    }
    return dst;
}

// Returns true only after a rebuild. The cached widths are updated even when it returns false.
bool ShapeStrokeCache::cacheShape(bool force) {
    float strokeWidth = mDrawable != nullptr ? mDrawable->getStrokeWidth() : 0.0f;
    if (!(strokeWidth >= 0.0f)) {
        strokeWidth = 0.0f;  // negative or not a number
    } else if (strokeWidth > kMaxStrokeWidth) {
        strokeWidth = kMaxStrokeWidth;
    }
    const float inverseScale = mDrawable != nullptr ? mDrawable->getInverseScale() : 1.0f;
    const float fringe = mInitFringeWidth * inverseScale;
    mCachedFringeWidth = fringe;
    // A stroke thinner than the fringe is widened to it.
    mCachedStrokeWidth = strokeWidth < fringe ? fringe : strokeWidth;

    if (!takeContentShape("stroke")) {
        return false;
    }
    if (!force && vertexBuffer()->getVertexCount() > 0) {
        return false;
    }
    flattenContent();

    const bool antiAlias = mDrawable->isAntiAlias();
    // With anti-aliasing the half width grows by half the fringe, so that the fade straddles the
    // true edge: a stroke of 4 with a fringe of 1 gives 2.5.
    const float w =
        antiAlias
            ? static_cast<float>(static_cast<double>(mCachedStrokeWidth) * 0.5 + static_cast<double>(fringe) * 0.5)
            : mCachedStrokeWidth * 0.5f;
    // The tolerance scales with inverseScale, so an enlarged drawable gets finer curves.
    const int ncap = hvCurveDivsS(w, kPi, 0.25f * inverseScale);
    const DrawableShapeJoinStyle join = mDrawable->getJoinStyle();
    const DrawableShapeCapStyle cap = mDrawable->getCapStyle();
    calculateJoins(mPaths, mPoints, w, join, mDrawable->getMiterLimit());

    std::vector<PathCache>& paths = *mPaths;
    int blockSize = 0;
    for (const PathCache& path : paths) {
        // The ends of an open contour get caps, never joins, so their bevels take no room.
        int nbevel = path.nbevel;
        if (!path.closed && path.count > 0) {
            const int joinFlags = PathFlattenPoint::PointBevel | PathFlattenPoint::PointInnerBevel;
            nbevel -= ((*mPoints)[static_cast<size_t>(path.first)].flags & joinFlags) ? 1 : 0;
            if (path.count > 1) {
                nbevel -= ((*mPoints)[static_cast<size_t>(path.first + path.count - 1)].flags & joinFlags) ? 1 : 0;
            }
        }
        // Each point takes a pair and the final 1 covers the closing pair. A round join needs at
        // most 2 * ncap + 4 vertices, which the extra ncap + 2 pairs cover.
        if (join == DrawableShapeJoinRound) {
            blockSize += (path.count + nbevel * (ncap + 2) + 1) * 2;
        } else {
            blockSize += (path.count + nbevel * 5 + 1) * 2;
        }
        if (!path.closed) {
            // 18 is the square caps' 8 + 10 and also holds the butt caps' 4 + 4; round caps take 2
            // * ncap + 2 at each end.
            blockSize += cap == DrawableShapeCapRound ? ncap * 4 + 4 : 18;
        }
    }
    const int start = allocBlock(blockSize);
    int dst = start;
    bool firstBound = true;
    for (PathCache& path : paths) {
        PathFlattenPoint* pts = contourPoints(path);
        // Kept relative to the block, so it stays valid when the block moves within the vertex
        // buffer.
        path.strokeOffset = dst - start;
        const bool closed = path.closed != 0;
        // A closed contour needs a point and an open one two ends; anything less draws nothing.
        if (path.count < (closed ? 1 : 2)) {
            path.strokeCount = 0;
            continue;
        }
        const PathFlattenPoint* p0 = nullptr;
        const PathFlattenPoint* p1 = nullptr;
        int s = 0;
        int e = 0;
        if (closed) {
            // Starting with the last point as p0 makes the first join the one at point 0, entered
            // from the closing segment.
            p0 = &pts[path.count - 1];
            p1 = &pts[0];
            s = 0;
            e = path.count;
        } else {
            p0 = &pts[0];
            p1 = &pts[1];
            // Only inner points get joins: a contour of 4 points handles 1 and 2, and one of 2
            // points skips the loop.
            s = 1;
            e = path.count - 1;
            float dx = p1->x - p0->x;
            float dy = p1->y - p0->y;
            Vec2::normalize(&dx, &dy);
            if (cap == DrawableShapeCapButt) {
                dst = buttCapStartS(dst, p0, dx, dy, w, 0.0f, fringe);
            } else if (cap == DrawableShapeCapSquare) {
                dst = squareCapStartS(dst, p0, dx, dy, w, w, w);
            } else {
                dst = roundCapStartS(dst, p0, dx, dy, w, ncap, fringe);
            }
        }

        for (int j = s; j < e; ++j) {
            if (p1->flags & (PathFlattenPoint::PointBevel | PathFlattenPoint::PointInnerBevel)) {
                if (join == DrawableShapeJoinRound) {
                    dst = roundJoinS(dst, p0, p1, w, w, 0, 1, ncap, fringe);
                } else {
                    dst = bevelJoins(dst, p0, p1, w, w, 0, 1, fringe);
                }
            } else {
                // An unflagged point needs just one pair, pushed out along its (dmx, dmy) vector.
                setVertex(dst++, p1->x + p1->dmx * w, p1->y + p1->dmy * w, 0, 1);
                setVertex(dst++, p1->x - p1->dmx * w, p1->y - p1->dmy * w, 1, 1);
            }
            p0 = p1++;
        }

        if (closed) {
            // The strip began at point 0, so without its first pair again the segment from the
            // last point back to it would be missing.
            const int stripStart = start + path.strokeOffset;
            repeatVertex(dst++, stripStart, 0, 1);
            repeatVertex(dst++, stripStart + 1, 1, 1);
        } else {
            const PathFlattenPoint* last = &pts[path.count - 1];
            const PathFlattenPoint* before = &pts[path.count - 2];
            float dx = last->x - before->x;
            float dy = last->y - before->y;
            Vec2::normalize(&dx, &dy);
            if (cap == DrawableShapeCapButt) {
                dst = buttCapEndS(dst, last, dx, dy, w, 0.0f, fringe);
            } else if (cap == DrawableShapeCapSquare) {
                dst = squareCapEndS(dst, last, dx, dy, w, w, w);
            } else {
                dst = roundCapEndS(dst, last, dx, dy, w, ncap, fringe);
            }
        }
        // Counts what was really written; the block may be larger, and its unused tail stays
        // outside every contour's range.
        path.strokeCount = dst - start - path.strokeOffset;
        includeBounds(start + path.strokeOffset, dst, &firstBound);
    }
    // The flag is still set when no contour supplied bounds, so those of an earlier tessellation
    // must not remain.
    if (firstBound) {
        mBounds = Rect();
    }
    return true;
}

}  // namespace Orrin::Core
