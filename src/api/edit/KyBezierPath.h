#pragma once
// A host-side outline of straight and cubic or quadratic curve segments, the form in which the
// edit API hands paths to and from the host (shape outlines, keyframe and speed curves). It only
// records its elements in order; nothing is drawn or flattened here.
//
// Threading: a plain value; any thread.

#include <cstdint>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>

// One element. Points used: move and line: points[0] the point; quadratic: points[0] the control
// point, points[1] the end; cubic: points[0], points[1] the control points, points[2] the end;
// close: none.
struct KY_API KyBezierElement {
    enum Type : int32_t { MoveTo = 0, LineTo = 1, QuadCurveTo = 2, CurveTo = 3, Close = 4 };
    Type type = MoveTo;
    KyPoint points[3];
};

class KY_API KyBezierPath {
public:
    // Starts a new sub-path at the point.
    void moveToPoint(KyPoint point);
    void addLineToPoint(KyPoint point);
    void addQuadCurveToPoint(KyPoint end, KyPoint control);
    void addCurveToPoint(KyPoint end, KyPoint control1, KyPoint control2);
    // Closes the current sub-path with a straight segment back to its start.
    void closePath();
    void removeAllPoints() { mElements.clear(); }

    bool isEmpty() const { return mElements.empty(); }
    const std::vector<KyBezierElement>& elements() const { return mElements; }

private:
    std::vector<KyBezierElement> mElements;
};
