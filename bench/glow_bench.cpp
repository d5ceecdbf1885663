// Frames per second of the glow (default parameters) and of the fast blur (divisors 2 and 3,
// radius 8) on a 1080 x 1920 layer, drawn headless through Mesa's surfaceless EGL.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "BenchContext.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "effects/blur/FastBlur.h"
#include "effects/glow/GlowEffect.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "render/RenderManager.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

// Draws a layer effect, set up by setup, on a random 1080 x 1920 picture once per iteration.
template <typename Effect, typename Setup>
void runEffect(benchmark::State& state, Setup setup) {
    if (!kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(kWidth, kHeight, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    const unsigned input = kybench::randomTexture(kWidth, kHeight);
    OpenGLSuite* gl = Driver::GL();
    {
        RenderLayer layer(manager.get(), 0, false);
        layer.layerSizeExtendData().reset(Vec2i(kWidth, kHeight));
        Effect effect(&layer);
        setup(effect);
        const TimeUnit time(int64_t(0), 25.0);
        effect.draw(GLTexture(input, false), time);  // builds programs and textures
        gl->glFinish();
        for (auto _ : state) {
            effect.draw(GLTexture(input, false), time);
            gl->glFinish();
        }
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        effect.unprepare();
    }
    gl->glDeleteTextures(1, &input);
    manager.reset();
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
