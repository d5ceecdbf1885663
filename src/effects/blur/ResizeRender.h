#pragma once
// Draws a texture into a target of another size with a smoothed bilinear read (the sample point
// moved along a smoothstep between texel centres), so that shrinking and enlarging by an integer
// factor stays free of blocky steps. The fast blur shrinks with it before its Gaussian and
// enlarges after.
//
// Threading: the GL thread of the render manager that draws it; no locks.

#include <cstdint>
#include <memory>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLShader;

class ResizeRender {
public:
    ResizeRender();
    ~ResizeRender();

    ResizeRender(const ResizeRender&) = delete;
    ResizeRender& operator=(const ResizeRender&) = delete;

    // input over the whole current target (viewport already set to size), read upright by its
    // flip; buffer is the caller's full-screen quad.
    void draw(GLTexture input, const Vec2i& size, uint32_t buffer);

private:
    std::unique_ptr<GLShader> mShader;
    Vec2i mSize;
};

}  // namespace Orrin::Core
