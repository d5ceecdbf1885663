#include "comp/RenderLayerStyle.h"

#include "comp/RenderAVLayer.h"

namespace Orrin::Core {

RenderLayerStyle::RenderLayerStyle(RenderAVLayer* layer, uint32_t index) : RenderPass(layer, false, 0, 0), index_(index) {}

}  // namespace Orrin::Core
