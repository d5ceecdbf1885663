#pragma once
// Where a layer's own picture lies in the target an effect of its chain draws: the layer's source
// rectangle placed by its canvas record (which earlier effects grew and the chain may have cut to
// the part the composition shows), in output pixels of the effect's drawing. An effect whose
// pattern belongs to the layer (a wipe's front, a mosaic's cells, a glitch's bands, print dots and bricks, a vignette) measures from
// it, so that the same layer pixel is drawn alike on every canvas that holds it.
//
// Threading: the GL thread of the effect's render manager.

#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class RenderEffect;

struct LayerPlacement {
    // The picture's bottom-left corner in GL window coordinates of the target (rows from the
    // bottom) and its size, output pixels.
    Vec2 origin;
    Vec2 size;
    // Output pixels per template pixel (the resolution ratio and the chain's drawing scale).
    float scale = 1.0f;

    // For effect drawing a target of target output pixels: the whole target for an independent
    // effect or a layer without a source size.
    static LayerPlacement of(const RenderEffect& effect, const Vec2i& target);

    // The picture as a rectangle of the target's window coordinates (what gl_FragCoord counts).
    Rect rect() const { return Rect(origin.x, origin.y, size.x, size.y); }
    // The corner, at or below and left of the target's own (0, 0) and less than a cell from it,
    // of a grid of square cells cell output pixels wide with a corner at the picture's origin:
    // a field or a shrunken copy made on that grid holds the same cells for the same layer pixels
    // on every canvas.
    Vec2 gridOrigin(float cell) const;
};

}  // namespace Orrin::Core
