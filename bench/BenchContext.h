#pragma once
// A GLES 3 context on Mesa's surfaceless EGL and random input pictures for the GL benchmarks.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gl/CommonGl.h"

namespace kybench {

// A GLES 3 context current on the calling thread; false without a surfaceless display.
inline bool makeContext() {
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

// An engine texture of random bytes (the same every run), made on the current context.
inline unsigned randomTexture(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(1);
    for (auto& byte : pixels) byte = static_cast<uint8_t>(random());
    return Orrin::Core::CreateTexture(width, height, true, pixels.data());
}

}  // namespace kybench
