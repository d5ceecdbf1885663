/*
 * Builds, transforms, measures and cuts a list of contours that the shape owns. Drawing calls
 * extend the current contour, mCurrent, which is either null or the last entry of mPaths; moveTo
 * starts one, while closePath and appendPath leave none. Lengths, length shares and the bounding
 * box are cached: edits mark them stale, and getBbox, getLength and split bring them up to date
 * before reading them. Composite figures such as arcs, rounded rectangles and JSON outlines are
 * all reduced to moves, lines and cubics.
 */
#include "gl/shape/Shape.h"

#include <algorithm>
#include <cmath>

#include "foundation/CoreLog.h"
#include "foundation/math/Mat4.h"
#include "gl/shape/PartMeasures.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// Single-precision constants of the arc construction.
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterTurn = 1.5707962f;  // the float just below pi/2
constexpr float kFourThirds = 1.3333334f;
// Handle factors of a rounded corner and of an ellipse quarter.
constexpr float kRoundRectKappa = 0.44771522f;
constexpr float kEllipseKappa = 0.5522848f;

float clampUnit(float f) {
    if (!(f >= 0.0f)) return 0.0f;  // also not-a-number
    return std::min(f, 1.0f);
}

float readCoordinate(const rapidjson::Value& value, bool& clamped) {
    return Shape::boundCoordinate(value.GetDouble(), clamped);
}

// Reads [x, y, ...] with two leading numbers.
bool readPoint(const rapidjson::Value& value, Vec2* out, bool& clamped) {
    // The order of the tests matters: RapidJSON asserts when Size is asked of a non-array or an
    // index lies past the end. Both numbers are checked before out is written, so a bad point
    // leaves it untouched.
    if (!value.IsArray() || value.Size() < 2 || !value[0].IsNumber() || !value[1].IsNumber()) {
        return false;
    }
    out->x = readCoordinate(value[0], clamped);
    out->y = readCoordinate(value[1], clamped);
    return true;
}

// A new shape on which draw was called once.
template <class Draw>
Shape* made(Draw draw) {
    auto* shape = new Shape();
    draw(*shape);
    return shape;
}

// A member of another kind counts as absent.
bool readBool(const rapidjson::Value& object, const char* name, bool fallback) {
    // RapidJSON asserts on looking up a member that is absent, hence the test before the access.
    if (!object.HasMember(name)) return fallback;
    if (!object[name].IsBool()) {
        WYLogWarn("Shape::addPathFromJson: member \"%s\" is not a boolean, ignored", name);
        return fallback;
    }
    return object[name].GetBool();
}

}  // namespace

Shape::Shape() = default;

// The base is built afresh instead of copied, and copyPathsFrom marks the measures stale, so the
// copy computes its own.
Shape::Shape(const Shape& other) : CacheableObject() { copyPathsFrom(other); }

Shape& Shape::operator=(const Shape& other) {
    // Without this test clear would delete the very contours about to be copied.
    if (this == &other) {
        return *this;
    }
    clear();
    copyPathsFrom(other);
    return *this;
}

Shape::~Shape() { clear(); }

// The last contour becomes current even if the source had none current, so a following lineTo
// extends it; duplicate and copy carry over the source's state instead.
void Shape::copyPathsFrom(const Shape& other) {
    for (const Path* path : other.mPaths) {
        mPaths.push_back(new Path(*path));
    }
    mCurrent = mPaths.empty() ? nullptr : mPaths.back();
    markDirty();
}

// The flag is set but never reset here, so one variable can collect the outcome of many calls.
// Not-a-number fails the range test and the sign test and comes out as the negative bound.
float Shape::boundCoordinate(double value, bool& clamped) {
    const double bound = static_cast<double>(kMaxCoordinate);
    if (value >= -bound && value <= bound) return static_cast<float>(value);
    clamped = true;
    return static_cast<float>(value > 0 ? bound : -bound);
}

Shape* Shape::create() { return new Shape(); }

void Shape::moveTo(float x, float y) { moveTo(Vec2(x, y)); }

// The list owns the new contour; mCurrent only points at it. A second moveTo leaves the previous
// contour open in the list.
void Shape::moveTo(Vec2 p) {
    auto* path = new Path();
    mPaths.push_back(path);
    mCurrent = path;
    path->moveTo(p);
    markDirty();
}

