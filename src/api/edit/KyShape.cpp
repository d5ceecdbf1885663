/*
 * Puts the host's pen calls, figures and transforms onto one owned edit-layer shape, narrowing
 * coordinates to float and reordering curve points on the way. Reading back goes two ways:
 * getPaths converts each sub-path to a host path, and getBbox builds a temporary drawing shape and
 * measures that. The two static converters work on single paths and touch no KyShape object.
 */
#include "api/edit/KyShape.h"
#include "api/edit/internal/AffineConvert.h"
#include "edit/KyUtilTools.h"
#include "edit/public/KyWYSegmentPath.h"
#include "edit/public/KyWYShape.h"
#include "gl/shape/Shape.h"

namespace {
// Whole numbers up to 16777216 pass through exactly; larger or fractional ones may be rounded.
float f(double v) { return static_cast<float>(v); }
KyPoint point(const KyEdit::KyWYVec2& v) { return KyPoint{v.x, v.y}; }
}  // namespace

KyShape::KyShape() : mShape(std::make_unique<KyEdit::KyWYShape>()) {}

// Null becomes an empty shape, so mShape is set after every constructor and the methods use it
// unchecked.
KyShape::KyShape(const KyEdit::KyWYShape* shape)
    : mShape(shape != nullptr ? std::make_unique<KyEdit::KyWYShape>(*shape) : std::make_unique<KyEdit::KyWYShape>()) {}

// Declaring the copy operations leaves the class without moves, so moving a KyShape copies it and
// the source keeps its shape.
KyShape::KyShape(const KyShape& other) : KyShape(other.mShape.get()) {}

KyShape& KyShape::operator=(const KyShape& other) {
    // Assigns into the existing shape instead of replacing it, so a pointer obtained from getShape
    // stays valid.
    if (this != &other) *mShape = *other.mShape;
    return *this;
}

KyShape::~KyShape() = default;

void KyShape::clear() { mShape->clear(); }

void KyShape::moveTo(KyPoint p) { mShape->moveTo(f(p.x), f(p.y)); }

void KyShape::lineTo(KyPoint p) { mShape->lineTo(f(p.x), f(p.y)); }

void KyShape::bezierTo(KyPoint end, KyPoint c1, KyPoint c2) {
    // The host passes the end point first, the edit layer takes it last.
    mShape->bezierTo(f(c1.x), f(c1.y), f(c2.x), f(c2.y), f(end.x), f(end.y));
}

void KyShape::quadTo(KyPoint end, KyPoint c) { mShape->bezierTo(f(c.x), f(c.y), f(end.x), f(end.y)); }

void KyShape::closePath() { mShape->closePath(); }

void KyShape::rect(KyRect r) { mShape->rect(f(r.x), f(r.y), f(r.width), f(r.height)); }

void KyShape::roundRect(KyRect r, double corner) {
    mShape->roundRect(f(r.x), f(r.y), f(r.width), f(r.height), f(corner));
}

void KyShape::ellipse(KyPoint c, double rx, double ry) { mShape->ellipse(f(c.x), f(c.y), f(rx), f(ry)); }

void KyShape::circle(KyPoint c, double r) { mShape->circle(f(c.x), f(c.y), f(r)); }

void KyShape::rotate(double degrees) { mShape->rotate(f(degrees)); }

void KyShape::translate(KyPoint d) { mShape->translate(f(d.x), f(d.y)); }

void KyShape::scale(KySize s) { mShape->scale(f(s.width), f(s.height)); }

void KyShape::transform(const KyAffineTransform& t) { mShape->applyTransform(toEditAffine(t)); }

std::vector<KyBezierPath> KyShape::getPaths() const {
    std::vector<KyBezierPath> paths;
    for (const KyEdit::KyWYSegmentPath* path : mShape->segments()) paths.push_back(convertWYPathToUIPath(*path));
    return paths;
}

KyRect KyShape::getBbox() const {
    const std::unique_ptr<Orrin::Core::Shape> shape = KyEdit::KyUtilTools::ConvertKyShapeToWyShape(*mShape);
    // Without a converted shape there is nothing to measure, so the answer is the zero rectangle.
    if (!shape) return KyRect{};
    const Orrin::Core::Rect box = shape->getBbox();
    return KyRect{box.x, box.y, box.width, box.height};
}

std::unique_ptr<KyEdit::KyWYSegmentPath> KyShape::convertUIPathToWYPath(const KyBezierPath* path) {
    if (path == nullptr) return nullptr;
    auto out = std::make_unique<KyEdit::KyWYSegmentPath>();
    // Points are stored with controls before the end point, the order bezierTo expects. A path
    // without elements gives an empty result, not null.
    for (const KyBezierElement& e : path->elements()) {
        const KyPoint* p = e.points;
        switch (e.type) {
            case KyBezierElement::MoveTo:
                out->moveTo(f(p[0].x), f(p[0].y));
                break;
            case KyBezierElement::LineTo:
                out->lineTo(f(p[0].x), f(p[0].y));
                break;
            case KyBezierElement::QuadCurveTo:
                out->bezierTo(f(p[0].x), f(p[0].y), f(p[1].x), f(p[1].y));
                break;
            case KyBezierElement::CurveTo:
                out->bezierTo(f(p[0].x), f(p[0].y), f(p[1].x), f(p[1].y), f(p[2].x), f(p[2].y));
                break;
            case KyBezierElement::Close:
                out->closePath(true);
                break;
        }
    }
    return out;
}

KyBezierPath KyShape::convertWYPathToUIPath(const KyEdit::KyWYSegmentPath& path) {
    KyBezierPath out;
    const std::vector<KyEdit::KyWYVec2>& points = path.points();
    if (points.empty()) return out;
    out.moveToPoint(point(points[0]));
    // Segment i runs from point i to point i + 1, so four points give three segments here. Writing
    // i + 1 on the left avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        if (path.isBezierCurve(i)) {
            // The curve's tangents are looked up by segment index, and the end point again goes
            // first.
            out.addCurveToPoint(point(points[i + 1]), point(path.controlPoint1(i)), point(path.controlPoint2(i)));
        } else {
            out.addLineToPoint(point(points[i + 1]));
        }
    }
    // The closing segment is straight whatever the end tangents.
    if (path.isClosed()) out.closePath();
    return out;
}
