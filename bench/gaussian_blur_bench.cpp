// Frames per second of the Gaussian blur on a 1080 x 1920 frame at blur sizes 2, 20 and 60 (sample
// radii 6, 36 and 62), drawn headless through Mesa's surfaceless EGL with the blur as a tool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "BenchContext.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

void BM_GaussianBlur1080x1920(benchmark::State& state) {
    if (!kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(kWidth, kHeight, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    const unsigned input = kybench::randomTexture(kWidth, kHeight);
    {
        GaussianBlurEffect blur(manager.get(), true);
        blur.setBlurScale(static_cast<float>(state.range(0)));
        GLRenderDestination target(kWidth, kHeight, -1, true, -1);
        OpenGLSuite* gl = Driver::GL();
        blur.blurTexture(GLTexture(input, false), kWidth, kHeight, &target);  // builds the shader
        gl->glFinish();
        for (auto _ : state) {
            blur.blurTexture(GLTexture(input, false), kWidth, kHeight, &target);
            gl->glFinish();
        }
        state.counters["radius"] = static_cast<double>(blur.sampleRadius());
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        blur.unprepare();
        gl->glDeleteTextures(1, &input);
    }
    manager.reset();
}

}  // namespace

BENCHMARK(BM_GaussianBlur1080x1920)->Arg(2)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
