#include "comp/RenderEffect.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "gl/GLRenderDestination.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

RenderEffect::RenderEffect(RenderLayer* layer)
    : RenderPass(layer, true, 0, 0), mManager(layer != nullptr ? layer->manager() : nullptr) {}

RenderEffect::RenderEffect(RenderRoot* manager, bool useNewDestination)
    : RenderPass(manager != nullptr ? manager->rootComp() : nullptr, useNewDestination, 0, 0),
      mManager(manager),
      mIndependent(true) {}

RenderEffect::RenderEffect(const RenderEffect& other)
    : RenderPass(other), mManager(other.mManager), mIndependent(other.mIndependent) {}

RenderEffect::~RenderEffect() = default;

// Effects are only ever owned by layers (an independent one by the root composition).
RenderLayer* RenderEffect::parent() const { return static_cast<RenderLayer*>(RenderPass::parent()); }

void RenderEffect::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    Vec2i size;
    if (mIndependent) {
        size.set(width(false), height(false));
    } else if (parent() != nullptr) {
        size = parent()->layerSizeExtendData().extendedSize;
    }
    if (mManager != nullptr) {
        size = mManager->getRenderSettings()->convertByResolutionRatio(size);
    }
    GLRenderDestination* target = getDestination();
    if (target != nullptr && (target->width() != size.x || target->height() != size.y)) {
        RenderPass::unprepare();
        target = nullptr;
    }
    // A pass that draws into whatever is bound has no use for a target of its own.
    if (target == nullptr && useNewDestination()) {
        setDestination(new GLRenderDestination(size.x, size.y, -1, true, -1));
    }
}

float RenderEffect::convertByResolutionRatio(float pixels) const {
    return mManager != nullptr ? mManager->getRenderSettings()->convertByResolutionRatio(pixels) : pixels;
}

bool RenderEffect::willExtendLayerSize(LayerSizeExtendData&, int64_t) { return false; }

void RenderEffect::generateSourceTime(const TimeUnit&, std::map<std::string, std::vector<double>>&) {}

}  // namespace Orrin::Core
