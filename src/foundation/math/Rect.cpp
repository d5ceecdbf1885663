/*
 * Compares, tests and combines rectangles through their edges. Combining methods take the minimum
 * or maximum of each edge and convert back to a corner and size, without clamping negative sizes.
 */
#include "foundation/math/Rect.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Core {

bool Rect::operator==(const Rect& r) const {
    return std::fabs(x - r.x) <= kTolerance && std::fabs(y - r.y) <= kTolerance &&
           std::fabs(width - r.width) <= kTolerance && std::fabs(height - r.height) <= kTolerance;
}

bool Rect::containsPoint(const Vec2& p) const { return x <= p.x && p.x <= x + width && y <= p.y && p.y <= y + height; }

bool Rect::containsRect(const Rect& r) const {
    return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
}

// Strict comparisons exclude shared edges, yet a zero-size rectangle strictly inside this one
// still counts.
bool Rect::intersects(const Rect& r) const {
    return r.x + r.width > x && r.y + r.height > y && r.x < x + width && r.y < y + height;
}

bool Rect::touches(const Rect& r) const {
    return r.x + r.width >= x && r.y + r.height >= y && r.x <= x + width && r.y <= y + height;
}

// For x spans 0..10 and 20..25, left is 20 and right is 10, giving width -10, which isEmpty()
// reports.
Rect Rect::intersect(const Rect& r) const {
    const float left = std::max(x, r.x);
    const float top = std::max(y, r.y);
    return {left, top, std::min(getRight(), r.getRight()) - left, std::min(getBottom(), r.getBottom()) - top};
}

Rect Rect::unite(const Rect& r) const {
    const float left = std::min(x, r.x);
    const float top = std::min(y, r.y);
    return {left, top, std::max(getRight(), r.getRight()) - left, std::max(getBottom(), r.getBottom()) - top};
}

// The current corner always stays covered: a default Rect including (5, 5) spans from the origin
// to that point.
Rect& Rect::include(const Vec2& p) {
    const float left = std::min(x, p.x);
    const float top = std::min(y, p.y);
    const float right = std::max(getRight(), p.x);
    const float bottom = std::max(getBottom(), p.y);
    *this = Rect(left, top, right - left, bottom - top);
    return *this;
}

Rect Rect::getInclude(const Vec2& p) const {
    Rect r(*this);
    return r.include(p);
}

Rect Rect::expand(const Vec2& d) const { return {x - d.x, y - d.y, width + 2.0f * d.x, height + 2.0f * d.y}; }

// Width 10 with fx 1.5 moves each side out by 5, giving width 20.
Rect Rect::scale(float fx, float fy) const { return expand(Vec2(width * fx - width, height * fy - height)); }

}  // namespace Orrin::Core
