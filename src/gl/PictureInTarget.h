#pragma once
// A composition's picture so far, left in the bound target while a layer blends onto it: the
// layer's composite shader reads the pixel under it straight from the framebuffer where the
// context offers framebuffer fetch, and otherwise from a copy of just the box the layer covers.
// Either way no layer needs a whole-frame copy of the picture before it is drawn.
//
// Threading: the thread whose GL context is current; the copy texture is made there on first use
// and released by release() or the destructor on that thread.

#include <cstdint>

#include "gl/GLTexture.h"

namespace Orrin::Core {

class PictureInTarget {
public:
    PictureInTarget() = default;
    ~PictureInTarget();
    PictureInTarget(const PictureInTarget&) = delete;
    PictureInTarget& operator=(const PictureInTarget&) = delete;

    // The current context offers GL_EXT_shader_framebuffer_fetch and its use is allowed.
    static bool framebufferFetch();
    // Switches the use of framebuffer fetch off (and back on), so that the copy path can be
    // exercised on a context that has the extension.
    static void setFramebufferFetchAllowed(bool allowed);

    // Copies the pixels [x0, x1) x [y0, y1) of the bound framebuffer, clamped to width x height,
    // into the same place of a texture of that size, and returns the texture; its other pixels
    // hold whatever an earlier copy left there.
    GLTexture copyBox(int width, int height, int x0, int y0, int x1, int y1);
    // Deletes the copy texture.
    void release();

private:
    uint32_t mTexture = 0;
    int mWidth = 0;
    int mHeight = 0;
};

}  // namespace Orrin::Core
