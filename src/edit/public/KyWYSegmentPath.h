#pragma once
// One open or closed path of the edit API: points joined by straight lines or cubic curves. Each
// point carries an in tangent (the second control point of the curve arriving at it) and an out
// tangent (the first control point of the curve leaving it), both relative to the point; a zero
// tangent means no control point, so a segment is straight unless one of its two tangents is
// non-zero. Arithmetic is single precision.
//
// Threading: a plain value; no synchronisation.

#include <cstddef>
#include <vector>

#include "edit/public/KyWYValueTypes.h"

namespace KyEdit {

class KyWYSegmentPath {
public:
    // A tangent component beyond this magnitude makes its segment a curve.
    static constexpr float kTangentTolerance = 1e-6f;
    // 2/3 in single precision: the quadratic-to-cubic control factor.
    static constexpr float kQuadraticFactor = 0.6666667f;

    KyWYSegmentPath() = default;

    bool empty() const { return mPoints.empty(); }
    // No points, open.
    void clear();
    // Discards the previous points and starts an open path at (x, y).
    void moveTo(float x, float y);
    // The calls below are ignored on an empty path.
    void lineTo(float x, float y);
    // The quadratic from the last point through control (cx, cy), stored as its cubic.
    void bezierTo(float cx, float cy, float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void closePath(bool closed) { mClosed = closed; }

    bool isClosed() const { return mClosed; }
    size_t size() const { return mPoints.size(); }
    const std::vector<KyWYVec2>& points() const { return mPoints; }
    const std::vector<KyWYVec2>& inTangents() const { return mInTangents; }
    const std::vector<KyWYVec2>& outTangents() const { return mOutTangents; }

    // Whether the segment from point i to point i + 1 is curved; false past the last segment.
    bool isBezierCurve(size_t i) const;
    // The absolute control points of segment i; (0, 0) past the last segment.
    KyWYVec2 controlPoint1(size_t i) const;
    KyWYVec2 controlPoint2(size_t i) const;

    // Points and non-zero tangents follow the transform; zero tangents stay zero.
    void applyTransform(const KyWYAffine& m);
    void scale(float scaleX, float scaleY);
    void translate(float tx, float ty);
    // About the origin, in degrees.
    void rotate(float degrees);

private:
    void append(KyWYVec2 point, KyWYVec2 inTangent);

    std::vector<KyWYVec2> mPoints;
    std::vector<KyWYVec2> mInTangents;
    std::vector<KyWYVec2> mOutTangents;
    bool mClosed = false;
};

}  // namespace KyEdit
