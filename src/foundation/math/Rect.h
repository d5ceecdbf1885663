#pragma once
// Axis-aligned rectangle in a y-down frame: (x, y) is the top-left corner, bottom = y + height.
// Negative sizes are stored as given; isEmpty() reports them.

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Rect {
public:
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    static constexpr float kTolerance = 1e-6f;

    Rect() = default;
    Rect(const Vec2& point, const Vec2& size) : x(point.x), y(point.y), width(size.x), height(size.y) {}
    Rect(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

    bool operator==(const Rect& r) const;
    bool operator!=(const Rect& r) const { return !(*this == r); }

    Vec2 getPoint() const { return {x, y}; }
    void setPoint(const Vec2& p) {
        x = p.x;
        y = p.y;
    }
    Vec2 getSize() const { return {width, height}; }
    void setSize(const Vec2& s) {
        width = s.x;
        height = s.y;
    }
    float getLeft() const { return x; }
    float getTop() const { return y; }
    void setLeft(float v) { x = v; }
    void setTop(float v) { y = v; }
    float getRight() const { return x + width; }
    float getBottom() const { return y + height; }
    void setRight(float r) { width = r - x; }
    void setBottom(float b) { height = b - y; }
    float getCenterX() const { return x + width * 0.5f; }
    float getCenterY() const { return y + height * 0.5f; }
    Vec2 getCenter() const { return {getCenterX(), getCenterY()}; }
    void setCenterX(float c) { x = c - width * 0.5f; }
    void setCenterY(float c) { y = c - height * 0.5f; }
    void setCenter(const Vec2& c) {
        setCenterX(c.x);
        setCenterY(c.y);
    }
    Vec2 getTopLeft() const { return {x, y}; }
    Vec2 getTopRight() const { return {x + width, y}; }
    Vec2 getBottomLeft() const { return {x, y + height}; }
    Vec2 getBottomRight() const { return {x + width, y + height}; }
    float getArea() const { return width * height; }
    bool isEmpty() const { return width <= 0.0f || height <= 0.0f; }

    // Edges inclusive.
    bool containsPoint(const Vec2& p) const;
    bool containsRect(const Rect& r) const;
    // Interiors overlap (rectangles sharing only an edge do not intersect).
    bool intersects(const Rect& r) const;
    // Overlap or a shared edge or corner.
    bool touches(const Rect& r) const;
    // The overlap; its width or height is <= 0 (not clamped) when the rectangles are disjoint.
    Rect intersect(const Rect& r) const;
    // The bounding rectangle of both; an empty rectangle's corner still counts.
    Rect unite(const Rect& r) const;
    Rect& include(const Vec2& p);
    Rect getInclude(const Vec2& p) const;
    // Every side moved outwards by d.
    Rect expand(const Vec2& d) const;
    Rect expand(float d) const { return expand(Vec2(d, d)); }
    // Grows the width to width * (2 * fx - 1) (likewise the height) about the centre.
    Rect scale(float fx, float fy) const;
};

}  // namespace Orrin::Core
