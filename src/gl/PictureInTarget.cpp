/*
 * Gives a blending layer the pixels beneath it, by framebuffer fetch or from a texture copied out
 * of the bound framebuffer. The copy texture is kept between calls and remade only when the
 * requested size changes. The fetch switch is shared by the whole process, while each object has
 * its own texture.
 */
#include "gl/PictureInTarget.h"

#include <algorithm>
#include <atomic>

#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

namespace {
std::atomic<bool> gFetchAllowed{true};
}  // namespace

PictureInTarget::~PictureInTarget() { release(); }

bool PictureInTarget::framebufferFetch() {
    // Tested before the cached answer, so the switch still takes effect after the extension has
    // been looked up.
    if (!gFetchAllowed.load(std::memory_order_relaxed)) return false;
    // Checked once: the engine's contexts all come from the same driver.
    static const bool have = GLExtensionListed("GL_EXT_shader_framebuffer_fetch");
    return have;
}

void PictureInTarget::setFramebufferFetchAllowed(bool allowed) {
    gFetchAllowed.store(allowed, std::memory_order_relaxed);
}

GLTexture PictureInTarget::copyBox(int width, int height, int x0, int y0, int x1, int y1) {
    OpenGLSuite* gl = Driver::GL();
    if (mTexture != 0 && (mWidth != width || mHeight != height)) release();
    if (mTexture == 0) {
        mTexture = CreateTexture(width, height, true, nullptr);
        mWidth = width;
        mHeight = height;
    }
    // With width 100, a box from -10 to 30 becomes 0 to 30, and one from 120 to 150 becomes 100 to
    // 100, which is empty and copies nothing.
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    if (x1 > x0 && y1 > y0) {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, mTexture);
        gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x0, y0, x1 - x0, y1 - y0);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    return GLTexture(mTexture, false);
}

void PictureInTarget::release() {
    if (mTexture != 0) Driver::GL()->glDeleteTextures(1, &mTexture);
    // Zero marks the texture as absent, so a second release deletes nothing and the next copyBox
    // makes a new one.
    mTexture = 0;
    mWidth = 0;
    mHeight = 0;
}

}  // namespace Orrin::Core