void Shape::lineTo(float x, float y) { lineTo(Vec2(x, y)); }

// Does nothing when no contour is current, that is before the first moveTo or after closePath or
// appendPath; bezierTo and quadTo follow the same rule.
void Shape::lineTo(Vec2 p) {
    if (mCurrent == nullptr) return;
    mCurrent->lineTo(p);
    markDirty();
}

void Shape::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    bezierTo(Vec2(c1x, c1y), Vec2(c2x, c2y), Vec2(x, y));
}

void Shape::bezierTo(Vec2 c1, Vec2 c2, Vec2 end) {
    if (mCurrent == nullptr) return;
    mCurrent->bezierTo(c1, c2, end);
    markDirty();
}

void Shape::quadTo(float cx, float cy, float x, float y) { quadTo(Vec2(cx, cy), Vec2(x, y)); }

void Shape::quadTo(Vec2 control, Vec2 end) {
    if (mCurrent == nullptr) return;
    mCurrent->quadTo(control, end);
    markDirty();
}

void Shape::closePath() {
    if (mCurrent == nullptr) return;
    mCurrent->closePath();
    // Further drawing needs a new moveTo, and an arc that follows starts its own contour instead
    // of being joined by a line.
    mCurrent = nullptr;
}

// Approximates the arc by cubics of equal sweep. Angles are in radians; the sweep is first brought
// to the sign that dir asks for and limited to one full turn.
void Shape::arc(float cx, float cy, float r, float a0, float a1, int dir) {
    float da = a1 - a0;
    // Angles from 0 to -pi/2 differ by -pi/2; with dir 2 a turn is added and the arc sweeps 3 pi/2
    // the long way round, while any other dir keeps the quarter turn.
    if (dir == 2) {
        if (std::fabs(da) >= kTwoPi) {
            da = kTwoPi;
        } else {
            while (da < 0.0f) da += kTwoPi;  // |da| < 2 pi: at most once
        }
    } else {
        if (std::fabs(da) >= kTwoPi) {
            da = -kTwoPi;
        } else {
            while (da > 0.0f) da -= kTwoPi;
        }
    }

    // Rounds the sweep to the nearest number of quarter turns, but at least one: 3 pi/2 gives 3.5
    // and so 3 cubics, a full turn 4.5 and so 4.
    const float pieces = std::fabs(da) / kQuarterTurn + 0.5f;
    int n = 1;
    if (pieces >= 1.0f) {  // also rejects not-a-number
        n = pieces >= 5.0f ? 5 : static_cast<int>(pieces);
    }

    const float hda = (da / static_cast<float>(n)) / 2.0f;
    // A zero sweep has no tangent length to speak of: its cubic collapses onto the point.
    float kappa = 0.0f;
    if (std::sin(hda) != 0.0f) {
        // hda is half the sweep of one piece, and this is the standard handle length for a unit
        // circle, 4/3 tan(hda/2). For a quarter turn hda is pi/4 and the result about 0.5523.
        kappa = std::fabs(kFourThirds * (1.0f - std::cos(hda)) / std::sin(hda));
    }
    // The handles follow the sweep: every direction other than 2 runs towards decreasing angles.
    if (dir != 2) kappa = -kappa;

    Vec2 previous;
    Vec2 previousHandle;
    for (int i = 0; i <= n; ++i) {
        const float angle = a0 + da * (static_cast<float>(i) / static_cast<float>(n));
        const float dx = std::cos(angle);
        const float dy = std::sin(angle);
        const Vec2 point(cx + dx * r, cy + dy * r);
        // The tangent at this point, scaled to handle length. It is added to the point when a
        // cubic leaves it and subtracted when one arrives, so neighbouring pieces meet without a
        // kink.
        const Vec2 handle(-dy * r * kappa, dx * r * kappa);
        // The first pass only reaches the start of the arc: by a straight line from the current
        // contour, or by a new contour if there is none.
        if (i == 0) {
            if (mCurrent != nullptr) {
                lineTo(point);
            } else {
                moveTo(point);
            }
        } else {
            bezierTo(previous + previousHandle, point - handle, point);
        }
        previous = point;
        previousHandle = handle;
    }
}

