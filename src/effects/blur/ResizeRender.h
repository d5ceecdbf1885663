#pragma once
// Draws a window of a texture into a target of another size by bilinear reads at the target's
// pixel centres (PlacedRead): the fast blur shrinks the layer onto cells of its own grid with it
// before its Gaussian, and enlarges the blurred cells back onto the canvas after.
//
// Threading: the GL thread of the render manager that draws it; no locks.

#include <cstdint>
#include <memory>

#include "foundation/math/Rect.h"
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

    // window of input (inputSize texels; window coordinates, rows from the bottom of the upright
    // picture) over the whole current target, read upright by its
    // flip; beyond the input its edge repeats, or it is transparent when clearOutside. buffer is
    // the caller's full-screen quad.
    void draw(GLTexture input, const Vec2i& inputSize, const Rect& window, bool clearOutside, uint32_t buffer);

private:
    std::unique_ptr<GLShader> mShader;
};

}  // namespace Orrin::Core
