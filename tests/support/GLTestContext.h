#pragma once
// Headless GL for tests: an EGL surfaceless display (Mesa) with a GLES 3 context that is made
// current on the calling thread, and read-back helpers for textures and framebuffers.

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kytest {

class GLTestContext {
public:
    // The process-wide context, created on first use. Fails the calling test when EGL is missing.
    static GLTestContext& instance();

    bool valid() const { return mContext != EGL_NO_CONTEXT; }
    const std::string& error() const { return mError; }
    // Makes the context current on the calling thread (surfaceless: no default framebuffer).
    bool makeCurrent();
    void releaseCurrent();
    EGLDisplay display() const { return mDisplay; }
    EGLContext context() const { return mContext; }

private:
    GLTestContext();
    ~GLTestContext();
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
    std::string mError;
};

// Reads RGBA8 pixels of the given framebuffer (0 = the currently bound one), rows bottom-up as GL
// gives them. The previous framebuffer binding is restored.
std::vector<uint8_t> readFramebufferRGBA(GLuint framebuffer, int x, int y, int width, int height);
// Reads an RGBA8-renderable texture by attaching it to a scratch framebuffer.
std::vector<uint8_t> readTextureRGBA(GLuint texture, int width, int height);
// Creates an RGBA8 texture, optionally filled with bottom-up rows of pixels.
GLuint makeTextureRGBA(int width, int height, const uint8_t* pixels = nullptr);

// Base of every GL test: makes the shared context current in SetUp and checks glGetError in
// TearDown.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace kytest
