#pragma once
// The size in output pixels at which an effect draws its passes: an independent effect's own
// width and height, a layer effect's extended canvas, converted by the resolution ratio; a canvas
// of 0 x 0 falls back to the layer's scaled size.
//
// Threading: the GL thread of the effect's render manager.

#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class RenderEffect;

class EffectPassSize {
public:
    static Vec2i of(const RenderEffect* effect);
};

}  // namespace Orrin::Core
