/*
 * Supplies the heavier geometry of the 2-D vector: comparisons, projections, rotations, side tests
 * and segment intersection. Methods returning Vec2& work in place and return the same object for
 * chaining, while those returning Vec2 leave their operands alone. Lengths rest on lengthSquare(),
 * and both line-distance methods share one perpendicular-foot helper. Angles are converted to
 * radians just around the trigonometric calls.
 */
#include "foundation/math/Vec2.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Core {

// index counts floats, not pairs, so the second point of a packed array starts at index 2.
void Vec2::fromArray(const float* values, int index) {
    if (values == nullptr) return;
    x = values[index];
    y = values[index + 1];
}

bool Vec2::equal(const Vec2& v, float tolerance) const {
    return std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance;
}

// With tolerance 0 even identical points compare unequal, whereas equal() includes its bound.
bool Vec2::equalWithTolerance(float x1, float y1, float x2, float y2, float tolerance) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return dx * dx + dy * dy < tolerance * tolerance;
}

bool Vec2::equalWithTolerance(const Vec2& a, const Vec2& b, float tolerance) {
    return equalWithTolerance(a.x, a.y, b.x, b.y, tolerance);
}

bool Vec2::isDuplicate(const Vec2& a, const Vec2& b) {
    return std::fabs(b.x - a.x) < 0.25f && std::fabs(b.y - a.y) < 0.25f;
}

// Scaling by both lengths makes kTolerance a bound on the sine of the angle, whatever the vector
// sizes. Opposite directions pass, and <= lets a zero vector pass too.
bool Vec2::isCollinear(const Vec2& v) const {
    return std::fabs(x * v.y - y * v.x) <= kTolerance * std::sqrt((x * x + y * y) * (v.x * v.x + v.y * v.y));
}

bool Vec2::isOrthogonal(const Vec2& v) const {
    return std::fabs(x * v.x + y * v.y) <= kTolerance * std::sqrt((x * x + y * y) * (v.x * v.x + v.y * v.y));
}

Vec2 Vec2::modulo(const Vec2& v) const { return {std::fmod(x, v.x), std::fmod(y, v.y)}; }

float Vec2::length() const { return std::sqrt(lengthSquare()); }

float Vec2::distance(const Vec2& v) const { return (*this - v).length(); }

