// Frames per second of the glow (default parameters) and of the fast blur (divisors 2 and 3,
// radius 8) on a 1080 x 1920 layer, drawn headless through Mesa's surfaceless EGL.
#include <benchmark/benchmark.h>

#include "BenchContext.h"
#include "BenchLayerEffect.h"
#include "effects/blur/FastBlur.h"
#include "effects/glow/GlowEffect.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

// Draws a layer effect, set up by setup, on a random 1080 x 1920 picture once per iteration.
template <typename Effect, typename Setup>
void runEffect(benchmark::State& state, Setup setup) {
    kybench::runLayerEffect<Effect>(
        state, kWidth, kHeight, [] { return kybench::randomTexture(kWidth, kHeight); }, setup);
}

void BM_Glow1080x1920(benchmark::State& state) {
    runEffect<GlowEffect>(state, [](GlowEffect&) {});
}

void BM_FastBlur1080x1920(benchmark::State& state) {
    const auto strength = static_cast<unsigned>(state.range(0));
    runEffect<FastBlur>(state, [strength](FastBlur& blur) {
        blur.setBlurStrength(strength);
        blur.setBlurRadius(8.0f);
    });
}

}  // namespace

BENCHMARK(BM_Glow1080x1920)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastBlur1080x1920)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
