/*
 * Stores a path as three parallel arrays of points, in tangents and out tangents, which append
 * grows together so that one index fits all three. A curve is split over two entries: its first
 * control point goes to the point it leaves, its second to the point it reaches. Scaling,
 * translating and rotating each build an engine matrix and share applyTransform.
 */
#include "edit/public/KyWYSegmentPath.h"

#include <cmath>

#include "edit/public/KyWYValueConvert.h"

namespace KyEdit {

namespace {

// The tolerance applies to each component, not to the length, and a component exactly at it still
// counts as zero.
bool isZero(const KyWYVec2& v) {
    return std::fabs(v.x) <= KyWYSegmentPath::kTangentTolerance && std::fabs(v.y) <= KyWYSegmentPath::kTangentTolerance;
}

KyWYVec2 add(const KyWYVec2& a, const KyWYVec2& b) { return {a.x + b.x, a.y + b.y}; }
KyWYVec2 sub(const KyWYVec2& a, const KyWYVec2& b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

void KyWYSegmentPath::clear() {
    mPoints.clear();
    mInTangents.clear();
    mOutTangents.clear();
    mClosed = false;
}

// The out tangent starts at zero and stays so unless a later bezierTo leaves from this point.
void KyWYSegmentPath::append(KyWYVec2 point, KyWYVec2 inTangent) {
    mPoints.push_back(point);
    mInTangents.push_back(inTangent);
    mOutTangents.push_back({});
}

void KyWYSegmentPath::moveTo(float x, float y) {
    clear();
    append({x, y}, {});
}

void KyWYSegmentPath::lineTo(float x, float y) {
    if (empty()) return;
    append({x, y}, {});
}

void KyWYSegmentPath::bezierTo(float cx, float cy, float x, float y) {
    if (empty()) return;
    const KyWYVec2 p0 = mPoints.back();
    const float k = kQuadraticFactor;
    // Each cubic control point lies two thirds of the way from its end point to (cx, cy): from (0,
    // 0) through (3, 3) to (6, 0) gives about (2, 2) and (4, 2).
    bezierTo(p0.x + k * (cx - p0.x), p0.y + k * (cy - p0.y), x + k * (cx - x), y + k * (cy - y), x, y);
}

void KyWYSegmentPath::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (empty()) return;
    // Set before append, while back() is still the point the curve leaves.
    mOutTangents.back() = sub({c1x, c1y}, mPoints.back());
    append({x, y}, sub({c2x, c2y}, {x, y}));
}

bool KyWYSegmentPath::isBezierCurve(size_t i) const {
    // The empty test comes first because size() - 1 would wrap round to a huge index. The closing
    // edge of a closed path has no index here.
    if (mPoints.empty() || i >= mPoints.size() - 1) return false;
    return !isZero(mOutTangents[i]) || !isZero(mInTangents[i + 1]);
}

KyWYVec2 KyWYSegmentPath::controlPoint1(size_t i) const {
    if (mPoints.empty() || i >= mPoints.size() - 1) return {};
    return add(mPoints[i], mOutTangents[i]);
}

KyWYVec2 KyWYSegmentPath::controlPoint2(size_t i) const {
    if (mPoints.empty() || i >= mPoints.size() - 1) return {};
    return add(mPoints[i + 1], mInTangents[i + 1]);
}

void KyWYSegmentPath::applyTransform(const KyWYAffine& m) {
    const Orrin::Core::Affine affine = toEngine(m);
    const auto map = [&affine](const KyWYVec2& p) { return toPublic(affine.getTransform(toEngine(p))); };
    for (size_t i = 0; i < mPoints.size(); ++i) {
        // Both tangents are relative to the untransformed point, so it is kept. Scaling by 2 takes
        // point (1, 0) with tangent (1, 0) to (2, 0); the control point goes from (2, 0) to (4,
        // 0), leaving tangent (2, 0).
        const KyWYVec2 old = mPoints[i];
        mPoints[i] = map(old);
        // Tangents are relative: the absolute control point moves, then is made relative again.
        if (!isZero(mInTangents[i])) mInTangents[i] = sub(map(add(old, mInTangents[i])), mPoints[i]);
        if (!isZero(mOutTangents[i])) mOutTangents[i] = sub(map(add(old, mOutTangents[i])), mPoints[i]);
    }
}

void KyWYSegmentPath::scale(float scaleX, float scaleY) {
    Orrin::Core::Affine affine;
    affine.setScale(scaleX, scaleY);
    applyTransform(toPublic(affine));
}

void KyWYSegmentPath::translate(float tx, float ty) {
    Orrin::Core::Affine affine;
    affine.setTranslate(tx, ty);
    applyTransform(toPublic(affine));
}

void KyWYSegmentPath::rotate(float degrees) {
    Orrin::Core::Affine affine;
    affine.setRotate(degrees);
    applyTransform(toPublic(affine));
}

}  // namespace KyEdit
