// A 1920 x 1080 picture laid into a 1920 x 1080 composition at 25 % and 10 % of its size: one
// filtered read a pixel (as every scale was read before), the mean over each pixel's footprint of
// a moving picture (its halvings made again each frame) and of a still one (halvings kept),
// drawn headless through Mesa's surfaceless EGL.
//
// Arguments: percent shown, read (0: one read a pixel, 1: footprint of a moving picture, 2:
// footprint of a still picture). Reported: frames per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchContext.h"
#include "comp/RenderLayer.h"
#include "gl/CompositeRenderPass.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void BM_PictureShownSmaller(benchmark::State& state) {
    if (!kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    const int64_t read = state.range(1);
    Config config(kWidth, kHeight, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    manager->setCompSize(kWidth, kHeight);
    const unsigned picture = kybench::randomTexture(kWidth, kHeight);
    OpenGLSuite* gl = Driver::GL();
    CompositeRenderPass::setAreaReadsAllowed(read != 0);
    {
        RenderLayer layer(manager.get(), RenderLayer::kTypeAV, false);
        CompositeRenderPass pass(&layer, BlendModeNormal, TrackMatteNone, 0, 0, false);
        pass.setProjection(manager->orthoProjection());
        pass.setSourceSize(kWidth, kHeight);
        Mat4 size;
        size.setScale(scale, scale, 1.0f);
        pass.setTransform(size);
        const TimeUnit time(int64_t(0), 25.0);
        // One target for every frame: only the layer's draw is timed.
        manager->frameBufferManager()->pushDestination(kWidth, kHeight);
        const auto frame = [&] {
            gl->glClear(GL_COLOR_BUFFER_BIT);
            pass.setSourceTexture(GLTexture(picture, false));
            if (read == 2) pass.setSourceVersion(1);
            pass.draw(GLTexture(), time);
            gl->glFinish();
        };
        frame();  // builds the program and the reduction's targets
        for (auto _ : state) frame();
        manager->frameBufferManager()->popDestination(true);
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        pass.unprepare();
    }
    CompositeRenderPass::setAreaReadsAllowed(true);
    gl->glDeleteTextures(1, &picture);
    manager.reset();
}

}  // namespace

BENCHMARK(BM_PictureShownSmaller)
    ->ArgsProduct({{25, 10}, {0, 1, 2}})
    ->ArgNames({"percent", "read"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
