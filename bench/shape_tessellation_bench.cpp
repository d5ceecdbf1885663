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

// The same outline given as kOutlinePoints cubic vertices, as path JSON of a mask holds it.
std::unique_ptr<Shape> curvedOutline() {
    auto shape = std::make_unique<Shape>();
    const auto at = [](int i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kOutlinePoints;
        const float r = 400.0f + 40.0f * std::sin(12.0f * a);
        return Vec2(500.0f + r * std::cos(a), 500.0f + r * std::sin(a));
    };
    shape->moveTo(at(0));
    for (int i = 1; i <= kOutlinePoints; ++i) {
        const Vec2 p0 = at(i - 1);
        const Vec2 p1 = at(i % kOutlinePoints);
        const Vec2 d = p1 - p0;
        const Vec2 n(-d.y * 0.3f, d.x * 0.3f);
        shape->bezierTo(p0 + d * (1.0f / 3.0f) + n, p0 + d * (2.0f / 3.0f) - n, p1);
    }
    shape->closePath();
    return shape;
}

void BM_FlattenPolyline(benchmark::State& state) {
    std::unique_ptr<Shape> shape = polylineOutline();
    FlattenShape flattener;
    for (auto _ : state) {
        flattener.clear();
        flattener.flatten(shape.get(), 1.0f);
        benchmark::DoNotOptimize(flattener.getPoints().data());
    }
    state.SetLabel("per outline");
}
BENCHMARK(BM_FlattenPolyline);

void BM_FlattenCurves(benchmark::State& state) {
    std::unique_ptr<Shape> shape = curvedOutline();
    FlattenShape flattener;
    for (auto _ : state) {
        flattener.clear();
        flattener.flatten(shape.get(), 1.0f);
        benchmark::DoNotOptimize(flattener.getPoints().data());
    }
    state.counters["points"] = static_cast<double>(flattener.getPoints().size());
    state.SetLabel("per outline");
}
BENCHMARK(BM_FlattenCurves);

// Flattening plus the anti-aliased fill tessellation: what a mask does per frame.
void fillTessellation(benchmark::State& state, std::unique_ptr<Shape> shape) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    DrawableShape drawable(nullptr, false);
    drawable.setFillBrush(brush.get());
    drawable.setAntiAlias(true);
    drawable.setContentShape(shape.get());
    ShapeFillCache* cache = drawable.getFillShapeCache();
    for (auto _ : state) {
        cache->cacheShape(true);
        benchmark::DoNotOptimize(drawable.getVertexBuffer()->getShaderVertices()->data());
    }
    state.counters["vertices"] = static_cast<double>(drawable.getVertexBuffer()->getVertexCount());
    state.SetLabel("per outline");
}

void BM_FillTessellatePolyline(benchmark::State& state) { fillTessellation(state, polylineOutline()); }
BENCHMARK(BM_FillTessellatePolyline);

void BM_FillTessellateCurves(benchmark::State& state) { fillTessellation(state, curvedOutline()); }
BENCHMARK(BM_FillTessellateCurves);

// Flattening plus an anti-aliased round-joined stroke of the polyline outline.
void BM_StrokeTessellatePolyline(benchmark::State& state) {
    std::unique_ptr<Shape> shape = polylineOutline();
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    DrawableShape drawable(nullptr, false);
    drawable.setStrokeBrush(brush.get());
    drawable.setAntiAlias(true);
    drawable.setLineJoin(DrawableShapeJoinRound);
    drawable.setContentShape(shape.get());
    ShapeStrokeCache* cache = drawable.getStrokeCache();
    for (auto _ : state) {
        cache->cacheShape(true);
        benchmark::DoNotOptimize(drawable.getVertexBuffer()->getShaderVertices()->data());
    }
    state.counters["vertices"] = static_cast<double>(drawable.getVertexBuffer()->getVertexCount());
    state.SetLabel("per outline");
}
BENCHMARK(BM_StrokeTessellatePolyline);

}  // namespace
