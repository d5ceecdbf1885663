// Frames per second of the glow (default parameters) and of the fast blur (divisors 2 and 3,
// radius 8) on a 1080 x 1920 layer, drawn headless through Mesa's surfaceless EGL.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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

// A GLES 3 context current on the calling thread; false without a surfaceless display.
bool makeContext() {
    static EGLContext context = EGL_NO_CONTEXT;
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (context == EGL_NO_CONTEXT) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) return false;
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) return false;
    }
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

// Draws a layer effect, set up by setup, on a random 1080 x 1920 picture once per iteration.
template <typename Effect, typename Setup>
void runEffect(benchmark::State& state, Setup setup) {
    if (!makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(kWidth, kHeight, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    std::mt19937 random(1);
    for (auto& byte : pixels) byte = static_cast<uint8_t>(random());
    const unsigned input = CreateTexture(kWidth, kHeight, true, pixels.data());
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
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
