// Path JSON: read into a shape, flattened, tessellated for fill and stroke, and through the polygon
// operations; no number that reaches the vertex buffers or the polygon is infinite or NaN.
#include <cmath>
#include <memory>
#include <vector>

#include "FuzzUtil.h"
#include "gl/shape/Brush.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/Line.h"
#include "gl/shape/Polygon.h"
#include "gl/shape/Shape.h"
#include "gl/shape/ShapeFillCache.h"
#include "gl/shape/ShapeStrokeCache.h"
#include "gl/shape/ShapeVertexBuffer.h"
#include "template/JsonUtil.h"

using namespace Orrin::Core;

namespace {

bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Points at most this many are flattened, so that a huge outline cannot stall a run.
constexpr size_t kMaxPoints = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyfuzz::scratch();
    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, reinterpret_cast<const char*>(data), size)) return 0;
    Shape shape;
    shape.addPathFromJson(doc);
    // Summed over the segments of all paths, so the limit below applies to the whole outline and
    // not to each path.
    size_t points = 0;
    for (const Path* path : shape.getPaths()) {
        for (const auto* segment : path->getSegments()) {
            for (const Vec2& p : segment->getPoints()) FUZZ_CHECK(finite(p));
            points += segment->getPoints().size();
        }
    }
    // The limit is inclusive: 20000 points go on, 20001 stop here, after their coordinates have
    // been checked.
    if (points == 0 || points > kMaxPoints) return 0;

    // Declared outside the loop because the drawables of both passes get the same raw pointer, for
    // fill and for stroke; it has to outlive them.
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 0, 0, 1)));
    for (bool antiAlias : {false, true}) {
        DrawableShape drawable(nullptr, false);
        drawable.setFillBrush(brush.get());
        drawable.setStrokeBrush(brush.get());
        drawable.setStrokeWidth(3.0f);
        drawable.setContentShape(&shape);
        drawable.setAntiAlias(antiAlias);
        // Both caches are run once the brushes, width, shape and antialiasing are set, and before
        // the vertices are read, so that the loop below sees what they produced.
        drawable.getFillShapeCache()->cacheShape(true);
        drawable.getStrokeCache()->cacheShape(true);
        for (const ShapeBufferVertex& v : *drawable.getVertexBuffer()->getShaderVertices()) {
            FUZZ_CHECK(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) && std::isfinite(v.v));
        }
        // The shape is a local that the next pass and the polygon still use, so the drawable lets
        // go of it before it is destroyed.
        drawable.setContentShape(nullptr);
    }

    Polygon polygon;
    polygon.flatFromShape(&shape, 1.0f);
    for (const Vec2& p : polygon.points()) FUZZ_CHECK(finite(p));
    // Flattening can change the number of points, so the limit is tested again on the result.
    // Fewer than 3 points enclose no area. That test comes first, so a negative count never
    // reaches the cast.
    if (polygon.getPointCount() < 3 || static_cast<size_t>(polygon.getPointCount()) > kMaxPoints) return 0;
    FUZZ_CHECK(std::isfinite(polygon.getArea()));
    std::unique_ptr<Shape> smooth(polygon.smoothToShape(2.0f));
    // A null result is accepted and skipped.
    if (smooth) {
        for (const Path* path : smooth->getPaths()) {
            for (const auto* segment : path->getSegments()) {
                for (const Vec2& p : segment->getPoints()) FUZZ_CHECK(finite(p));
            }
        }
    }
    // Both operations get the same vector, and the loop below owns what it holds at the end: each
    // piece is checked, then deleted.
    std::vector<Polygon*> pieces;
    polygon.expandPolygon(pieces, 2.0f);
    polygon.splitOverlapPolygon(pieces);
    for (Polygon* piece : pieces) {
        for (const Vec2& p : piece->points()) FUZZ_CHECK(finite(p));
        delete piece;
    }
    return 0;
}
