/*
 * Grows, intersects and queries an axis-aligned box through its two corners. makeEmpty supplies
 * inverted corners as the neutral start for growing, so a union with such a box changes nothing.
 * No method puts swapped corners back in order: a negative size or a large negative expansion
 * leaves a box that isEmpty reports.
 */
#include "foundation/math/Box3.h"

#include <cfloat>

namespace Orrin::Core {

Box3& Box3::makeEmpty() {
    min.set(FLT_MAX, FLT_MAX, FLT_MAX);
    max.set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    return *this;
}

bool Box3::isEmpty() const {
    if (max.x < min.x || max.y < min.y || max.z < min.z) return true;
    return min.isZero() && max.isZero();
}

Box3& Box3::setFromArray(const float* values, int count) {
    makeEmpty();
    if (values == nullptr) return *this;
    // Leftover floats are ignored: a count of 7 reads two points.
    for (int i = 0; i + 2 < count; i += 3) expandByPoint(Vec3(values[i], values[i + 1], values[i + 2]));
    return *this;
}

Box3& Box3::setFromPoints(const Vec3* points, int count) {
    makeEmpty();
    if (points == nullptr || count <= 0) return *this;
    min = max = points[0];
    for (int i = 1; i < count; ++i) expandByPoint(points[i]);
    return *this;
}

Box3& Box3::setFromCenterAndSize(const Vec3& centre, const Vec3& size) {
    const Vec3 half = size * 0.5f;
    min = centre - half;
    max = centre + half;
    return *this;
}

Box3& Box3::expandByPoint(const Vec3& p) {
    min.getMin(p);
    max.getMax(p);
    return *this;
}

Box3& Box3::expandByVector(const Vec3& v) {
    min -= v;
    max += v;
    return *this;
}

Box3& Box3::expandByScalar(float s) {
    min -= s;
    max += s;
    return *this;
}

bool Box3::containsPoint(const Vec3& p) const {
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
}

bool Box3::containsBox(const Box3& b) const {
    // A box holding makeEmpty's corners passes as contained in a box with finite corners.
    return min.x <= b.min.x && b.max.x <= max.x && min.y <= b.min.y && b.max.y <= max.y && min.z <= b.min.z &&
           b.max.z <= max.z;
}

bool Box3::intersectsBox(const Box3& b) const {
    return !(b.max.x < min.x || b.min.x > max.x || b.max.y < min.y || b.min.y > max.y || b.max.z < min.z ||
             b.min.z > max.z);
}

Vec3 Box3::clampPoint(const Vec3& p) const {
    Vec3 out(p);
    return out.clamp(min, max);
}

// Zero for a point inside or on the box, because clamping leaves it where it is.
float Box3::distanceToPoint(const Vec3& p) const { return (clampPoint(p) - p).length(); }

Box3& Box3::intersects(const Box3& b) {
    min.getMax(b.min);
    max.getMin(b.max);
    // Without overlap the corners cross by the size of the gap; resetting them to the extremes
    // lets later growth start afresh.
    if (isEmpty()) makeEmpty();
    return *this;
}

Box3& Box3::unionBox(const Box3& b) {
    min.getMin(b.min);
    max.getMax(b.max);
    return *this;
}

Box3& Box3::translate(const Vec3& v) {
    min += v;
    max += v;
    return *this;
}

}  // namespace Orrin::Core
