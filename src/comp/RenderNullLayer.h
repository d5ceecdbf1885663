#pragma once
// A layer with a transform and a time range but no picture (type 0x400): a parent for other
// layers and the base of the camera.
//
// Threading: the thread that draws the composition.

#include "comp/RenderLayer.h"

namespace Orrin::Core {

class RenderNullLayer : public RenderLayer {
public:
    explicit RenderNullLayer(RenderComp* comp) : RenderLayer(comp, kTypeNull, false) {}
    RenderNullLayer(const RenderNullLayer& other) = default;
    ~RenderNullLayer() override = default;
};

}  // namespace Orrin::Core
