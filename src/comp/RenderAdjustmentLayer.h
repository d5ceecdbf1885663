#pragma once
// A layer without a picture of its own (type 0x200 on an audio-visual layer): its effects run on
// everything below it in the composition, optionally only inside its mask.
//
// Threading: the thread that draws the composition.

#include "comp/RenderAVLayer.h"

namespace Orrin::Core {

class RenderAdjustmentLayer : public RenderAVLayer {
public:
    explicit RenderAdjustmentLayer(RenderComp* comp) : RenderAVLayer(comp) { setLayerType(kTypeAdjustment, true); }
    ~RenderAdjustmentLayer() override = default;
};

}  // namespace Orrin::Core
