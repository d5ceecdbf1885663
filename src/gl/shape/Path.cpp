/*
 * Builds a contour segment by segment, measures it and answers questions posed by fraction of its
 * length. The contour owns its segments: they enter through append(), which also advances the
 * current point, and are deleted with the contour or when replaced. Queries by length first call
 * updateCache(), which fills the shares that locate() walks to turn a fraction into a segment and
 * a parameter; getPointAt() and split() build on that. Changes to geometry have to move the first
 * and current points along with the segments and mark the contour dirty.
 */
#include "gl/shape/Path.h"

#include <algorithm>

#include "gl/shape/Bezier.h"
#include "gl/shape/ContourSmoother.h"
#include "gl/shape/Line.h"
#include "gl/shape/PartMeasures.h"

namespace Orrin::Core {

namespace {

float clampFraction(float f) {
    if (!(f >= 0.0f)) return 0.0f;  // also not-a-number
    return f > 1.0f ? 1.0f : f;
}

// The term of one edge in the winding sum.
float sumPathPoint(Vec2 s, Vec2 e) { return (e.x - s.x) * (e.y + s.y); }

}  // namespace

// An empty contour has nothing to measure, and its total length is already 0, so it starts out not
// dirty.
Path::Path() { markDirty(false); }

Path::Path(const Path& other) : CacheableObject() {
    copyGeometryFrom(other);
    markDirty();
}

Path& Path::operator=(const Path& other) {
    // Without this test, self-assignment would move the segments away and then copy from the
    // emptied list.
    if (this == &other) return *this;
    std::vector<Line*> old = std::move(mSegments);
    mSegments.clear();
    copyGeometryFrom(other);
    for (Line* segment : old) delete segment;
    markDirty();
    return *this;
}

Path::~Path() { deleteSegments(); }

// Appends to mSegments, so the target's list must be empty beforehand. Leaves measures and dirty
// flag to the caller.
void Path::copyGeometryFrom(const Path& other) {
    for (Line* segment : other.mSegments) mSegments.push_back(segment->duplicate());
    mCurrentPoint = other.mCurrentPoint;
    mFirstPoint = other.mFirstPoint;
    mClosed = other.mClosed;
    mDirection = other.mDirection;
}

void Path::deleteSegments() {
    for (Line* segment : mSegments) delete segment;
    mSegments.clear();
}

// Takes ownership of segment. Its end becomes the current point, where the next lineTo() or
// bezierTo() starts.
void Path::append(Line* segment) {
    mSegments.push_back(segment);
    mCurrentPoint = segment->lastPoint();
    markDirty();
}

void Path::moveTo(Vec2 p) {
    if (!mSegments.empty()) return;
    mFirstPoint = p;
    mCurrentPoint = p;
    markDirty();
}

void Path::lineTo(Vec2 p) { append(new Line(mCurrentPoint, p)); }

void Path::bezierTo(Vec2 c1, Vec2 c2, Vec2 p) { append(new Bezier(mCurrentPoint, c1, c2, p)); }

void Path::quadTo(Vec2 q, Vec2 p) {
    const float twoThirds = 0.6666667f;
    const Vec2 p0 = mCurrentPoint;
    // Each cubic control point lies two thirds of the way from an end to q: from (0,0) through
    // (3,3) to (6,0) they are (2,2) and (4,2).
    append(new Bezier(p0, p0 + (q - p0) * twoThirds, p + (q - p) * twoThirds, p));
}

// Only sets the flag; no segment back to the first point is added.
void Path::closePath() {
    mClosed = true;
    markDirty();
}

void Path::setDirection() {
    if (mSegments.empty()) return;
    float sum = 0.0f;
    // Curves count by their chords only, so the bulge of a curve does not enter the sum.
    for (Line* segment : mSegments) sum += sumPathPoint(segment->startPoint(), segment->lastPoint());
    const Vec2 start = mSegments.front()->startPoint();
    const Vec2 end = mSegments.back()->lastPoint();
    // An open chain is summed as if a straight edge joined its ends; otherwise the sum would not
    // describe an enclosed area.
    if (!start.equal(end, 1e-6f)) sum += sumPathPoint(end, start);
    // The sum is twice the signed area: the square (0,0), (1,0), (1,1), (0,1) gives -2 and becomes
    // a hole. A sum of 0 also counts as a hole.
    mDirection = sum <= 0.0f ? Path2DirectionHole : Path2DirectionSolid;
}

void Path::cache() {
    measureParts(mSegments, mSegmentLengths, mSegmentShares, mTotalLength, mBbox,
                 [](Line* segment) { return segment->length(); });
}

float Path::getLength() {
    updateCache();
    return mTotalLength;
}

Rect Path::getBbox() {
    updateCache();
    return mBbox;
}

// Needs at least one segment and up-to-date shares, so callers run updateCache() and rule out an
// empty list first.
void Path::locate(float fraction, size_t* index, float* t) const {
    float sum = 0.0f;
    for (size_t i = 0; i < mSegments.size(); ++i) {
        const float share = mSegmentShares[i];
        // A fraction exactly on a joint belongs to the earlier segment, with t = 1.
        if (fraction <= sum + share) {
            *index = i;
            // With shares 0.25 and 0.75, fraction 0.5 falls in the second segment at (0.5 - 0.25)
            // / 0.75 = 0.333. A share of 0 would divide by zero, so it gets 0.
            const float local = share > 0.0f ? (fraction - sum) / share : 0.0f;
            *t = clampFraction(local);
            return;
        }
        sum += share;
    }
    *index = mSegments.size() - 1;
    *t = 1.0f;
}

Vec2 Path::getPointAt(float fraction) {
    updateCache();
    if (mSegments.empty()) return mFirstPoint;
    size_t index = 0;
    float t = 0.0f;
    locate(clampFraction(fraction), &index, &t);
    return mSegments[index]->get(t);
}

bool Path::getYForX(float x, float* y, int precision) {
    updateCache();
    for (Line* segment : mSegments) {
        const float t = segment->getTForX(x, precision);
        // Segments are tried in chain order, so where several cover x the earliest one decides. A
        // null y turns the call into a mere test for coverage.
        if (t >= 0.0f && t <= 1.0f) {
            if (y != nullptr) *y = segment->get(t).y;
            return true;
        }
    }
    return false;
}

// Points are appended in segment order; the list is neither cleared first nor rid of duplicates.
void Path::intersects(Path* other, std::vector<Vec2>* points) {
    updateCache();
    if (other == nullptr || points == nullptr) return;
    for (Line* mine : mSegments) {
        for (Line* theirs : other->mSegments) mine->intersects(theirs, points);
    }
}

void Path::transform(const Affine& affine) {
    for (Line* segment : mSegments) segment->transform(affine);
    // Both points move with the segments; otherwise a later lineTo() would start from the old
    // place.
    mFirstPoint = affine.getTransform(mFirstPoint);
    mCurrentPoint = affine.getTransform(mCurrentPoint);
    markDirty();
}

void Path::offset(Vec2 d) {
    mFirstPoint = mFirstPoint + d;
    for (Line* segment : mSegments) segment->offset(d);
    mCurrentPoint = mCurrentPoint + d;
    markDirty();
}

void Path::rotate(Vec2 centre, float degrees) {
    mFirstPoint.rotateAround(degrees, centre);
    for (Line* segment : mSegments) segment->rotate(centre, degrees);
    mCurrentPoint.rotateAround(degrees, centre);
    markDirty();
}

void Path::scale(float factor) {
    mFirstPoint = mFirstPoint * factor;
    for (Line* segment : mSegments) segment->scale(factor);
    mCurrentPoint = mCurrentPoint * factor;
    markDirty();
}

void Path::reversePath() {
    std::reverse(mSegments.begin(), mSegments.end());
    for (Line*& segment : mSegments) {
        // The points are copied because the old segment is deleted once its replacement exists.
        // Segment pointers obtained earlier from getSegments() are invalid after this call, and
        // the new segments start with the full 0..1 range. mDirection is left as it is.
        std::vector<Vec2> points = segment->getPoints();
        std::reverse(points.begin(), points.end());
        Line* reversed = segment->isBezier() ? static_cast<Line*>(new Bezier(&points)) : new Line(&points);
        delete segment;
        segment = reversed;
    }
    std::swap(mFirstPoint, mCurrentPoint);
    markPathDirty();
}

// Reaches the segments' own caches as well, which matters after their points were edited in place
// through getPoints().
void Path::markPathDirty() {
    markDirty();
    for (Line* segment : mSegments) segment->markDirty();
}

void Path::markPathSegmentDirty(unsigned long index) {
    if (index < mSegments.size()) mSegments[index]->markDirty();
    markDirty();
}

Path* Path::duplicate() const {
    Path* copy = new Path();
    copy->copyGeometryFrom(*this);
    copy->mSegmentShares = mSegmentShares;
    copy->mSegmentLengths = mSegmentLengths;
    copy->mTotalLength = mTotalLength;
    copy->mBbox = mBbox;
    // Unlike the copy constructor, this keeps the measures and the flag, so a measured contour
    // yields a measured copy.
    copy->markDirty(isDirty());
    return copy;
}

std::pair<Path*, Path*> Path::split(float fraction) {
    updateCache();
    fraction = clampFraction(fraction);
    // A cut at either extreme makes one part empty and the other a full duplicate, which also
    // keeps the closed flag; the parts of a real cut are open.
    if (fraction <= 1e-6f) return {new Path(), duplicate()};
    if (1.0f - fraction <= 1e-6f || mSegments.empty()) return {duplicate(), new Path()};

    size_t index = 0;
    float t = 0.0f;
    locate(fraction, &index, &t);
    Path* first = new Path();
    Path* second = new Path();
    first->mDirection = mDirection;
    second->mDirection = mDirection;
    first->mFirstPoint = mFirstPoint;
    first->mCurrentPoint = mFirstPoint;
    for (size_t i = 0; i < index; ++i) first->append(mSegments[i]->duplicate());

    Line* cut = mSegments[index];
    // The last segment is cut even at t = 1, where the tail is a single point, so the second part
    // still gets a segment. A zero-length contour ends up here, since locate() then answers the
    // end.
    if (index + 1 == mSegments.size() || (t > 0.0f && t < 1.0f)) {
        auto [head, tail] = cut->split(t);
        // Head and tail pass into the ownership of the two new contours, so neither is deleted
        // here.
        first->append(head);
        second->mFirstPoint = tail->startPoint();
        second->append(tail);
    } else if (t == 1.0f) {
        // The cut falls on a joint: with two equally long segments and fraction 0.5, the first
        // part takes segment 0 whole and the second starts at the joint with segment 1.
        first->append(cut->duplicate());
        second->mFirstPoint = first->mCurrentPoint;
        second->mCurrentPoint = first->mCurrentPoint;
    } else {
        // Cut at the very start of the segment: it belongs wholly to the second part.
        second->mFirstPoint = cut->startPoint();
        second->append(cut->duplicate());
    }
    for (size_t i = index + 1; i < mSegments.size(); ++i) second->append(mSegments[i]->duplicate());
    first->markDirty();
    second->markDirty();
    // Both parts are returned already measured.
    first->updateCache();
    second->updateCache();
    return {first, second};
}

Path* Path::split(float start, float end) {
    if (start == end) return new Path();
    auto [before, rest] = split(start);
    const float remain = 1.0f - start;
    // The second cut is a fraction of the rest, not of the whole: for 0.25..0.75 it is 0.5 / 0.75
    // = 0.667. The three pieces that are not returned are deleted below.
    auto [part, after] = rest->split(remain > 0.0f ? (end - start) / remain : 0.0f);
    delete before;
    delete rest;
    delete after;
    return part;
}

Path* Path::line(Vec2 a, Vec2 b) {
    Path* path = new Path();
    path->moveTo(a);
    path->lineTo(b);
    return path;
}

Path* Path::bezier(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p1) {
    Path* path = new Path();
    path->moveTo(p0);
    path->bezierTo(c1, c2, p1);
    return path;
}

Path* Path::rect(Rect r) {
    const float left = r.getLeft();
    const float top = r.getTop();
    const float right = left + r.getSize().x;
    const float bottom = top + r.getSize().y;
    Path* path = new Path();
    path->moveTo(Vec2(left, top));
    path->lineTo(Vec2(right, top));
    path->lineTo(Vec2(right, bottom));
    path->lineTo(Vec2(left, bottom));
    // The explicit edge back to the start is needed for the total length and getPointAt() to cover
    // the fourth side, since closePath() adds none.
    path->lineTo(Vec2(left, top));
    path->closePath();
    return path;
}

Path* Path::segmentCircle(Vec2 centre, float radius, int count) {
    count = std::clamp(count, 3, 100);
    const float step = 360.0f / static_cast<float>(count);
    const Vec2 start = centre + Vec2(0.0f, -radius);
    Path* path = new Path();
    path->moveTo(start);
    // Starts one step on because moveTo() already placed the first vertex: a count of 4 visits 90,
    // 180 and 270 degrees, giving four vertices but three segments.
    for (float angle = step; angle < 360.0f; angle += step) {
        Vec2 vertex = start;
        // Each vertex is turned from the start rather than from its predecessor, so rotation
        // errors do not add up in the positions.
        vertex.rotateAround(angle, centre);
        path->lineTo(vertex);
    }
    path->closePath();
    return path;
}

Path* Path::lineStrip(const std::vector<Vec2>& points) {
    Path* path = new Path();
    if (points.empty()) return path;
    path->moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) path->lineTo(points[i]);
    return path;
}

Path* Path::smoothLineStrip(const std::vector<Vec2>& points, bool closed, float error) {
    return ContourSmoother::smoothLineStrip(points, closed, error);
}

}  // namespace Orrin::Core
