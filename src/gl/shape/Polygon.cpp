/*
 * Holds a ring twice, as float points and as the scaled integers Clipper works on, and turns
 * Clipper's results into new polygons. addPoint and clear change both lists together, so index i
 * is the same point in each. Area, the inside test and smoothing read the floats; offsetting and
 * splitting read the integers. A Clipper exception is logged and leaves the caller's list as it
 * was.
 */
#include "gl/shape/Polygon.h"

#include <cmath>

#include "foundation/CoreLog.h"
#include "gl/shape/FlattenShape.h"
#include "gl/shape/PolygonPrivateData.h"
#include "gl/shape/Shape.h"

namespace Orrin::Core {

// Used when points are added, when an offset distance is scaled and when results are divided back,
// so all three must see the same value.
int kPrecisionScale = 100;

namespace {

// Clipper rejects coordinates beyond its 62-bit range and converting a non-finite or huge float
// to an integer is undefined, so scaled values are kept well inside.
constexpr double kMaxScaled = 1e15;

ClipperLib::cInt toScaled(float v) {
    const float scaled = v * static_cast<float>(Polygon::precisionScale());
    // Tested first because not-a-number fails both range checks below and would reach the cast.
    if (std::isnan(scaled)) return 0;
    if (scaled >= kMaxScaled) return static_cast<ClipperLib::cInt>(kMaxScaled);
    if (scaled <= -kMaxScaled) return -static_cast<ClipperLib::cInt>(kMaxScaled);
    return static_cast<ClipperLib::cInt>(scaled);  // truncates towards zero
}

void appendRings(const ClipperLib::Paths& solution, std::vector<Polygon*>& out) {
    for (const ClipperLib::Path& ring : solution) {
        auto* polygon = new Polygon();
        PolygonPrivateData::ConvertToPolygon(&ring, polygon);
        out.push_back(polygon);
    }
}

}  // namespace

int Polygon::precisionScale() { return kPrecisionScale >= 1 ? kPrecisionScale : 1; }

Polygon::Polygon() : mPrivate(new PolygonPrivateData()) {}

Polygon::Polygon(const std::vector<Vec2>& points) : Polygon() {
    for (const Vec2& p : points) addPoint(p);
}

Polygon::Polygon(const Polygon& other) : mPoints(other.mPoints), mPrivate(new PolygonPrivateData(*other.mPrivate)) {}

Polygon& Polygon::operator=(const Polygon& other) {
    if (this != &other) {
        mPoints = other.mPoints;
        *mPrivate = *other.mPrivate;
    }
    return *this;
}

Polygon::~Polygon() { delete mPrivate; }

void Polygon::addPoint(const Vec2& p) {
    mPoints.push_back(p);
    mPrivate->scaledPoints.emplace_back(toScaled(p.x), toScaled(p.y));
}

void Polygon::addPoint(float x, float y) { addPoint(Vec2(x, y)); }

void Polygon::clear() {
    mPoints.clear();
    mPrivate->scaledPoints.clear();
}

float Polygon::getArea() const {
    const size_t n = mPoints.size();
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        // Shoelace sum; the modulo joins the last point to the first. The square (0,0), (2,0),
        // (2,2), (0,2) adds 0, 4, 4 and 0, giving area 4.
        sum += mPoints[i].cross(mPoints[(i + 1) % n]);
    }
    return std::fabs(sum) * 0.5f;
}

bool Polygon::isPointInside(const Vec2& q) const {
    const size_t n = mPoints.size();
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2& pi = mPoints[i];
        const Vec2& pj = mPoints[j];
        // Treating an end at exactly q.y as upper makes a vertex where the ring passes through
        // count once, and it rules out horizontal edges, so the divisor is not zero.
        if ((pi.y >= q.y) != (pj.y >= q.y) && q.x <= (pj.x - pi.x) * (q.y - pi.y) / (pj.y - pi.y) + pi.x) {
            inside = !inside;
        }
    }
    return inside;
}

Shape* Polygon::smoothToShape(float error) const {
    auto* shape = new Shape();
    shape->smoothLineStrip(mPoints, false, error);
    return shape;
}

void Polygon::flatFromShape(Shape* shape, float precision) {
    FlattenShape flattener;
    flattener.setFlattenPercision(precision);
    flattener.flatten(shape, 1.0f);
    clear();
    const std::vector<PathFlattenPoint>& points = flattener.getPoints();
    for (const PathCache& record : flattener.getPaths()) {
        for (int i = 0; i < record.count; ++i) {
            const PathFlattenPoint& p = points[record.first + i];
            addPoint(p.x, p.y);
        }
    }
}

void Polygon::expandPolygon(std::vector<Polygon*>& out, float distance) const {
    double delta = static_cast<double>(distance * static_cast<float>(precisionScale()));
    // fmin and fmax ignore not-a-number and would return the bound, an enormous offset.
    if (std::isnan(delta)) return;
    delta = std::fmax(-kMaxScaled, std::fmin(kMaxScaled, delta));
    ClipperLib::Paths solution;
    try {
        // With a mitre limit of 2, a corner whose tip would lie more than twice the offset away is
        // squared off.
        ClipperLib::ClipperOffset offsetter(2.0, 0.25);
        offsetter.AddPath(mPrivate->scaledPoints, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        offsetter.Execute(solution, delta);
    } catch (const std::exception& e) {
        WYLogWarn("Polygon::expandPolygon failed: %s", e.what());
        return;
    }
    appendRings(solution, out);
}

void Polygon::splitOverlapPolygon(std::vector<Polygon*>& out) const {
    ClipperLib::Paths solution;
    try {
        ClipperLib::Clipper clipper(0);
        // Makes Clipper separate rings that touch themselves at a vertex; it has to be set before
        // Execute.
        clipper.StrictlySimple(true);
        clipper.AddPath(mPrivate->scaledPoints, ClipperLib::ptSubject, true);
        clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (const std::exception& e) {
        WYLogWarn("Polygon::splitOverlapPolygon failed: %s", e.what());
        return;
    }
    appendRings(solution, out);
}

}  // namespace Orrin::Core
