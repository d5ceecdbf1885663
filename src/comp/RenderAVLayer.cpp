#include "comp/RenderAVLayer.h"

namespace Orrin::Core {

RenderAVLayer::RenderAVLayer(RenderComp* comp) : RenderLayer(comp, kTypeAV, false) {}

RenderAVLayer::~RenderAVLayer() = default;

}  // namespace Orrin::Core
