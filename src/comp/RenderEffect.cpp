#include "comp/RenderEffect.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "gl/GLRenderDestination.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

RenderEffect::RenderEffect(RenderLayer* layer)
    : RenderPass(layer, true, 0, 0), manager_(layer != nullptr ? layer->manager() : nullptr) {}

RenderEffect::RenderEffect(RenderRoot* manager, bool useNewDestination)
    : RenderPass(manager != nullptr ? manager->rootComp() : nullptr, useNewDestination, 0, 0),
      manager_(manager),
      independent_(true) {}

RenderEffect::RenderEffect(const RenderEffect& other)
    : RenderPass(other), manager_(other.manager_), independent_(other.independent_) {}

RenderEffect::~RenderEffect() = default;

// Effects are only ever owned by layers (an independent one by the root composition).
RenderLayer* RenderEffect::parent() const { return static_cast<RenderLayer*>(RenderPass::parent()); }

void RenderEffect::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    Vec2i size;
    if (independent_) {
        size.set(width(false), height(false));
    } else if (parent() != nullptr) {
        size = parent()->layerSizeExtendData().extendedSize;
    }
    if (manager_ != nullptr) {
        size = manager_->getRenderSettings()->convertByResolutionRatio(size);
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
    return manager_ != nullptr ? manager_->getRenderSettings()->convertByResolutionRatio(pixels) : pixels;
}

bool RenderEffect::willExtendLayerSize(LayerSizeExtendData&, int64_t) {
    return false;
}

void RenderEffect::generateSourceTime(const TimeUnit&, std::map<std::string, std::vector<double>>&) {}

}  // namespace Orrin::Core
