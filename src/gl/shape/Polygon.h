#pragma once
// A ring of points (the last connects back to the first) with what the puppet and rubber effects
// need to turn a layer outline into a mesh boundary: area, point-in-polygon, flattening a Shape
// into the ring, smoothing the ring back into a Shape, offsetting and splitting self-overlapping
// rings. Offsetting and splitting run on a copy of the ring scaled by kPrecisionScale and
// truncated to integers, which every change keeps in step with the float points; their results
// come back in whole units.
//
// Threading: one thread at a time.

#include <vector>

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class PolygonPrivateData;
class Shape;

// Scale of the integer copy of a polygon (hundredths); read at each use.
extern int kPrecisionScale;

class Polygon {
public:
    Polygon();
    explicit Polygon(const std::vector<Vec2>& points);
    Polygon(const Polygon& other);
    Polygon& operator=(const Polygon& other);
    virtual ~Polygon();

    const std::vector<Vec2>& points() const { return mPoints; }
    PolygonPrivateData* privateScaledPoints() const { return mPrivate; }
    void addPoint(const Vec2& p);
    void addPoint(float x, float y);
    void clear();
    int getPointCount() const { return static_cast<int>(mPoints.size()); }

    // Unsigned area, whatever the orientation.
    float getArea() const;
    // Even-odd ray test towards +x; a point on an edge counts as inside when the edge lies to its
    // right at that height.
    bool isPointInside(const Vec2& q) const;
    // A new shape (caller owns it) with one open contour of cubics fitted through the ring.
    Shape* smoothToShape(float error) const;
    // Replaces the ring by the flattened outline of the shape, all contours one after another.
    void flatFromShape(Shape* shape, float precision);
    // Appends one new polygon (caller owns it) per ring of the outline grown by distance (shrunk
    // when negative), with mitred corners.
    void expandPolygon(std::vector<Polygon*>& out, float distance) const;
    // Appends one new polygon (caller owns it) per strictly simple ring of the outline's
    // non-zero union.
    void splitOverlapPolygon(std::vector<Polygon*>& out) const;

    // kPrecisionScale, or 1 when it has been set below 1.
    static int precisionScale();

private:
    std::vector<Vec2> mPoints;
    PolygonPrivateData* mPrivate = nullptr;
};

}  // namespace Orrin::Core
