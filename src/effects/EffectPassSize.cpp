/*
 * Picks the effect's own size or its layer's extended canvas, scales it through the manager's
 * settings, and only then tests for an empty result.
 */
#include "effects/EffectPassSize.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

Vec2i EffectPassSize::of(const RenderEffect* effect) {
    if (effect == nullptr) return Vec2i();
    RenderLayer* parent = effect->parent();
    Vec2i size;
    if (effect->isIndependent()) {
        size.set(effect->width(false), effect->height(false));
    } else if (parent != nullptr) {
        size = parent->layerSizeExtendData().extendedSize;
    }
    if (effect->manager() != nullptr) {
        size = effect->manager()->getRenderSettings()->convertByResolutionRatio(size);
    }
    // Comes after the conversion because the layer's scaled size must not be converted again; a
    // size with just one zero side is kept.
    if (size.x == 0 && size.y == 0 && parent != nullptr) {
        size.set(parent->width(true), parent->height(true));
    }
    return size;
}

}  // namespace Orrin::Core
