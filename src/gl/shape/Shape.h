#pragma once
// A vector outline: an ordered list of contours (Path), each a chain of straight and cubic
// segments, built with the verbs of a 2-D drawing context, transformed as a whole, cut by length
// and read from path JSON (the outline format of mask data). It caches its bounds, the length of
// each contour and each contour's share of the total length; every change marks it dirty and the
// queries that need the measures bring them up to date first.
//
// Threading: one thread at a time (the drawing passes use it on the GL thread).

#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "foundation/CacheableObject.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "gl/shape/Path.h"

namespace Orrin::Core {

class RenderSettings;
class Mat4;

// Which corners roundRect rounds (y grows downwards).
enum RoundRectType : int {
    RoundRectTopLeft = 1,      // the corner at (x, y)
    RoundRectTopRight = 2,     // the corner at (x + w, y)
    RoundRectBottomLeft = 4,   // the corner at (x, y + h)
    RoundRectBottomRight = 8,  // the corner at (x + w, y + h)
    RoundRectAll = 15,
};

inline RoundRectType operator|(RoundRectType a, RoundRectType b) {
    return static_cast<RoundRectType>(static_cast<int>(a) | static_cast<int>(b));
}

class Shape : public CacheableObject {
public:
    Shape();
    // Copies every contour; the last one becomes current when there is one. The copy is dirty.
    Shape(const Shape& other);
    Shape& operator=(const Shape& other);
    ~Shape() override;

    static Shape* create();

    // Always starts a new contour, which becomes the current one.
    void moveTo(float x, float y);
    void moveTo(Vec2 p);
    // The verbs below extend the current contour and do nothing without one.
    void lineTo(float x, float y);
    void lineTo(Vec2 p);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void bezierTo(Vec2 c1, Vec2 c2, Vec2 end);
    void quadTo(float cx, float cy, float x, float y);
    void quadTo(Vec2 control, Vec2 end);
    // Closes the current contour and leaves none current.
    void closePath();
    // Circular arc about (cx, cy) from angle a0 to a1 (radians); dir 2 sweeps towards increasing
    // angles, any other value towards decreasing ones. At most one full turn, in up to 5 cubics.
    void arc(float cx, float cy, float r, float a0, float a1, int dir);
    // Rounds the corner at (x1, y1) between the current point and (x2, y2).
    void arcTo(float x1, float y1, float x2, float y2, float radius);
    // Closed rectangle: three segments (x,y) -> (x,y+h) -> (x+w,y+h) -> (x+w,y) and the closed flag.
    void rect(float x, float y, float w, float h);
    void rect(const Rect& r);
    void roundRect(float x, float y, float w, float h, float r, RoundRectType type);
    void roundRect(const Rect& rc, float r, RoundRectType type);
    // Closed ellipse of four cubics.
    void ellipse(float cx, float cy, float rx, float ry);
    void ellipse(Vec2 centre, float rx, float ry);
    void circle(float cx, float cy, float r);
    void circle(Vec2 centre, float r);
    // Appends the closed regular polygon of Path::segmentCircle; no contour is current afterwards.
    void segmentCircle(Vec2 centre, float radius, int count);
    void lineStrip(const std::vector<Vec2>& points);
    // Appends a contour of cubics fitted through the points within sqrt(error).
    void smoothLineStrip(const std::vector<Vec2>& points, bool closed, float error);
    // Takes ownership of the contour and leaves none current; null is logged and dropped.
    void appendPath(Path* path);

    // Direction of the current contour, else of the last one, else solid.
    Path2Direction getBackPathDirection() const;
    // Sets the current (else last) contour's direction from its own winding.
    void setBackPathDirection();
    void setBackPathDirection(Path2Direction direction);
    // An index at or past the contour count changes nothing.
    void setPathDirection(Path2Direction direction, unsigned index);

    // Applies the 2-D affine part of the matrix; null changes nothing.
    void applyMatrix(const Mat4* matrix);
    void rotate(float degrees);
    void translate(float tx, float ty);
    void scale(float xFactor, float yFactor);
    // Scales the outline in place to the settings' output resolution and returns the same pointer;
    // null stays null.
    static Shape* convertByResolutionRatio(Shape* shape, const RenderSettings& settings);
    // Transforms every contour and recomputes the measures at once.
    void transform(const Affine& affine);

    // A deep copy (caller owns it); its last contour is current when this shape has a current one.
    Shape* duplicate() const;
    // Makes this shape a deep copy of other, measures included; it stays dirty.
    void copy(Shape* other);
    // Deletes every contour. The cached measures keep their values until the next cache().
    void clear();

    void cache() override;
    void commitShape() { updateCache(); }
    Rect getBbox();
    float getLength();
    const std::vector<Path*>& getPaths() const { return mPaths; }
    // Marks every contour and its segments dirty, and the shape.
    void markShapeDirty();
    void markShapePathDirty(unsigned long index);

    // Two new shapes cut at a fraction of the total length (caller owns both).
    std::pair<Shape*, Shape*> split(float fraction);
    // A new shape holding the part between two length fractions (caller owns it); the fractions
    // are clamped to 0..1 and an empty range gives an empty shape.
    Shape* split(float start, float end);

    // Appends the contours of a path JSON array. Elements, entries and points of the wrong kind
    // are skipped with a warning.
    void addPathFromJson(const rapidjson::Value& value);
    // The largest magnitude of a coordinate read from path data: a template's canvas is far smaller,
    // and coordinates near the float limit would turn areas and smoothed contours into NaN.
    // Coordinates beyond it are clamped, with a log line.
    static constexpr float kMaxCoordinate = 1.0e6f;
    // A coordinate of path data as a float within +-kMaxCoordinate; sets clamped when it was not.
    static float boundCoordinate(double value, bool& clamped);

    static Shape* createRect(const Rect& r);
    static Shape* createRect(float x, float y, float w, float h);
    static Shape* createRoundRect(float x, float y, float w, float h, float r, RoundRectType type);
    static Shape* createArc(float cx, float cy, float r, float a0, float a1, int dir);
    static Shape* createCircle(Vec2 centre, float r);
    static Shape* createCircle(float cx, float cy, float r);
    static Shape* createEllipse(Vec2 centre, float rx, float ry);
    static Shape* createEllipse(float cx, float cy, float rx, float ry);
    static Shape* createSegmentCircle(Vec2 centre, float radius, int count);
    // One open contour a -> b that stays current.
    static Shape* createLine(Vec2 a, Vec2 b);
    static Shape* createLine(float x0, float y0, float x1, float y1);

    // Squared distance from p to the segment a-b.
    static float distPtSegSquared(float px, float py, float ax, float ay, float bx, float by);

private:
    void applyAffine(const Affine& affine);
    void copyPathsFrom(const Shape& other);

    std::vector<Path*> mPaths;
    std::vector<float> mPathLengths;
    std::vector<float> mPathShares;
    float mTotalLength = 0.0f;
    Rect mBbox;
    Path* mCurrent = nullptr;
};

}  // namespace Orrin::Core
