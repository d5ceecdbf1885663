#pragma once
// One contour of a shape: an ordered chain of straight and curved segments with a first point,
// a current point, a closed flag and a winding direction. It caches its bounds, its length and
// each segment's share of that length; changes mark it dirty and the measuring queries bring
// the cache up to date first.
//
// Threading: one thread at a time, the thread that owns its shape.

#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/CacheableObject.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Line;

// Winding of a contour: a solid contour or a hole.
enum Path2Direction : int {
    Path2DirectionSolid = 1,
    Path2DirectionHole = 2,
};

class Path : public CacheableObject {
public:
    Path();
    // Duplicates every segment and copies the points, the closed flag and the direction; the
    // copy's measures are empty and it is dirty.
    Path(const Path& other);
    Path& operator=(const Path& other);
    ~Path() override;

    // Sets the first and current point; does nothing once a segment exists.
    void moveTo(Vec2 p);
    void lineTo(Vec2 p);
    void bezierTo(Vec2 c1, Vec2 c2, Vec2 p);
    // Appends the quadratic from the current point through q to p as its equivalent cubic.
    void quadTo(Vec2 q, Vec2 p);
    void closePath();
    bool isClosed() const { return mClosed; }
    Vec2 getFirstPoint() const { return mFirstPoint; }
    Vec2 getLastPoint() const { return mCurrentPoint; }
    Path2Direction getDirection() const { return mDirection; }
    void setDirection(Path2Direction direction) { mDirection = direction; }
    // Sets the direction from the contour's own winding (2 for a sum of edge terms <= 0).
    void setDirection();
    // A copy of the segment list; the segments stay owned by the contour.
    std::vector<Line*> getSegments() const { return mSegments; }
    size_t getNumOfSegments() const { return mSegments.size(); }

    void cache() override;
    float getLength();
    Rect getBbox();
    // The point at a fraction of the length (clamped to 0..1), in the parameter of the segment
    // it falls in; a contour without segments answers its first point.
    Vec2 getPointAt(float fraction);
    // For a contour used as a curve y(x): the y of the first segment that covers x.
    bool getYForX(float x, float* y, int precision);
    // Appends what every segment of this contour finds against every segment of other.
    void intersects(Path* other, std::vector<Vec2>* points);

    void transform(const Affine& affine);
    void offset(Vec2 d);
    void rotate(Vec2 centre, float degrees);
    void scale(float factor);
    // Runs the contour the other way: the segment order and each segment's points are reversed
    // and the first and current points change places.
    void reversePath();
    void markPathDirty();
    // Marks segment index (when it exists) and the contour dirty.
    void markPathSegmentDirty(unsigned long index);

    // A deep copy with every field, measures and dirty flag included (caller owns it).
    Path* duplicate() const;
    // Two new contours cut at a fraction of the length (caller owns both).
    std::pair<Path*, Path*> split(float fraction);
    // A new contour holding the part between two length fractions, 0 <= start <= end <= 1.
    Path* split(float start, float end);

    static Path* line(Vec2 a, Vec2 b);
    static Path* bezier(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p1);
    // Closed rectangle of four segments, the last returning to the start.
    static Path* rect(Rect r);
    // Closed regular polygon of count (clamped to 3..100) vertices, the first straight above
    // the centre; no closing segment.
    static Path* segmentCircle(Vec2 centre, float radius, int count);
    // Open polyline through the points (an empty list gives an empty contour).
    static Path* lineStrip(const std::vector<Vec2>& points);
    // A contour of cubics fitted through the points within sqrt(error) (ContourSmoother), or
    // null for an empty list.
    static Path* smoothLineStrip(const std::vector<Vec2>& points, bool closed, float error);

private:
    void append(Line* segment);
    void copyGeometryFrom(const Path& other);
    void deleteSegments();
    // The segment a length fraction falls in and the parameter within it; a fraction past every
    // share (rounding, or a contour of zero length) falls at the end of the last segment.
    void locate(float fraction, size_t* index, float* t) const;

    std::vector<float> mSegmentShares;
    bool mClosed = false;
    std::vector<Line*> mSegments;
    Vec2 mCurrentPoint;
    Path2Direction mDirection = Path2DirectionSolid;
    Vec2 mFirstPoint;
    std::vector<float> mSegmentLengths;
    float mTotalLength = 0.0f;
    Rect mBbox;
};

}  // namespace Orrin::Core
