#pragma once
// What the face effects share when they read landmarks: the canvas the landmarks are scaled to,
// and the faces of the landmark graph of the effect's layer source, in canvas pixels.
//
// Threading: the drawing thread of the effect's render manager.

#include <cstddef>
#include <vector>

#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class RenderEffect;

class FaceLandmarkReader {
public:
    // A library that reports more faces than this is read for this many only.
    static constexpr int kMaxFaces = 16;

    // The canvas in template pixels: an independent effect's own size, else its layer's extended
    // canvas; a canvas of 0 x 0 falls back to the layer's size.
    static Vec2i canvasSize(const RenderEffect& effect);
    // The faces found in the effect's layer source (none without a provider, an AV layer or a
    // graph), each as (x, y) pairs in pixels of canvas (y downwards), in the order found. A face
    // whose point count is not points is left out (with points 0 every face with points is kept).
    static std::vector<std::vector<float>> read(const RenderEffect& effect, Vec2i canvas, size_t points);
};

}  // namespace Orrin::Core