float Vec2::distanceSquared(const Vec2& a, const Vec2& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

Vec2& Vec2::setLength(float len) {
    if (isZero()) {
        set(len, 0.0f);
    } else {
        // A negative len reverses the direction. (3, 4) with len 10 is scaled by 2 to (6, 8).
        mult(len / length());
    }
    return *this;
}

float Vec2::normalize(float* px, float* py) {
    const float len = std::sqrt(*px * *px + *py * *py);
    // Shorter vectors stay as they are, so a zero pair remains zero here, while the member
    // normalize() turns it into (1, 0).
    if (len > kTolerance) {
        const float k = 1.0f / len;
        *px *= k;
        *py *= k;
    }
    return len;
}

Vec2 Vec2::project(const Vec2& v) const {
    if (v.isZero()) return {};
    // Dividing by v.dot(v) means v need not be unit length: (3, 4) onto (2, 0) gives 2 * 6/4, so
    // (3, 0).
    return v * (dot(v) / v.dot(v));
}

namespace {
// a and b must differ, because the squared length of ab is the divisor. t is not clamped, so the
// foot may lie beyond either point: p (3, 5) on the line (0, 0)-(2, 0) has t = 1.5 and foot (3,
// 0).
Vec2 footOnLine(const Vec2& p, const Vec2& a, const Vec2& b) {
    const Vec2 ab = b - a;
    const float t = (p - a).dot(ab) / ab.dot(ab);
    return a + ab * t;
}
}  // namespace

float Vec2::distanceToLine(const Vec2& a, const Vec2& b) const { return distance(footOnLine(*this, a, b)); }

float Vec2::lineProjectionLength(const Vec2& a, const Vec2& b) const { return a.distance(footOnLine(*this, a, b)); }

float Vec2::getAngle() const {
    // atan2 can return pi for a zero vector holding -0.0; this keeps the result at 0.
    if (isZero()) return 0.0f;
    return std::atan2(y, x) * kRadToDeg;
}

Vec2& Vec2::setAngle(float degrees) {
    // The length must be read before set() overwrites the components. A zero vector stays zero.
    const float len = length();
    const float r = degrees * kDegToRad;
    set(std::cos(r) * len, std::sin(r) * len);
    return *this;
}

// Cross and dot both carry the product of the lengths, so atan2 needs no normalizing: (1, 0) to
// (0, 1) gives 90, the reverse -90.
float Vec2::angleBetween(const Vec2& v) const { return std::atan2(cross(v), dot(v)) * kRadToDeg; }

// Zero counts as positive, so (0, -1) is in quadrant 4 and the origin in 1.
int Vec2::getQuadrant() const {
    if (x >= 0.0f) return y >= 0.0f ? 1 : 4;
    return y >= 0.0f ? 2 : 3;
}

Vec2& Vec2::rotate(float degrees) {
    if (degrees == 0.0f) return *this;
    const float r = degrees * kDegToRad;
    const float c = std::cos(r);
    // set() receives both results by value, so each is computed from the old x and y.
    const float s = std::sin(r);
    set(x * c - y * s, x * s + y * c);
    return *this;
}

Vec2& Vec2::rotateAround(float degrees, const Vec2& centre) {
    if (degrees == 0.0f) return *this;
    // Shifts the centre to the origin and back: (2, 1) around (1, 1) by 90 degrees goes (1, 0),
    // (0, 1), (1, 2).
    sub(centre);
    rotate(degrees);
    add(centre);
    return *this;
}

Vec2 Vec2::rotateRound(float degrees, const Vec2& centre) const {
    Vec2 copy(*this);
    copy.rotateAround(degrees, centre);
    return copy;
}

Vec2& Vec2::getMin(const Vec2& v) {
    x = std::min(x, v.x);
    y = std::min(y, v.y);
    return *this;
}

Vec2& Vec2::getMax(const Vec2& v) {
    x = std::max(x, v.x);
    y = std::max(y, v.y);
    return *this;
}

Vec2& Vec2::clamp(const Vec2& lo, const Vec2& hi) {
    if (x < lo.x)
        x = lo.x;
    else if (x > hi.x)
        x = hi.x;
    if (y < lo.y)
        y = lo.y;
    else if (y > hi.y)
        y = hi.y;
    return *this;
}

// Zero in v counts as not positive, so a positive component facing it is negated. (3, -2)
// following (-1, 4) becomes (-3, 2).
Vec2& Vec2::followSigns(const Vec2& v) {
    if ((x > 0.0f) != (v.x > 0.0f)) x = -x;
    if ((y > 0.0f) != (v.y > 0.0f)) y = -y;
    return *this;
}

float Vec2::signedArea(const Vec2& a, const Vec2& b, const Vec2& c) {
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// A point exactly on the line counts with the negative side. The line through a and b is infinite;
// just c-d is treated as a segment.
bool Vec2::intersecting(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    return (signedArea(a, b, c) > 0.0f) != (signedArea(a, b, d) > 0.0f);
}

namespace {
int signOf(float f) { return f > 0.0f ? 1 : (f < 0.0f ? -1 : 0); }
}  // namespace

// Each axis must differ in sign or be zero in both, and at least one must differ: (1, 0) and (-1,
// 0) pass, (1, 1) and (-1, 1) do not.
bool Vec2::oppositeQuadrant(const Vec2& a, const Vec2& b) {
    const int ax = signOf(a.x), ay = signOf(a.y), bx = signOf(b.x), by = signOf(b.y);
    const bool xOk = ax != bx || ax == 0;
    const bool yOk = ay != by || ay == 0;
    return xOk && yOk && (ax != bx || ay != by);
}

// Sign of (a - b) dot v: true when v points from b towards a.
bool Vec2::anchorOutwardD(const Vec2& v, const Vec2& a, const Vec2& b) {
    return a.x * v.x - b.x * v.x + a.y * v.y - b.y * v.y > 0.0f;
}

// Flips v when the test equals flag and reports whether it did. With flag false, a v perpendicular
// to a - b is flipped too.
bool Vec2::anchorOutward(Vec2& v, const Vec2& a, const Vec2& b, bool flag) {
    if (anchorOutwardD(v, a, b) == flag) {
        v = v.negate();
        return true;
    }
    return false;
}

// For size (100, 50), centred (10, 5) maps to (60, 20), and topLeftToCenterPoint() maps it back.
Vec2 Vec2::centerToTopLefetPoint(const Vec2& p, const Vec2& size) { return {p.x + size.x * 0.5f, size.y * 0.5f - p.y}; }

Vec2 Vec2::topLeftToCenterPoint(const Vec2& p, const Vec2& size) { return {p.x - size.x * 0.5f, size.y * 0.5f - p.y}; }

int8_t Vec2::intersect(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, Vec2& out, double* t, double* u) {
    const float denominator = (d.y - c.y) * (b.x - a.x) - (d.x - c.x) * (b.y - a.y);
    const float numeratorA = (d.x - c.x) * (a.y - c.y) - (d.y - c.y) * (a.x - c.x);
    const float numeratorB = (b.x - a.x) * (a.y - c.y) - (b.y - a.y) * (a.x - c.x);
    // Must precede the parallel test, which would also catch this case. out becomes the midpoint
    // of a-b, whether or not the segments overlap; t and u are not written on either early return.
    if (negligible(numeratorA) && negligible(numeratorB) && negligible(denominator)) {
        out = (a + b) * 0.5f;
        return kIntersectCollinear;
    }
    if (negligible(denominator)) {
        out.setZero();
        return kIntersectParallel;
    }
    const float ua = numeratorA / denominator;
    const float ub = numeratorB / denominator;
    if (t != nullptr) *t = ua;
    if (u != nullptr) *u = ub;
    // out lies on both infinite lines even when an outside code is returned. For (0, 0)-(4, 0) and
    // (1, -1)-(1, 1), ua is 2/8 and ub 4/8, giving (1, 0).
    out = a + (b - a) * ua;
    // Endpoints count as inside, since parameters 0 and 1 pass.
    const bool outA = ua < 0.0f || ua > 1.0f;
    const bool outB = ub < 0.0f || ub > 1.0f;
    if (outA && outB) return kIntersectOutsideBoth;
    if (outA) return kIntersectOutsideFirst;
    if (outB) return kIntersectOutsideSecond;
    return kIntersectInside;
}

}  // namespace Orrin::Core
