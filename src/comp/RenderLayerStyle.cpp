#include "comp/RenderLayerStyle.h"

#include "comp/RenderAVLayer.h"

namespace Orrin::Core {

RenderLayerStyle::RenderLayerStyle(RenderAVLayer* layer, uint32_t index)
    : RenderPass(layer, false, 0, 0), mIndex(index) {}

// Styles are only ever owned by layers.
RenderLayer* RenderLayerStyle::parent() const { return static_cast<RenderLayer*>(RenderPass::parent()); }

}  // namespace Orrin::Core
