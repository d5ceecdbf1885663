// Frames per second of the Gaussian blur on a 1080 x 1920 frame at blur sizes 2, 20 and 60 (sample
// radii 6, 36 and 62), drawn headless through Mesa's surfaceless EGL with the blur as a tool.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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

void BM_GaussianBlur1080x1920(benchmark::State& state) {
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
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        blur.unprepare();
        gl->glDeleteTextures(1, &input);
    }
    manager.reset();
}

}  // namespace

BENCHMARK(BM_GaussianBlur1080x1920)->Arg(2)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
