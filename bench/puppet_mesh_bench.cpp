// The puppet mesh's two costs: building it (contour, two triangulations and the deformer's setup,
// once per pin set) and moving a pin (one deformation solve), on a square layer outline of a
// given side with three pins. No GL: the upload is not measured.

#include <benchmark/benchmark.h>

#include "gl/shape/Polygon.h"
#include "mesh/puppet/PuppetMesh.h"

using namespace Orrin::Core;

namespace {

Polygon square(float side) {
    Polygon outline;
    const int n = static_cast<int>(side / 5.0f);
    for (int i = 0; i < n; ++i) outline.addPoint(i * 5.0f, 0);
    for (int i = 0; i < n; ++i) outline.addPoint(side, i * 5.0f);
    for (int i = 0; i < n; ++i) outline.addPoint(side - i * 5.0f, side);
    for (int i = 0; i < n; ++i) outline.addPoint(0, side - i * 5.0f);
    return outline;
}

void pin(PuppetMesh& mesh, float side) {
    mesh.addControlPoint(side * 0.1f, side * 0.5f);
    mesh.addControlPoint(side * 0.9f, side * 0.2f);
    mesh.addControlPoint(side * 0.9f, side * 0.8f);
}

void BM_PuppetMeshBuild(benchmark::State& state) {
    const float side = static_cast<float>(state.range(0));
    const Polygon outline = square(side);
    for (auto _ : state) {
        PuppetMesh mesh(&outline, Vec2(side, side));
        pin(mesh, side);
        mesh.commit();
        mesh.updateDeformedMesh();
        benchmark::DoNotOptimize(mesh.mesh().GetVertices().data());
    }
}
BENCHMARK(BM_PuppetMeshBuild)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PuppetMeshMovePin(benchmark::State& state) {
    const float side = static_cast<float>(state.range(0));
    const Polygon outline = square(side);
    PuppetMesh mesh(&outline, Vec2(side, side));
    pin(mesh, side);
    mesh.commit();
    mesh.updateDeformedMesh();
    float step = 0.0f;
    for (auto _ : state) {
        step = step > 20.0f ? 0.0f : step + 1.0f;
        mesh.updateControlPoint(0, Vec2(side * 0.1f - step, side * 0.5f));
        mesh.updateDeformedMesh();
        benchmark::DoNotOptimize(mesh.mesh().GetVertices().data());
    }
}
BENCHMARK(BM_PuppetMeshMovePin)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
