#pragma once
// A template is untrusted input: one number in an effect's data (a tile's output width, a
// reflection's floor, a warp's corner) can ask for a canvas of any size. Every canvas a layer's
// effect grows is checked here before anything is allocated; an effect whose canvas would not fit
// passes its input through for that frame, and says so once.
//
// Threading: plain functions; the layer's drawing thread.

#include <cstdint>

#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class RenderEffect;
struct LayerSizeExtendData;

class EffectCanvasBudget {
public:
    // Template pixels an effect's canvas may hold: a 1080 x 1920 layer tiled four times over
    // (128 MiB of RGBA) still fits.
    static constexpr int64_t kMaxPixels = int64_t(1) << 25;
    // The longest side a canvas may have, whatever its area.
    static constexpr int kMaxSide = 16384;

    static bool fits(const Vec2i& size);
    // After effect grew data: true when the target it makes for it, of made pixels (the canvas at
    // the output's resolution, or the part of it the chain draws), fits. Otherwise the growth is
    // undone (the size back to the canvas the effect received, the offset back by the effect's
    // own shift), a warning naming the effect and the size is logged the first time (logged is
    // set), and false.
    static bool admit(const RenderEffect& effect, LayerSizeExtendData& data, const Vec2i& made, bool& logged);
    // Undoes the growth of the effect that just grew data: the size back to the canvas it
    // received, the offset back by its own shift.
    static void undoGrowth(LayerSizeExtendData& data);
};

}  // namespace Orrin::Core
