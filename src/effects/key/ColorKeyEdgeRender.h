#pragma once
// Erosion of a keyed matte: each pixel keeps the smallest alpha found on a circle of 16 samples of
// the edge width around it (and its own), which thins the edge of what the key left.
//
// Threading: the GL thread of the effect that owns it.

#include <cstdint>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLFrameBufferManager;
class GLRenderDestination;
class GLShader;

class ColorKeyEdgeRender {
public:
    ColorKeyEdgeRender();
    ~ColorKeyEdgeRender();
    ColorKeyEdgeRender(const ColorKeyEdgeRender&) = delete;
    ColorKeyEdgeRender& operator=(const ColorKeyEdgeRender&) = delete;

    // Erodes texture (size in pixels, edgeWidth in output pixels) with the quad in vertexBuffer,
    // into target pushed on frameBuffers for the draw, or into whatever is bound when target is null.
    void draw(uint32_t vertexBuffer, const Vec2i& size, float edgeWidth, GLTexture texture, GLRenderDestination* target,
              GLFrameBufferManager* frameBuffers);

private:
    GLShader* mShader = nullptr;
};

}  // namespace Orrin::Core