// Projects the point onto the line through a and b, limits the parameter to the segment and
// measures from there. For p (3,4), a (0,0), b (2,0) the parameter 6/4 is cut to 1, so the
// distance is taken to b: 1 + 16 = 17.
float Shape::distPtSegSquared(float px, float py, float ax, float ay, float bx, float by) {
    const float pqx = bx - ax;
    const float pqy = by - ay;
    float dx = px - ax;
    float dy = py - ay;
    const float d = pqx * pqx + pqy * pqy;
    float t = pqx * dx + pqy * dy;
    // When a and b coincide both products are 0, t stays 0 and the result is the distance to a.
    if (d > 0.0f) t /= d;
    t = std::clamp(t, 0.0f, 1.0f);
    dx = ax + t * pqx - px;
    dy = ay + t * pqy - py;
    return dx * dx + dy * dy;
}

// Rounds the corner at (x1, y1) between the contour's last point and (x2, y2) with a circle
// touching both legs. The contour ends where the circle meets the second leg, not at (x2, y2).
// From (0,0) by (10,0) towards (10,10) with radius 2 it draws a line to (8,0) and an arc about
// (8,2) to (10,2).
void Shape::arcTo(float x1, float y1, float x2, float y2, float radius) {
    if (mCurrent == nullptr) return;
    const Vec2 p0 = mCurrent->getLastPoint();
    const float x0 = p0.x;
    const float y0 = p0.y;
    constexpr float kTol = 1e-6f;
    // Cases without a usable corner become a plain line: a leg of no length, which could not be
    // normalised, a corner lying on the straight line between its neighbours, or a tiny radius.
    // The distance is squared, so the tolerance is too.
    if (Vec2::equalWithTolerance(x0, y0, x1, y1, kTol) || Vec2::equalWithTolerance(x1, y1, x2, y2, kTol) ||
        distPtSegSquared(x1, y1, x0, y0, x2, y2) < kTol * kTol || radius < kTol) {
        lineTo(x1, y1);
        return;
    }

    Vec2 d0(x0 - x1, y0 - y1);
    Vec2 d1(x2 - x1, y2 - y1);
    d0.normalize();
    d1.normalize();
    // Rounding can push the dot product of two unit vectors just past 1, where acos returns
    // not-a-number.
    const float a = std::acos(std::clamp(d0.dot(d1), -1.0f, 1.0f));
    // Distance from the corner to both touching points. At a right angle it equals the radius; it
    // grows without bound as the legs fold back onto each other and a nears 0. The negated
    // comparison below also catches not-a-number.
    const float d = radius / std::tan(a / 2.0f);
    if (!(d <= 10000.0f)) {  // nearly straight on: the circle would lie far away
        lineTo(x1, y1);
        return;
    }

    float cx, cy, a0, a1;
    int dir;
    // The centre lies inside the corner: on the side of the incoming direction (-d0) towards
    // which the path turns.
    if (d1.x * d0.y - d0.x * d1.y > 0.0f) {
        // From the corner, d along the incoming leg reaches the touching point, and radius at
        // right angles to that leg reaches the centre. The other branch mirrors the perpendicular
        // step and the angles.
        cx = x1 + d0.x * d + d0.y * radius;
        cy = y1 + d0.y * d - d0.x * radius;
        a0 = std::atan2(d0.x, -d0.y);
        a1 = std::atan2(-d1.x, d1.y);
        dir = 2;
    } else {
        cx = x1 + d0.x * d - d0.y * radius;
        cy = y1 + d0.y * d + d0.x * radius;
        a0 = std::atan2(-d0.x, d0.y);
        a1 = std::atan2(d1.x, -d1.y);
        dir = 1;
    }
    // A contour is current here, so arc itself adds the line from the last point to the first
    // touching point.
    arc(cx, cy, radius, a0, a1, dir);
}

// Goes from (x, y) along +y first. For positive sizes roundRect and ellipse run round in the same
// sense, so their contours have matching orientation; a single negative size reverses it.
void Shape::rect(float x, float y, float w, float h) {
    moveTo(x, y);
    lineTo(x, y + h);
    lineTo(x + w, y + h);
    lineTo(x + w, y);
    closePath();
}

void Shape::rect(const Rect& r) { rect(r.x, r.y, r.width, r.height); }

