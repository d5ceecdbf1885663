// kyhost: the command-line host of the SDK.
//   kyhost info              SDK version, GL renderer on a headless EGL context, FFmpeg versions
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string versionText(unsigned v) {
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

std::string glRenderer() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return "unavailable (no eglGetPlatformDisplayEXT)";
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return "unavailable (EGL)";
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    std::string result = "unavailable (context)";
    if (ctx != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        result = std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) + " / " +
                 reinterpret_cast<const char*>(glGetString(GL_VERSION));
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, ctx);
    }
    eglTerminate(display);
    return result;
}

int usage() {
    std::fprintf(stderr, "usage: kyhost info\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "info") == 0) {
        std::printf("KySdk %s\n", KY_SDK_VERSION);
        std::printf("GL: %s\n", glRenderer().c_str());
        std::printf("libavformat %s, libavcodec %s, libavutil %s\n", versionText(avformat_version()).c_str(),
                    versionText(avcodec_version()).c_str(), versionText(avutil_version()).c_str());
        return 0;
    }
    return usage();
}
