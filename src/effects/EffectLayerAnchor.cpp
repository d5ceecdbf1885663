/*
 * Finds where a layer's source lies within a drawn target, in target pixels; without a layer, for
 * an independent effect or for an empty source size it gives the whole target.
 */
#include "effects/EffectLayerAnchor.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"

namespace Orrin::Core {

Rect EffectLayerAnchor::sourceIn(const RenderEffect& effect, const Vec2i& drawn) {
    const Rect whole(0.0f, 0.0f, static_cast<float>(drawn.x), static_cast<float>(drawn.y));
    RenderLayer* layer = effect.parent();
    if (layer == nullptr || effect.isIndependent()) return whole;
    const LayerSizeExtendData& data = layer->layerSizeExtendData();
    if (data.sourceSize.x <= 0 || data.sourceSize.y <= 0) return whole;
    // Drawn pixels per template pixel; the canvas's top-left is the target's top-left.
    const float scale = effect.convertByResolutionRatio(1.0f);
    const float width = static_cast<float>(data.sourceSize.x) * scale;
    const float height = static_cast<float>(data.sourceSize.y) * scale;
    const float top = data.offset.y * scale;
    // y is counted from the bottom: with drawn.y 720, top 50 and height 200 the rectangle starts
    // at 470.
    return Rect(data.offset.x * scale, static_cast<float>(drawn.y) - top - height, width, height);
}

}  // namespace Orrin::Core