void Shape::roundRect(float x, float y, float w, float h, float r, RoundRectType type) {
    if (r < 0.1f) {
        rect(x, y, w, h);
        return;
    }
    // Each radius is limited to half its side and takes the side's sign, so that adding it to x or
    // y still moves into the box. With w = -10 and r = 8, rx is -5.
    const float rx = std::min(r, std::fabs(w) * 0.5f) * (w < 0.0f ? -1.0f : 1.0f);
    const float ry = std::min(r, std::fabs(h) * 0.5f) * (h < 0.0f ? -1.0f : 1.0f);
    // Measured from the box corner rather than from the end of the curve, so it is 1 minus the
    // factor ellipse uses: 1 - 0.5523 = 0.4477.
    const float k = kRoundRectKappa;
    // The type serves as a bit mask, one bit per rounded corner; a corner whose bit is clear is
    // drawn as a sharp point.
    const int corners = static_cast<int>(type);

    if (corners & RoundRectTopLeft) {
        // Starts on the top edge past the corner; closing the path at the end supplies the rest of
        // that edge.
        moveTo(x + rx, y);
        bezierTo(x + rx * k, y, x, y + ry * k, x, y + ry);
    } else {
        moveTo(x, y);
    }
    if (corners & RoundRectBottomLeft) {
        lineTo(x, y + h - ry);
        bezierTo(x, y + h - ry * k, x + rx * k, y + h, x + rx, y + h);
    } else {
        lineTo(x, y + h);
    }
    if (corners & RoundRectBottomRight) {
        lineTo(x + w - rx, y + h);
        bezierTo(x + w - rx * k, y + h, x + w, y + h - ry * k, x + w, y + h - ry);
    } else {
        lineTo(x + w, y + h);
    }
    if (corners & RoundRectTopRight) {
        lineTo(x + w, y + ry);
        bezierTo(x + w, y + ry * k, x + w - rx * k, y, x + w - rx, y);
    } else {
        lineTo(x + w, y);
    }
    closePath();
}

void Shape::roundRect(const Rect& rc, float r, RoundRectType type) {
    roundRect(rc.x, rc.y, rc.width, rc.height, r, type);
}

// Four quarter cubics from the leftmost point, through (cx, cy + ry) first. Negative radii are not
// corrected and mirror the contour.
void Shape::ellipse(float cx, float cy, float rx, float ry) {
    const float k = kEllipseKappa;
    moveTo(cx - rx, cy);
    bezierTo(cx - rx, cy + ry * k, cx - rx * k, cy + ry, cx, cy + ry);
    bezierTo(cx + rx * k, cy + ry, cx + rx, cy + ry * k, cx + rx, cy);
    bezierTo(cx + rx, cy - ry * k, cx + rx * k, cy - ry, cx, cy - ry);
    bezierTo(cx - rx * k, cy - ry, cx - rx, cy - ry * k, cx - rx, cy);
    closePath();
}

void Shape::ellipse(Vec2 centre, float rx, float ry) { ellipse(centre.x, centre.y, rx, ry); }

void Shape::circle(float cx, float cy, float r) { ellipse(cx, cy, r, r); }

void Shape::circle(Vec2 centre, float r) { ellipse(centre.x, centre.y, r, r); }

void Shape::segmentCircle(Vec2 centre, float radius, int count) {
    appendPath(Path::segmentCircle(centre, radius, count));
}

void Shape::lineStrip(const std::vector<Vec2>& points) { appendPath(Path::lineStrip(points)); }

void Shape::smoothLineStrip(const std::vector<Vec2>& points, bool closed, float error) {
    appendPath(Path::smoothLineStrip(points, closed, error));
}

// Takes ownership of the path. The current contour is dropped even when path is null, so lineTo
// cannot extend either the old or the appended contour afterwards.
void Shape::appendPath(Path* path) {
    mCurrent = nullptr;
    if (path == nullptr) {
        // Later operations expect every list entry to be a contour, so nothing is kept.
        WYLogInfo("path is nullptr");
        return;
    }
    mPaths.push_back(path);
    markDirty();
}

// Falls back from the current contour to the last one in the list, so the direction can still be
// read after closePath; the setters below choose their contour the same way.
Path2Direction Shape::getBackPathDirection() const {
    if (mCurrent != nullptr) return mCurrent->getDirection();
    if (!mPaths.empty()) return mPaths.back()->getDirection();
    return Path2DirectionSolid;
}

