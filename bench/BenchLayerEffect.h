#pragma once
// A layer effect drawn once per benchmark iteration: a render manager of the picture's size, one
// layer, the effect on it, set up by the caller, drawn once first (programs and textures built).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "BenchContext.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "render/RenderManager.h"
#include "template/Config.h"

namespace kybench {

// makeInput returns a new texture of width x height (made once the context is current; deleted
// here); setup sets the effect's values. Counts frames per second.
template <typename Effect, typename MakeInput, typename Setup>
void runLayerEffect(benchmark::State& state, int width, int height, MakeInput makeInput, Setup setup) {
    using namespace Orrin::Core;
    if (!makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(width, height, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    const unsigned input = makeInput();
    OpenGLSuite* gl = Driver::GL();
    {
        RenderLayer layer(manager.get(), 0, false);
        layer.layerSizeExtendData().reset(Vec2i(width, height));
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

}  // namespace kybench
