/*
 * Brings up one EGL display and GLES context for the whole process and reads pixels back through
 * GL. The constructor stops at the first EGL step that fails and leaves a message, so a context
 * still equal to EGL_NO_CONTEXT is the mark of failure. GLTest::SetUp checks that mark before it
 * makes the context current. The texture and framebuffer helpers need a current context.
 */
#include "GLTestContext.h"

#include <EGL/eglext.h>

#include <cstring>

namespace kytest {

GLTestContext& GLTestContext::instance() {
    static GLTestContext ctx;
    return ctx;
}

GLTestContext::GLTestContext() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    // Covers both a missing entry point, which leaves the member at its initial value, and a
    // refused display.
    if (mDisplay == EGL_NO_DISPLAY) {
        mError = "no surfaceless EGL display";
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(mDisplay, &major, &minor)) {
        mError = "eglInitialize failed";
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        mError = "eglBindAPI failed";
        return;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // No config is needed: makeCurrent binds the context without a surface, so there is no pixel
    // format to match.
    mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (mContext == EGL_NO_CONTEXT) {
        mError = "eglCreateContext failed: 0x" + std::to_string(eglGetError());
    }
}

// The display is deliberately never terminated: terminating unloads Mesa's driver, whose
// process-lifetime allocations then show up as leaks of an unknown module under LeakSanitizer.
GLTestContext::~GLTestContext() = default;

bool GLTestContext::makeCurrent() {
    return valid() && eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext);
}

void GLTestContext::releaseCurrent() {
    if (mDisplay != EGL_NO_DISPLAY) {
        eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

std::vector<uint8_t> readFramebufferRGBA(GLuint framebuffer, int x, int y, int width, int height) {
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    if (framebuffer != 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    }
    GLint previousAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    // The buffer is sized for tight rows. Under an alignment of 8, a row of 3 pixels (12 bytes)
    // would be written as 16 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

std::vector<uint8_t> readTextureRGBA(GLuint texture, int width, int height) {
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> pixels;
    // A texture that cannot be rendered to gives an empty vector, not zeroed pixels.
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        pixels = readFramebufferRGBA(fbo, 0, 0, width, height);
    }
    // The nested read put back the scratch framebuffer, so the caller's binding is restored here,
    // before the scratch one is deleted.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

GLuint makeTextureRGBA(int width, int height, const uint8_t* pixels) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The default minifying filter wants mipmaps; with level 0 alone the texture would be
    // incomplete and not sample its pixels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

void GLTest::SetUp() {
    auto& ctx = GLTestContext::instance();
    ASSERT_TRUE(ctx.valid()) << ctx.error();
    ASSERT_TRUE(ctx.makeCurrent()) << "eglMakeCurrent failed";
    // Drops errors left from before, so that TearDown reports only what this test raised.
    while (glGetError() != GL_NO_ERROR) {}
}

void GLTest::TearDown() { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

}  // namespace kytest
