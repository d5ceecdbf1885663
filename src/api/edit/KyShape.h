#pragma once
// The edit API's vector outline (a media track's mask): sub-paths of straight and cubic segments
// built with pen calls (move, line, curve, close) or figures, and moved by transforms. It owns
// one edit-layer shape, which is what tracks copy and projects save. Coordinates are pixels of the
// track; the edit layer keeps them in single precision. Also converts between the host's
// KyBezierPath and the edit layer's single path.
//
// Threading: a plain value; no synchronisation.

#include <memory>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/edit/KyBezierPath.h>

namespace KyEdit {
class KyWYShape;
class KyWYSegmentPath;
}  // namespace KyEdit

class KY_API KyShape {
public:
    // Empty.
    KyShape();
    // A deep copy of the edit-layer shape; empty for null.
    explicit KyShape(const KyEdit::KyWYShape* shape);
    KyShape(const KyShape& other);
    KyShape& operator=(const KyShape& other);
    ~KyShape();

    // The owned shape itself (lent: valid while this object lives).
    KyEdit::KyWYShape* getShape() const { return mShape.get(); }

    void clear();
    // Starts a new sub-path.
    void moveTo(KyPoint point);
    // The calls below are ignored without a current sub-path.
    void lineTo(KyPoint point);
    // A cubic to end; the end point comes first.
    void bezierTo(KyPoint end, KyPoint control1, KyPoint control2);
    // A quadratic to end, kept as its cubic.
    void quadTo(KyPoint end, KyPoint control);
    // Closes the current sub-path when it has more than one point.
    void closePath();

    // Each figure adds a closed sub-path.
    void rect(KyRect rect);
    void roundRect(KyRect rect, double corner);
    void ellipse(KyPoint centre, double radiusX, double radiusY);
    void circle(KyPoint centre, double radius);

    // About the origin.
    void rotate(double degrees);
    void translate(KyPoint delta);
    void scale(KySize factors);
    void transform(const KyAffineTransform& transform);

    // One path per sub-path, in order.
    std::vector<KyBezierPath> getPaths() const;
    // The outline's bounding rectangle (curves included); zero for an empty shape.
    KyRect getBbox() const;

    // The last sub-path of the host's path as an edit-layer path (each move starts it anew);
    // null for null.
    static std::unique_ptr<KyEdit::KyWYSegmentPath> convertUIPathToWYPath(const KyBezierPath* path);
    // Empty for a path without points.
    static KyBezierPath convertWYPathToUIPath(const KyEdit::KyWYSegmentPath& path);

private:
    std::unique_ptr<KyEdit::KyWYShape> mShape;
};
