#include "effects/LayerPlacement.h"

#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"

namespace Orrin::Core {

LayerPlacement LayerPlacement::of(const RenderEffect& effect, const Vec2i& target) {
    LayerPlacement placement;
    const float scale = effect.convertByResolutionRatio(1.0f);
    placement.scale = scale > 0.0f ? scale : 1.0f;
    placement.size = Vec2(static_cast<float>(target.x), static_cast<float>(target.y));
    RenderLayer* layer = effect.isIndependent() ? nullptr : effect.parent();
    if (layer == nullptr) return placement;
    const LayerSizeExtendData& data = layer->layerSizeExtendData();
    if (data.sourceSize.x <= 0 || data.sourceSize.y <= 0) return placement;
    placement.size = Vec2(static_cast<float>(data.sourceSize.x) * placement.scale,
                          static_cast<float>(data.sourceSize.y) * placement.scale);
    // The record counts rows from the top; GL windows from the bottom.
    placement.origin = Vec2(data.offset.x * placement.scale,
                            static_cast<float>(target.y) - (data.offset.y * placement.scale + placement.size.y));
    return placement;
}

Vec2 LayerPlacement::gridOrigin(float cell) const {
    if (!(cell > 0.0f)) return Vec2();
    // A corner a rounding error above 0 is taken as on it, not as a whole cell further out.
    const auto below = [cell](float at) { return at - cell * std::ceil(at / cell - 1.0e-4f); };
    return Vec2(below(origin.x), below(origin.y));
}

}  // namespace Orrin::Core