void Shape::setBackPathDirection() {
    Path* path = mCurrent != nullptr ? mCurrent : (mPaths.empty() ? nullptr : mPaths.back());
    if (path == nullptr) return;
    path->setDirection();
    markDirty();
}

void Shape::setBackPathDirection(Path2Direction direction) {
    Path* path = mCurrent != nullptr ? mCurrent : (mPaths.empty() ? nullptr : mPaths.back());
    if (path == nullptr) return;
    path->setDirection(direction);
    markDirty();
}

void Shape::setPathDirection(Path2Direction direction, unsigned index) {
    if (index >= mPaths.size()) return;
    mPaths[index]->setDirection(direction);
    markDirty();
}

// Marks every contour as well as the shape, and leaves the measuring to the next call that needs
// it.
void Shape::applyAffine(const Affine& affine) {
    for (Path* path : mPaths) {
        path->transform(affine);
        path->markPathDirty();
    }
    markDirty();
}

void Shape::applyMatrix(const Mat4* matrix) {
    if (matrix == nullptr) return;
    applyAffine(matrix->getAffine());
}

// Here and in translate and scale a fresh affine is applied to the stored coordinates, so
// successive calls build on each other: translate(10, 0) then scale(2, 2) takes x = 1 to 22.
void Shape::rotate(float degrees) {
    Affine affine;
    affine.setRotate(degrees);
    applyAffine(affine);
}

void Shape::translate(float tx, float ty) {
    Affine affine;
    affine.setTranslate(tx, ty);
    applyAffine(affine);
}

void Shape::scale(float xFactor, float yFactor) {
    Affine affine;
    affine.scale(xFactor, yFactor);
    applyAffine(affine);
}

// Unlike applyAffine, recomputes the shape's measures before returning.
void Shape::transform(const Affine& affine) {
    for (Path* path : mPaths) {
        path->transform(affine);
    }
    markDirty();
    updateCache();
}

Shape* Shape::duplicate() const {
    auto* shape = new Shape();
    for (const Path* path : mPaths) {
        shape->appendPath(path->duplicate());
    }
    // appendPath cleared the current contour on each pass. A current contour is the last in its
    // list, so the last duplicate takes its place.
    if (mCurrent != nullptr && !shape->mPaths.empty()) {
        shape->mCurrent = shape->mPaths.back();
    }
    return shape;
}

void Shape::copy(Shape* other) {
    if (other == nullptr || other == this) return;
    clear();
    // Brings the source's measures up to date so that the values copied below belong to the
    // contours copied with them; this is why other is not const.
    other->updateCache();
    for (const Path* path : other->mPaths) {
        mPaths.push_back(path->duplicate());
    }
    if (other->mCurrent != nullptr && !mPaths.empty()) {
        mCurrent = mPaths.back();
    }
    mPathLengths = other->mPathLengths;
    mPathShares = other->mPathShares;
    mTotalLength = other->mTotalLength;
    mBbox = other->mBbox;
}

void Shape::clear() {
    for (Path* path : mPaths) {
        delete path;
    }
    mPaths.clear();
    // The contour it pointed to has just been deleted.
    mCurrent = nullptr;
    markDirty();
}

void Shape::cache() {
    measureParts(mPaths, mPathLengths, mPathShares, mTotalLength, mBbox, [](Path* path) { return path->getLength(); });
}

Rect Shape::getBbox() {
    updateCache();
    return mBbox;
}

float Shape::getLength() {
    updateCache();
    return mTotalLength;
}

// For use after contours were altered directly: their own caches are marked too, not just the
// totals kept here.
void Shape::markShapeDirty() {
    for (Path* path : mPaths) {
        path->markPathDirty();
    }
    markDirty();
}

void Shape::markShapePathDirty(unsigned long index) {
    if (index < mPaths.size()) {
        mPaths[index]->markPathDirty();
    }
    // Runs for an index out of range as well, so the totals are recomputed even when no contour
    // was marked.
    markDirty();
}

