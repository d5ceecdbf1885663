/*
 * Two passes build the polylines. The first opens a record for each contour that has segments and
 * feeds it through addPoint(), directly for straight segments and by recursive halving for curves.
 * The second compares the ends of each record, drops a repeated end point and turns the points
 * round where their signed area disagrees with the wanted winding. Records refer to one shared
 * point list by index, so points can only be appended to the newest record.
 */
#include "gl/shape/FlattenShape.h"

#include <algorithm>
#include <cmath>

#include "gl/shape/Line.h"
#include "gl/shape/Path.h"
#include "gl/shape/Shape.h"

namespace Orrin::Core {

namespace {

constexpr float kCoincide = 1e-6f;

// Twice the signed area of the triangle a, b, c, positive when it turns counter-clockwise on a
// y-down screen.
float triarea2(const PathFlattenPoint& a, const PathFlattenPoint& b, const PathFlattenPoint& c) {
    return (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
}

}  // namespace

void FlattenShape::clear() {
    mPoints.clear();
    mPaths.clear();
}

void FlattenShape::addPath() { mPaths.emplace_back(static_cast<int>(mPoints.size())); }

// Needs an open record: addPath() must come first, because mPaths.back() is undefined on an empty
// list.
void FlattenShape::addPoint(Vec2 p, int flags) {
    PathCache& path = mPaths.back();
    // The count test keeps a contour's first point from merging into the last point of the contour
    // before it, its neighbour in the shared list.
    if (path.count > 0 && !mPoints.empty()) {
        PathFlattenPoint& last = mPoints.back();
        if (Vec2::equalWithTolerance(last.x, last.y, p.x, p.y, kCoincide)) {
            // The surviving point takes the flags of both, so a corner that lands on a smooth
            // point stays a corner.
            last.flags |= flags;
            return;
        }
    }
    mPoints.emplace_back(p.x, p.y, flags);
    ++path.count;
}

void FlattenShape::flatten(Shape* shape, float tolerance) {
    if (shape == nullptr) return;
    const float threshold = mPrecision * tolerance;
    for (Path* contour : shape->getPaths()) {
        const std::vector<Line*> segments = contour->getSegments();
        if (segments.empty()) continue;
        addPath();
        // Only the first start point is added; after it each segment adds its end, which serves as
        // the start of the next.
        addPoint(segments.front()->startPoint(), PathFlattenPoint::PointCorner);
        for (Line* segment : segments) {
            switch (segment->getOrder()) {
                case 1:
                    addPoint(segment->lastPoint(), PathFlattenPoint::PointCorner);
                    break;
                case 2:
                    tesselateBezier(segment->point(0), segment->point(1), segment->point(2), 0,
                                    PathFlattenPoint::PointCorner, threshold);
                    break;
                default:
                    tesselateBezier(segment->point(0), segment->point(1), segment->point(2), segment->point(3), 0,
                                    PathFlattenPoint::PointCorner, threshold);
                    break;
            }
        }
        PathCache& record = mPaths.back();
        record.winding = contour->getDirection();
        if (contour->isClosed()) record.closed = 1;
    }

    for (PathCache& record : mPaths) {
        // A record whose points all merged into one has no end to compare with its start.
        if (record.count < 2) continue;
        const PathFlattenPoint& firstPoint = mPoints[record.first];
        const PathFlattenPoint& lastPoint = mPoints[record.first + record.count - 1];
        if (Vec2::equalWithTolerance(firstPoint.x, firstPoint.y, lastPoint.x, lastPoint.y, kCoincide)) {
            // The dropped point stays in mPoints, just outside the record's range. No flag is
            // lost, as the first point was added as a corner.
            --record.count;
            record.closed = 1;
        }
        if (record.count > 2) {
            const float area = polyArea(record.first, record.count);
            if ((record.winding == Path2DirectionSolid && area < 0.0f) ||
                (record.winding == Path2DirectionHole && area > 0.0f)) {
                polyReverse(record.first, record.count);
            }
        }
    }
}

void FlattenShape::tesselateBezier(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, int level, int type, float threshold) {
    if (level > kMaxLevel) return;
    const float dx = p4.x - p1.x;
    const float dy = p4.y - p1.y;
    const float d2 = std::fabs((p2.x - p4.x) * dy - (p2.y - p4.y) * dx);
    const float d3 = std::fabs((p3.x - p4.x) * dy - (p3.y - p4.y) * dx);
    // d2 and d3 are the control points' distances from the chord times the chord's length, so the
    // test compares the squared sum of distances with threshold without a division. A zero-length
    // chord fails the strict comparison, so a loop back to its start is still halved.
    if ((d2 + d3) * (d2 + d3) < threshold * (dx * dx + dy * dy)) {
        addPoint(p4, type);
        return;
    }
    const Vec2 p12 = (p1 + p2) * 0.5f;
    const Vec2 p23 = (p2 + p3) * 0.5f;
    const Vec2 p34 = (p3 + p4) * 0.5f;
    const Vec2 p123 = (p12 + p23) * 0.5f;
    const Vec2 p234 = (p23 + p34) * 0.5f;
    const Vec2 p1234 = (p123 + p234) * 0.5f;
    // The first half must run first because points are appended in curve order. It gets flags 0,
    // so inner joints stay smooth and only the curve's end carries type.
    tesselateBezier(p1, p12, p123, p1234, level + 1, 0, threshold);
    tesselateBezier(p1234, p234, p34, p4, level + 1, type, threshold);
}

void FlattenShape::tesselateBezier(Vec2 p0, Vec2 p1, Vec2 p2, int level, int type, float threshold) {
    if (level > kMaxLevel) return;
    const float dx = p2.x - p0.x;
    const float dy = p2.y - p0.y;
    const float d = std::fabs((p1.x - p2.x) * dy - (p1.y - p2.y) * dx);
    // With points (0,0), (5,1), (10,0) and threshold 0.25, d is 10 and 100 < 25 fails, so the
    // curve is halved; the first half gives about 1.56 < 6.31 and is flat.
    if (d * d < threshold * (dx * dx + dy * dy)) {
        addPoint(p2, type);
        return;
    }
    const Vec2 p01 = (p0 + p1) * 0.5f;
    const Vec2 p12 = (p1 + p2) * 0.5f;
    const Vec2 p012 = (p01 + p12) * 0.5f;
    tesselateBezier(p0, p01, p012, level + 1, 0, threshold);
    tesselateBezier(p012, p12, p2, level + 1, type, threshold);
}

float FlattenShape::polyArea(int first, int count) const {
    float area = 0.0f;
    if (first < 0 || count < 3 || static_cast<size_t>(first) + static_cast<size_t>(count) > mPoints.size()) {
        return area;
    }
    const PathFlattenPoint& a = mPoints[first];
    // The square (0,0), (1,0), (1,1), (0,1) adds -1 twice and yields -1: clockwise on a y-down
    // screen is negative.
    for (int i = 2; i < count; ++i) {
        area += triarea2(a, mPoints[first + i - 1], mPoints[first + i]);
    }
    return area * 0.5f;
}

void FlattenShape::polyReverse(int first, int count) {
    if (first < 0 || count < 2 || static_cast<size_t>(first) + static_cast<size_t>(count) > mPoints.size()) {
        return;
    }
    std::reverse(mPoints.begin() + first, mPoints.begin() + first + count);
}

}  // namespace Orrin::Core
