#pragma once
// Where a layer's own picture lies in the target an effect draws, so that a pattern an effect
// draws (dots, bricks, lines, a vignette) belongs to the layer's pixels and not to the canvas: a
// canvas that earlier effects grew, or that the layer's chain cut to the part the composition
// shows, starts elsewhere, and the same layer pixel must be drawn alike on each (a frame depends on
// its document and time alone).
//
// Threading: the GL thread of the effect's render manager.

#include "foundation/math/Rect.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class RenderEffect;

class EffectLayerAnchor {
public:
    // The layer's source rectangle in a target of drawn pixels, in the window coordinates a
    // fragment's gl_FragCoord counts (x from the left, y from the target's first stored row, the
    // bottom of the picture): its bottom-left corner and its size. The whole target for an
    // independent effect or one without a layer.
    static Rect sourceIn(const RenderEffect& effect, const Vec2i& drawn);
};

}  // namespace Orrin::Core
