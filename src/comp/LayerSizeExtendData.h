#pragma once
// A layer's canvas for the current frame: reset to the source size before the effect chain runs,
// then grown by every effect that draws outside the layer's own rectangle (blurs, reflections,
// tiles, corner pins, warps). An effect's target has the extended size.
//
// Threading: a plain value, owned by its layer; the drawing thread.

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

struct LayerSizeExtendData {
    // The canvas after the effects so far.
    Vec2i extendedSize;
    // Where the top-left corner of the unextended picture now lies inside the extended canvas,
    // summed over the growing effects.
    Vec2 offset;
    // The canvas the current effect receives.
    Vec2i sizeBeforeEffect;
    // The layer's source picture.
    Vec2i sourceSize;
    // The shift the last growing effect applied to the content (its own margin).
    Vec2 contentOffset;
    // When the layer's chain cut the canvas the current effect receives to the part that reaches
    // the composition (RenderLayer::cropChain): the size of the canvas it was cut from and the
    // part's corner in it, template pixels; a zero size when it is whole.
    Vec2i uncutSize;
    Vec2 cutCorner;

    // Source, extended and before-effect sizes become size; both offsets zero; nothing cut.
    void reset(const Vec2i& size) {
        sourceSize = size;
        resetToSourceSize();
    }
    // Extended and before-effect sizes become the source size; both offsets zero; nothing cut.
    void resetToSourceSize() {
        extendedSize = sourceSize;
        sizeBeforeEffect = sourceSize;
        offset.setZero();
        contentOffset.setZero();
        uncutSize.setZero();
        cutCorner.setZero();
    }
    void setSourceSize(const Vec2i& size) { sourceSize = size; }
};

}  // namespace Orrin::Core
