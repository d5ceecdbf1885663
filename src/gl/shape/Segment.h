#pragma once
// The segment interface of a contour: every straight or curved piece of a Path answers these
// operations, so paths, speed curves and the curve numerics treat all segments alike.
// A segment is parameterised by t from 0 (its first point) to 1 (its last point).
//
// Threading: plain objects used by one thread at a time; the cache fills lazily without locking.

#include <utility>
#include <vector>

#include "foundation/CacheableObject.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Line;

class Segment : public CacheableObject {
public:
    ~Segment() override = default;

    // Recomputes the cached box and length (and a curve's derived data).
    void cache() override = 0;
    // Brings the cache up to date, then returns the bounding box.
    virtual Rect getBbox() = 0;
    // The point at t.
    virtual Vec2 get(float t) = 0;
    // Control point i, 0 to the order (no bounds check).
    virtual Vec2 point(int i) = 0;
    // A new segment of the same kind and shape, owned by the caller.
    virtual Line* duplicate() = 0;
    // Whether p lies on the segment; writes the parameter of p into t when true and t is set.
    virtual bool on(Vec2 p, float* t, float tolerance) = 0;
    // The point of the segment nearest to p; writes its parameter and distance where given.
    virtual Vec2 project(Vec2 p, float* t, float* distance) = 0;
    // The unit normal at t.
    virtual Vec2 normal(float t) = 0;
    // Whether the interiors of the two bounding boxes overlap.
    virtual bool overlaps(Line* other) = 0;
    // Brings the cache up to date, then returns the length.
    virtual float length() = 0;
    // Two new segments, 0..t and t..1, owned by the caller.
    virtual std::pair<Line*, Line*> split(float t) = 0;
    virtual void transform(const Affine& affine) = 0;
    virtual void offset(Vec2 d) = 0;
    virtual void rotate(Vec2 centre, float degrees) = 0;
    virtual void scale(float factor) = 0;
    // For a segment used as the graph of y(x): the parameter at which it reaches x in 0..1,
    // -1 when x lies before its x range and 2 when beyond.
    virtual float getTForX(float x, int precision) = 0;
    // Appends the crossings of this segment with other to out.
    virtual void intersects(Line* other, std::vector<Vec2>* out) = 0;
    virtual bool isBezier() const = 0;
};

}  // namespace Orrin::Core
