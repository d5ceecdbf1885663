#pragma once
// Axis-aligned 3-D box given by its minimum and maximum corners. The empty box has
// min = +FLT_MAX and max = -FLT_MAX, so expanding it by a point yields that point.

#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class Box3 {
public:
    Vec3 min;
    Vec3 max;

    Box3() { makeEmpty(); }
    Box3(const Vec3& min, const Vec3& max) : min(min), max(max) {}

    void set(const Vec3& newMin, const Vec3& newMax) {
        min = newMin;
        max = newMax;
    }
    bool operator==(const Box3& b) const { return min == b.min && max == b.max; }
    bool operator!=(const Box3& b) const { return !(*this == b); }
    Box3& makeEmpty();
    // max < min on any axis, or both corners exactly at the origin.
    bool isEmpty() const;
    // count floats, three per point; a count below 3 gives the empty box.
    Box3& setFromArray(const float* values, int count);
    Box3& setFromPoints(const Vec3* points, int count);
    Box3& setFromCenterAndSize(const Vec3& centre, const Vec3& size);
    Box3& expandByPoint(const Vec3& p);
    Box3& expandByVector(const Vec3& v);
    Box3& expandByScalar(float s);
    Vec3 getCenter() const { return (min + max) * 0.5f; }
    Vec3 getSize() const { return max - min; }
    bool containsPoint(const Vec3& p) const;
    bool containsBox(const Box3& b) const;
    // Boxes sharing a face intersect.
    bool intersectsBox(const Box3& b) const;
    // Position of p within the box per axis (0 at min, 1 at max); no check for a zero extent.
    Vec3 getParameter(const Vec3& p) const { return (p - min) / (max - min); }
    Vec3 clampPoint(const Vec3& p) const;
    float distanceToPoint(const Vec3& p) const;
    // In place: the overlap of both boxes, or the empty box when they do not overlap.
    Box3& intersects(const Box3& b);
    Box3& unionBox(const Box3& b);
    Box3& translate(const Vec3& v);
};

}  // namespace Orrin::Core
