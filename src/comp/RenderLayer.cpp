#include "comp/RenderLayer.h"

#include "comp/RenderComp.h"

namespace Orrin::Core {

RenderLayer::RenderLayer(RenderComp* comp, int64_t type, bool useNewDestination)
    : RenderPass(comp, useNewDestination, 0, 0), parentComp_(comp), layerType_(type) {}

RenderLayer::~RenderLayer() = default;

GLFrameBufferManager* RenderLayer::frameBufferManager() {
    return parentComp_ != nullptr ? parentComp_->frameBufferManager() : nullptr;
}

void RenderLayer::setParentComp(RenderComp* comp) {
    parentComp_ = comp;
    setParent(comp);
    if (comp != nullptr) {
        comp->markContentDirty(true);
    }
}

RenderManager* RenderLayer::manager() {
    return parentComp_ != nullptr ? parentComp_->manager() : nullptr;
}

void RenderLayer::setLayerType(int64_t type, bool merge) {
    layerType_ = merge ? (layerType_ | type) : type;
}

}  // namespace Orrin::Core
