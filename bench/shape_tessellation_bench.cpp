// Time to flatten and tessellate one 1,000-point mask outline. A mask's outline is rebuilt every
// frame, so this runs once per masked layer per frame. Reported times are per outline.
//
// Run: build/bench/shape_tessellation_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/math/Vec2.h"
#include "gl/shape/Brush.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/FlattenShape.h"
#include "gl/shape/Shape.h"
#include "gl/shape/ShapeFillCache.h"
#include "gl/shape/ShapeStrokeCache.h"

using namespace Orrin::Core;

namespace {

constexpr int kOutlinePoints = 1000;
constexpr float kPi = 3.14159265358979f;

// A wavy closed outline of kOutlinePoints corners around (500, 500): concave and convex turns,
// like a traced mask.
std::unique_ptr<Shape> polylineOutline() {
    std::vector<Vec2> points;
    points.reserve(kOutlinePoints + 1);
    for (int i = 0; i < kOutlinePoints; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kOutlinePoints;
        const float r = 400.0f + 40.0f * std::sin(12.0f * a);
        points.emplace_back(500.0f + r * std::cos(a), 500.0f + r * std::sin(a));
    }
    points.push_back(points.front());
    auto shape = std::make_unique<Shape>();
    shape->lineStrip(points);
    return shape;
}

// The same outline as kOutlinePoints smooth cubic vertices (Catmull-Rom tangents), as the path
// JSON of a mask holds it.
std::unique_ptr<Shape> curvedOutline() {
    const auto at = [](int i) {
        i = (i % kOutlinePoints + kOutlinePoints) % kOutlinePoints;
        const float a = 2.0f * kPi * static_cast<float>(i) / kOutlinePoints;
        const float r = 400.0f + 40.0f * std::sin(12.0f * a);
        return Vec2(500.0f + r * std::cos(a), 500.0f + r * std::sin(a));
    };
    auto shape = std::make_unique<Shape>();
    shape->moveTo(at(0));
    for (int i = 0; i < kOutlinePoints; ++i) {
        const Vec2 t0 = (at(i + 1) - at(i - 1)) * (1.0f / 6.0f);
        const Vec2 t1 = (at(i + 2) - at(i)) * (1.0f / 6.0f);
        shape->bezierTo(at(i) + t0, at(i + 1) - t1, at(i + 1));
    }
    shape->closePath();
    return shape;
}

void flatten(benchmark::State& state, std::unique_ptr<Shape> shape) {
    FlattenShape flattener;
    for (auto _ : state) {
        flattener.clear();
        flattener.flatten(shape.get(), 1.0f);
        benchmark::DoNotOptimize(flattener.getPoints().data());
    }
    state.counters["points"] = static_cast<double>(flattener.getPaths().front().count);
    state.SetLabel("per outline");
}

void BM_FlattenPolyline(benchmark::State& state) { flatten(state, polylineOutline()); }
BENCHMARK(BM_FlattenPolyline);

void BM_FlattenCurves(benchmark::State& state) { flatten(state, curvedOutline()); }
BENCHMARK(BM_FlattenCurves);

// Flattening plus one anti-aliased tessellation of the outline per iteration.
void tessellate(benchmark::State& state, std::unique_ptr<Shape> shape, bool fill) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    DrawableShape drawable(nullptr, false);
    if (fill) {
        drawable.setFillBrush(brush.get());
    } else {
        drawable.setStrokeBrush(brush.get());
        drawable.setLineJoin(DrawableShapeJoinRound);
    }
    drawable.setAntiAlias(true);
    drawable.setContentShape(shape.get());
    ShapeCache* cache = fill ? static_cast<ShapeCache*>(drawable.getFillShapeCache()) : drawable.getStrokeCache();
    for (auto _ : state) {
        cache->cacheShape(true);
        benchmark::DoNotOptimize(drawable.getVertexBuffer()->getShaderVertices()->data());
    }
    state.counters["vertices"] = static_cast<double>(drawable.getVertexBuffer()->getVertexCount());
    state.SetLabel("per outline");
}

// What a mask does per frame: the fill with its fringe.
void BM_FillTessellatePolyline(benchmark::State& state) { tessellate(state, polylineOutline(), true); }
BENCHMARK(BM_FillTessellatePolyline);

void BM_FillTessellateCurves(benchmark::State& state) { tessellate(state, curvedOutline(), true); }
BENCHMARK(BM_FillTessellateCurves);

// A round-joined stroke of the same outline.
void BM_StrokeTessellatePolyline(benchmark::State& state) { tessellate(state, polylineOutline(), false); }
BENCHMARK(BM_StrokeTessellatePolyline);

}  // namespace
