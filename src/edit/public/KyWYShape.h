#pragma once
// The edit API's vector shape (media-track masks): sub-paths built with pen calls (move, line,
// curve, close) and a few figures. Lines and curves extend the current sub-path, the one started
// by the latest moveTo (or, after copying, the last one). A deep-copied value. Single precision.
//
// Threading: a plain value; no synchronisation.

#include <memory>
#include <vector>

#include "edit/public/KyWYSegmentPath.h"
#include "edit/public/KyWYValueTypes.h"

namespace KyEdit {

struct KyShapeInternalData;

class KyWYShape {
public:
    KyWYShape();
    KyWYShape(const KyWYShape& other);
    KyWYShape& operator=(const KyWYShape& other);
    ~KyWYShape();

    void clear();
    // Starts a new current sub-path.
    void moveTo(float x, float y);
    // Ignored without a current sub-path or when it is empty.
    void lineTo(float x, float y);
    void bezierTo(float cx, float cy, float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // Closes the current sub-path when it has more than one point.
    void closePath();

    // Each figure starts a new sub-path and closes it (the engine's figures: a rectangle from
    // (x, y) down to (x, y + height) first; corner control points 0.44771522 radii from the
    // corner; ellipse control points 0.5522848 radii from the ends of each quarter, starting at
    // (cx - rx, cy)).
    void rect(float x, float y, float width, float height);
    // Radii below 0.1 draw the plain rectangle; radii are cut to half the width and height and
    // negative sizes mirror the corners.
    void roundRect(float x, float y, float width, float height, float radius);
    void ellipse(float cx, float cy, float rx, float ry);
    void circle(float cx, float cy, float r);

    void applyTransform(const KyWYAffine& m);
    void scale(float scaleX, float scaleY);
    void translate(float tx, float ty);
    void rotate(float degrees);

    // The sub-paths in creation order; the shape keeps them.
    std::vector<KyWYSegmentPath*> segments() const;

private:
    KyWYSegmentPath* current() const;

    std::unique_ptr<KyShapeInternalData> mData;
};

}  // namespace KyEdit
