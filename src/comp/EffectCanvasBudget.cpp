/*
 * Checks an effect's canvas size against side and pixel limits, and takes back the layer growth
 * when it is too large.
 */
#include "comp/EffectCanvasBudget.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffect.h"
#include "foundation/CoreLog.h"

namespace Orrin::Core {

bool EffectCanvasBudget::fits(const Vec2i& size) {
    if (size.x < 0 || size.y < 0 || size.x > kMaxSide || size.y > kMaxSide) return false;
    // Multiplied in 64 bits to avoid int overflow; a zero side passes.
    return int64_t(size.x) * int64_t(size.y) <= kMaxPixels;
}

bool EffectCanvasBudget::admit(const RenderEffect& effect, LayerSizeExtendData& data, const Vec2i& made, bool& logged) {
    if (fits(made)) return true;
    // The caller keeps this flag, so repeated refusals log once while it stays set.
    if (!logged) {
        WYLogWarn(
            "effect \"%s\": a canvas of %d x %d is beyond the budget of %lld pixels (%d a side); the effect "
            "passes its input through",
            effect.matchName().c_str(), made.x, made.y, static_cast<long long>(kMaxPixels), kMaxSide);
        logged = true;
    }
    undoGrowth(data);
    return false;
}

void EffectCanvasBudget::undoGrowth(LayerSizeExtendData& data) {
    data.extendedSize = data.sizeBeforeEffect;
    // Must come before contentOffset is zeroed; with that at zero, a second call leaves the offset
    // unchanged.
    data.offset -= data.contentOffset;
    data.contentOffset.setZero();
}

}  // namespace Orrin::Core
