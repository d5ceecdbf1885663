#pragma once
// What a render pass needs of the layer that owns it: its size, its kind (3-D, adjustment), the
// size of the composition around it, the frame-buffer stack to draw through, the render settings
// and whether resampling is allowed. Layers implement it; the GL core never sees a layer.
//
// Threading: the drawing thread only, inside the render manager's draw lock.

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLFrameBufferManager;
class RenderSettings;

class PassOwner {
public:
    virtual ~PassOwner() = default;

    // scaled: converted to the output resolution.
    virtual int width(bool scaled) const = 0;
    virtual int height(bool scaled) const = 0;
    virtual bool is3D() const = 0;
    virtual bool isAdjustmentLayer() const = 0;
    // The scaled size of the composition that holds the owner; false (size untouched) when none.
    virtual bool compositionSize(Vec2& size) const = 0;
    // The stack every pass of the render pushes its targets on; null outside a render.
    virtual GLFrameBufferManager* frameBufferManager() = 0;
    // The render's settings; null outside a render.
    virtual RenderSettings* renderSettings() = 0;
    // False: composite passes sample plainly whatever resampling the owner asks for.
    virtual bool advanceResample() = 0;
};

}  // namespace Orrin::Core