// Cuts the shape at a fraction of its total length and returns two new shapes, both owned by the
// caller and possibly empty; this shape keeps its contours. With shares 0.25 and 0.75 and fraction
// 0.4, the first contour goes whole to the first part and the second is cut at 0.15 / 0.75 = 0.2.
std::pair<Shape*, Shape*> Shape::split(float fraction) {
    updateCache();
    fraction = clampUnit(fraction);
    // A cut this close to an end would leave a sliver, so one side is simply the whole shape and
    // the other empty.
    if (fraction <= 1e-6f) {
        return {new Shape(), duplicate()};
    }
    if (1.0f - fraction <= 1e-6f) {
        return {duplicate(), new Shape()};
    }

    auto* first = new Shape();
    auto* second = new Shape();
    const size_t count = mPaths.size();
    size_t cut = count;
    float t = 0.0f;
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        if (fraction <= sum + mPathShares[i]) {
            cut = i;
            // The share is not zero here: a contour of no length adds nothing to the sum, so a
            // fraction that passed the previous sum passes this one too.
            t = (fraction - sum) / mPathShares[i];
            break;
        }
        sum += mPathShares[i];
    }

    // No contour was reached, because the list is empty or the rounded shares add up to less than
    // the fraction; everything belongs before the cut.
    if (cut == count) {
        for (const Path* path : mPaths) first->appendPath(path->duplicate());
    } else {
        for (size_t i = 0; i < cut; ++i) first->appendPath(mPaths[i]->duplicate());
        // The last contour is split whatever t is. An earlier one is split only when the cut falls
        // strictly inside it: with two shares of 0.5 and fraction 0.5, t is 1 and the first
        // contour stays whole.
        if (cut + 1 == count || (t > 0.0f && t < 1.0f)) {
            auto halves = mPaths[cut]->split(t);
            first->appendPath(halves.first);
            second->appendPath(halves.second);
        } else if (t >= 1.0f) {
            first->appendPath(mPaths[cut]->duplicate());
        } else {
            // Rounding put the cut at the very start of this contour: it belongs after the cut
            // (rather than being lost).
            second->appendPath(mPaths[cut]->duplicate());
        }
        for (size_t i = cut + 1; i < count; ++i) second->appendPath(mPaths[i]->duplicate());
    }
    first->updateCache();
    second->updateCache();
    return {first, second};
}

// Returns the stretch between two fractions of the length as a new shape the caller owns, empty
// when start is not below end. It cuts at start and then cuts the remainder.
Shape* Shape::split(float start, float end) {
    start = clampUnit(start);
    end = clampUnit(end);
    if (!(start < end)) {
        return new Shape();
    }
    auto [head, rest] = split(start);
    // The end is re-expressed as a fraction of the remainder: for 0.2 to 0.6 that is 0.4 / 0.8 =
    // 0.5. Since start is below end and end is at most 1, the divisor is above zero.
    auto [middle, tail] = rest->split((end - start) / (1.0f - start));
    delete head;
    delete rest;
    delete tail;
    return middle;
}

