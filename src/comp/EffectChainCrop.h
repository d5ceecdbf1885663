#pragma once
// A layer's canvas can be far larger than what the composition shows of it (a tile or a corner pin
// grew it, or the layer is large): the effects after that need not work on all of it. Only the
// part the layer's transform puts inside the composition, and around it what those effects read
// (RenderEffect::chainReach), can reach the picture. The chain copies that part into a smaller
// texture and goes on with it as its canvas; the layer's matrix moves with the crop, so the
// composite places it where the whole canvas would have put it. A warp after the grown canvas
// (a corner pin) draws only the part of its own canvas that reaches the composition, from the part
// of its input that part reads (RenderEffect::inputPartFor).
//
// Threading: plain functions; the layer's drawing thread, GL context current.

#include <cstdint>

#include "foundation/math/Vec2i.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class EffectChainCrop {
public:
    struct Part {
        int x = 0;
        int y = 0;  // rows counted from the top of the canvas
        int width = 0;
        int height = 0;
    };

    // Where the layer puts its canvas in the composition: a canvas point (x, y, pixels, rows
    // counted from the top) lands at composition pixel (X / W, Y / W), with X, Y and W each
    // row's a * x + b * y + c. A layer drawn flat has W = 1; one in 3-D divides by its depth.
    // Points with W not above zero lie behind the camera and are not drawn.
    struct Placement {
        double map[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    };

    // The part of a canvas of size that placement puts inside a composition of compSize, grown
    // by reach on every side and kept inside the canvas, its edges on a grid of step pixels times
    // the alignment (a chain drawn at 1 / step of its size cuts whole drawn pixels). False when
    // the placement is not finite or the part would save under a quarter of the canvas (part is
    // set all the same when the placement is finite).
    static bool visiblePart(const Placement& placement, const Vec2i& compSize, const Vec2i& size, int reach, Part& part,
                            int step = 1);
    // Copies part of picture (a canvas of size, rows stored bottom first) into texture, which is
    // part's size; false when picture is flipped or nothing was copied.
    static bool copy(GLTexture picture, const Vec2i& size, const Part& part, uint32_t texture);
};

}  // namespace Orrin::Core
