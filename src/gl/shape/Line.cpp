/*
 * Measures, moves, cuts and intersects a straight segment held as a list of control points. Bounds
 * and length are computed together in cache() and read through updateCache(), so code that changes
 * the points has to mark the segment dirty. Cutting and copying return new segments that the
 * caller must delete. Ends are read through startPoint() and lastPoint(), which answer a default
 * point for an empty list.
 */
#include "gl/shape/Line.h"

#include <algorithm>
#include <cmath>

#include "foundation/CoreLog.h"
#include "gl/shape/Bezier.h"
#include "gl/shape/BezierUtil.h"

namespace Orrin::Core {

Line::Line(float x1, float y1, float x2, float y2) : Line(Vec2(x1, y1), Vec2(x2, y2)) {}

Line::Line(Vec2 start, Vec2 end) : mPoints{start, end} {}

Line::Line(const std::vector<Vec2>* list) {
    if (list == nullptr || list->size() < 2) {
        WYLogWarn("Line: %zu points given, two needed", list ? list->size() : size_t(0));
    }
    for (size_t i = 0; i < 2; ++i) {
        mPoints.push_back(list != nullptr && i < list->size() ? (*list)[i] : Vec2());
    }
}

// Leaves the point list empty; duplicate() starts from this state and fills it.
Line::Line() = default;

void Line::cache() {
    const Vec2 a = startPoint();
    const Vec2 b = point(1);
    const float minX = std::min(a.x, b.x);
    const float minY = std::min(a.y, b.y);
    mBbox = Rect(minX, minY, std::max(a.x, b.x) - minX, std::max(a.y, b.y) - minY);
    mLength = a.distance(lastPoint());
}

Rect Line::getBbox() {
    updateCache();
    return mBbox;
}

// The ends are returned as stored, free of rounding, so neighbouring segments still meet exactly.
// Other values are not clamped: t = 2 on (0,0)-(10,0) gives (20,0).
Vec2 Line::get(float t) {
    if (t == 0.0f) return point(0);
    if (t == 1.0f) return point(static_cast<int>(mOrder));
    return point(0) * (1.0f - t) + point(1) * t;
}

Vec2 Line::point(int i) {
    if (i < 0 || static_cast<size_t>(i) >= mPoints.size()) return Vec2();
    return mPoints[static_cast<size_t>(i)];
}

Line* Line::duplicate() {
    Line* copy = new Line();
    copy->mPoints = mPoints;
    copy->mOrder = mOrder;
    copy->mT1 = mT1;
    copy->mT2 = mT2;
    copy->mBbox = mBbox;
    copy->mLength = mLength;
    // The measures were copied too, so the copy takes over the dirty flag and a measured segment
    // need not be measured again.
    copy->markDirty(isDirty());
    return copy;
}

bool Line::on(Vec2 p, float* t, float tolerance) {
    const float d0 = p.distance(startPoint());
    const float d1 = p.distance(lastPoint());
    const float len = length();
    // A point is on the segment when the detour through it is barely longer than the segment. For
    // (0,0)-(10,0) and (5,1) the detour is 10.198, so a tolerance of 0.04 (root 0.2) accepts it.
    // The negated test also rejects not-a-number.
    if (!(std::fabs(d0 + d1 - len) < std::sqrt(tolerance))) return false;
    // A zero-length segment has every parameter; its start is the answer.
    if (t != nullptr) *t = len > 0.0f ? d0 / len : 0.0f;
    return true;
}

Vec2 Line::project(Vec2 p, float* t, float* distance) {
    const Vec2 a = startPoint();
    const Vec2 ab = lastPoint() - a;
    const float den = ab.dot(ab);
    float u = 0.0f;
    // A single-point or infinitely long segment cannot be divided by; u stays 0 and the start is
    // the answer.
    if (den > 0.0f && std::isfinite(den)) {
        u = (p - a).dot(ab) / den;
        // Clamping keeps the result on the segment. For (0,0)-(10,0), point (3,4) gives u = 30/100
        // = 0.3, nearest (3,0), distance 4. Not-a-number passes both comparisons unchanged, hence
        // the next test.
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        if (std::isnan(u)) u = 0.0f;
    }
    const Vec2 nearest = get(u);
    if (t != nullptr) *t = u;
    if (distance != nullptr) *distance = nearest.distance(p);
    return nearest;
}

Vec2 Line::normal(float) {
    const Vec2 d = lastPoint() - startPoint();
    const float len = d.length();
    if (!(len > 0.0f)) return Vec2();
    return Vec2(-d.y / len, d.x / len);
}

// Compares bounding boxes only, so true does not mean that the segments cross.
bool Line::overlaps(Line* other) {
    if (other == nullptr) return false;
    return getBbox().intersects(other->getBbox());
}

float Line::length() {
    updateCache();
    return mLength;
}

std::pair<Line*, Line*> Line::split(float t) {
    const Vec2 p = get(t);
    // Maps t into the range this segment already covers: a piece holding 0.2..0.6 cut at 0.5 gives
    // 0.2..0.4 and 0.4..0.6.
    const float mid = mT1 + (mT2 - mT1) * t;
    Line* first = new Line(startPoint(), p);
    first->mT1 = mT1;
    first->mT2 = mid;
    Line* second = new Line(p, lastPoint());
    second->mT1 = mid;
    second->mT2 = mT2;
    return {first, second};
}

void Line::transform(const Affine& affine) {
    for (Vec2& p : mPoints) p = affine.getTransform(p);
    markDirty();
}

void Line::offset(Vec2 d) {
    if (d.isZero()) return;
    for (Vec2& p : mPoints) p = p + d;
    markDirty();
}

void Line::rotate(Vec2 centre, float degrees) {
    if (degrees == 0.0f) return;
    for (Vec2& p : mPoints) p.rotateAround(degrees, centre);
    markDirty();
}

void Line::scale(float factor) {
    if (factor == 1.0f) return;
    for (Vec2& p : mPoints) p = p * factor;
    markDirty();
}

// Returns -1 for an x left of the segment and 2 for one right of it; Path::getYForX takes both as
// a miss.
float Line::getTForX(float x, int) {
    const float a = startPoint().x;
    const float b = lastPoint().x;
    // Not a number anywhere reaches no parameter.
    if (std::isnan(x) || std::isnan(a) || std::isnan(b)) return 2.0f;
    const bool forward = a <= b;
    const float lo = forward ? a : b;
    const float hi = forward ? b : a;
    if (x < lo) return -1.0f;
    if (x > hi) return 2.0f;
    // A vertical segment reaches its x at its start.
    float c = hi > lo ? (x - lo) / (hi - lo) : 0.0f;
    c = std::clamp(c, 0.0f, 1.0f);
    // Smoothstep easing: on a segment from x = 0 to 10, x = 2.5 gives c = 0.25 and returns
    // 0.15625, so a y read through get() eases in and out between the ends.
    const float eased = c * c * (3.0f - 2.0f * c);
    return forward ? eased : 1.0f - eased;
}

void Line::intersects(Line* other, std::vector<Vec2>* out) {
    if (other == nullptr || out == nullptr) return;
    // The cast relies on isBezier(). Crossings are appended; out is not cleared first.
    if (other->getOrder() != 1 && other->isBezier()) {
        static_cast<Bezier*>(other)->lineCurveIntersects(startPoint(), lastPoint(), out);
        return;
    }
    Vec2 crossing;
    if (BezierUtil::lli4(startPoint(), lastPoint(), other->point(0), other->point(1), &crossing)) {
        out->push_back(crossing);
    }
}

Vec2 Line::startPoint() const { return mPoints.empty() ? Vec2() : mPoints.front(); }

Vec2 Line::lastPoint() const { return mPoints.empty() ? Vec2() : mPoints.back(); }

Line* Line::subline(float t1, float t2) {
    auto [head, rest] = split(t1);
    delete head;
    // Cutting at the very end leaves nothing to divide; the rest is then a single point.
    const float remain = 1.0f - t1;
    // Rescales t2 to the rest that starts at t1: for 0.25..0.75 the second cut is at 0.5 / 0.75 =
    // 0.667.
    const float local = remain != 0.0f ? (t2 - t1) / remain : 0.0f;
    auto [part, tail] = rest->split(local);
    delete rest;
    delete tail;
    return part;
}

}  // namespace Orrin::Core
