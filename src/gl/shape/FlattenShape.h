#pragma once
// Turns the contours of a Shape into polylines: one point list for the whole shape and one record
// per contour telling where its points lie, whether it is closed and which winding it must have.
// Curved segments are halved recursively (at most 11 levels) until each piece is flat within
// precision * tolerance. A closed contour never repeats its first point at its end, solid
// contours run with a positive signed area and holes with a negative one.
//
// Threading: GL thread, like the drawable that owns it; no lock.

#include <vector>

#include "foundation/math/Vec2.h"
#include "gl/shape/PathCache.h"
#include "gl/shape/PathFlattenPoint.h"

namespace Orrin::Core {

class Shape;

class FlattenShape {
public:
    FlattenShape() = default;
    virtual ~FlattenShape() = default;

    void setFlattenPercision(float precision) { mPrecision = precision; }
    float getFlattenPercision() const { return mPrecision; }
    // Appends the shape's flattened contours to the lists; callers clear() first.
    void flatten(Shape* shape, float tolerance);
    std::vector<PathFlattenPoint>& getPoints() { return mPoints; }
    std::vector<PathCache>& getPaths() { return mPaths; }
    // Empties both lists (keeping their storage); the precision stays.
    void clear();

    // Half the sum of the fan triangles of points first..first + count - 1; positive for a
    // contour that turns counter-clockwise in a y-down space.
    float polyArea(int first, int count) const;
    // Reverses the order of points first..first + count - 1 in place.
    void polyReverse(int first, int count);

    static constexpr int kMaxLevel = 10;

private:
    void addPath();
    void addPoint(Vec2 p, int flags);
    void tesselateBezier(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, int level, int type, float threshold);
    void tesselateBezier(Vec2 p0, Vec2 p1, Vec2 p2, int level, int type, float threshold);

    float mPrecision = 0.25f;
    std::vector<PathFlattenPoint> mPoints;
    std::vector<PathCache> mPaths;
};

}  // namespace Orrin::Core
