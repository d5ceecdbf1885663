#pragma once
// Draws a window of a texture into a target of another size by bilinear reads (PlacedRead) over
// each target pixel: the fast blur shrinks the layer onto cells of its own grid with it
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
    // picture) over the whole current target of size pixels, read upright by its flip, each pixel
    // the mean of the input it covers (of n x n points on it, n the texels it spans up to 4:
    // exactly the mean of a cell up to 4 texels wide); beyond the input its edge repeats, or it
    // is transparent when clearOutside. buffer is the caller's full-screen quad.
    void draw(GLTexture input, const Vec2i& inputSize, const Rect& window, bool clearOutside, const Vec2i& size,
              uint32_t buffer);

private:
    std::unique_ptr<GLShader> mShader;
};

}  // namespace Orrin::Core
