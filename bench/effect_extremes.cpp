// One frame of a 720 x 1280 layer for each effect given the extreme values a hostile template can
// hold (outputs of 1e9 percent, corners at 1e9, a reflection floor far away, huge blur lengths),
// drawn headless through Mesa's surfaceless EGL. Each row reports the frame's time and the peak
// resident memory of the process so far ("peak_MiB"): the canvas budget keeps both small.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "BenchContext.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "gl/Driver.h"
#include "render/RenderManager.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ExtremeEffect(benchmark::State& state, const char* name, const char* data) {
    if (!kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(kWidth, kHeight, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    const unsigned input = kybench::randomTexture(kWidth, kHeight);
    {
        RenderLayer layer(manager.get(), 0, false);
        layer.layerSizeExtendData().reset(Vec2i(kWidth, kHeight));
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer));
        if (!effect) {
            state.SkipWithError("effect not registered");
            return;
        }
        rapidjson::Document doc;
        doc.Parse((std::string(R"({"data": )") + data + "}").c_str());
        effect->loadFromJson(doc, &config);
        int64_t frame = 0;
        for (auto _ : state) {
            layer.layerSizeExtendData().reset(Vec2i(kWidth, kHeight));
            effect->draw(GLTexture(input, false), TimeUnit(frame++, 25.0));
            Driver::GL()->glFinish();
        }
        effect->unprepare();
    }
    Driver::GL()->glDeleteTextures(1, &input);
    manager.reset();
    state.counters["peak_MiB"] = peakMiB();
}

}  // namespace

BENCHMARK_CAPTURE(BM_ExtremeEffect, MotionTile1e9, "ADBE Tile", "[360, 640, 100, 100, 1e9, 1e9, 0, 0, 0]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, CornerPin1e9, "ADBE Corner Pin", "[-1e9, -1e9, 1e9, -1e9, -1e9, 1e9, 1e9, 1e9]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, ReflectFloorFar, "VIDEOCOPILOT VCReflect",
                  "[0, 1e7, 30, 100, 0.5, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, 1]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, ReflectFloorFarNegative, "VIDEOCOPILOT VCReflect",
                  "[-1e7, -1e7, 30, 1e9, 0.5, 45, 1, 1, 1, 1, 100, 1, 1e9, 1e9, 0.5, 1]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, DirectionalBlur1e9, "ADBE Motion Blur", "[45, 1e9]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, GaussianBlur1e9, "ADBE Gaussian Blur 2", "[1e9, 1, 0]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