// Appends contours read from an array of objects, each with a "lines" array and optional "hole"
// and "open" flags. An entry of two points is a line, one of four a cubic. Unusable contours and
// entries are logged and skipped, so one bad item does not lose the rest.
void Shape::addPathFromJson(const rapidjson::Value& value) {
    if (!value.IsArray()) {
        WYLogWarn("Shape::addPathFromJson: path data is not an array");
        return;
    }
    bool clamped = false;
    for (rapidjson::SizeType c = 0; c < value.Size(); ++c) {
        const rapidjson::Value& contour = value[c];
        if (!contour.IsObject()) {
            WYLogWarn("Shape::addPathFromJson: contour %u is not an object, skipped", c);
            continue;
        }
        const bool hole = readBool(contour, "hole", false);
        const bool open = readBool(contour, "open", false);
        if (!contour.HasMember("lines") || !contour["lines"].IsArray() || contour["lines"].Empty()) {
            WYLogWarn("Shape::addPathFromJson: contour %u has no lines, skipped", c);
            continue;
        }
        const rapidjson::Value& lines = contour["lines"];
        bool started = false;
        for (rapidjson::SizeType e = 0; e < lines.Size(); ++e) {
            const rapidjson::Value& entry = lines[e];
            const rapidjson::SizeType size = entry.IsArray() ? entry.Size() : 0;
            if (size != 2 && size != 4) {
                WYLogWarn("Shape::addPathFromJson: contour %u entry %u is not a line or a cubic, skipped", c, e);
                continue;
            }
            Vec2 pts[4];
            // The start of every entry after the first is where the contour already stands.
            bool valid = true;
            // Later entries skip their first point without looking at it, so a gap or a malformed
            // value there goes unnoticed. After a skipped entry the next one continues from the
            // last good end point.
            for (rapidjson::SizeType k = started ? 1 : 0; k < size && valid; ++k) {
                valid = readPoint(entry[k], &pts[k], clamped);
            }
            if (!valid) {
                WYLogWarn("Shape::addPathFromJson: contour %u entry %u has a malformed point, skipped", c, e);
                continue;
            }
            // Waits until a whole entry has been read, so a contour with no valid entry adds
            // nothing to the shape.
            if (!started) {
                moveTo(pts[0]);
                started = true;
            }
            if (size == 2) {
                lineTo(pts[1]);
            } else {
                bezierTo(pts[1], pts[2], pts[3]);
            }
        }
        // Skipping is essential here: mCurrent may still be the previous contour, which would
        // otherwise be closed or turned into a hole by this contour's flags.
        if (!started) {
            WYLogWarn("Shape::addPathFromJson: contour %u has no usable segment, skipped", c);
            continue;
        }
        if (!open && mCurrent != nullptr) {
            // The contour closes but stays current, as the reader has always left it.
            mCurrent->closePath();
        }
        if (hole && mCurrent != nullptr) {
            mCurrent->setDirection(Path2DirectionHole);
        }
    }
    // One warning covers the whole call, however many coordinates were limited.
    if (clamped) {
        WYLogWarn("Shape::addPathFromJson: coordinates beyond %g clamped", static_cast<double>(kMaxCoordinate));
    }
}

// This and the create functions below return a new shape that the caller must delete.
Shape* Shape::createRect(const Rect& r) {
    return made([&](Shape& s) { s.rect(r); });
}

Shape* Shape::createRect(float x, float y, float w, float h) {
    return made([&](Shape& s) { s.rect(x, y, w, h); });
}

Shape* Shape::createRoundRect(float x, float y, float w, float h, float r, RoundRectType type) {
    return made([&](Shape& s) { s.roundRect(x, y, w, h, r, type); });
}

// A new shape has no current contour, so the arc begins with a moveTo and no leading line is
// drawn.
Shape* Shape::createArc(float cx, float cy, float r, float a0, float a1, int dir) {
    return made([&](Shape& s) { s.arc(cx, cy, r, a0, a1, dir); });
}

Shape* Shape::createCircle(Vec2 centre, float r) {
    return made([&](Shape& s) { s.circle(centre, r); });
}

Shape* Shape::createCircle(float cx, float cy, float r) {
    return made([&](Shape& s) { s.circle(cx, cy, r); });
}

Shape* Shape::createEllipse(Vec2 centre, float rx, float ry) {
    return made([&](Shape& s) { s.ellipse(centre, rx, ry); });
}

Shape* Shape::createEllipse(float cx, float cy, float rx, float ry) {
    return made([&](Shape& s) { s.ellipse(cx, cy, rx, ry); });
}

Shape* Shape::createSegmentCircle(Vec2 centre, float radius, int count) {
    return made([&](Shape& s) { s.segmentCircle(centre, radius, count); });
}

// The contour stays open and current, so the caller can go on with lineTo.
Shape* Shape::createLine(Vec2 a, Vec2 b) {
    return made([&](Shape& s) {
        s.moveTo(a);
        s.lineTo(b);
    });
}

Shape* Shape::createLine(float x0, float y0, float x1, float y1) { return createLine(Vec2(x0, y0), Vec2(x1, y1)); }

// Scales the given shape in place by a percentage and returns the same pointer, so no new object
// is made and a second call scales again. A ratio of 50 halves the coordinates; 100 leaves them
// untouched, and a null shape is returned as null.
Shape* Shape::convertByResolutionRatio(Shape* shape, const RenderSettings& settings) {
    const Orrin::Public::ResolutionRatio ratio = settings.resolutionRatio();
    if (shape != nullptr && ratio != 100) {
        const float f = static_cast<float>(ratio) / 100.0f;
        shape->scale(f, f);
    }
    return shape;
}

}  // namespace Orrin::Core
