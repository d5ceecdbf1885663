#pragma once
// What the face effects share when they read landmarks: the picture the landmarks are scaled to,
// and the faces of the landmark graph of the effect's layer source. The graph finds faces in the
// layer's own picture, so that is where they belong: on a canvas that earlier effects grew or
// the chain cut, the face lies where the layer's pixels lie (the record's offset), not stretched
// over the canvas.
//
// Threading: the drawing thread of the effect's render manager.

#include <cstddef>
#include <vector>

#include "foundation/math/Vec2.h"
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
    // The layer's own picture in template pixels (its canvas record's source size); canvasSize
    // for an independent effect or a record without one.
    static Vec2i layerSize(const RenderEffect& effect);
    // Where the layer's picture's top-left lies in the effect's canvas, template pixels (rows
    // from the top): the record's offset; none for an independent effect.
    static Vec2 layerOffset(const RenderEffect& effect);
    // The faces found in the effect's layer source (none without a provider, an AV layer or a
    // graph), each as (x, y) pairs in pixels of a picture of canvas (y downwards; layerSize for
    // the layer's own pixels), in the order found. A face
    // whose point count is not points is left out (with points 0 every face with points is kept).
    static std::vector<std::vector<float>> read(const RenderEffect& effect, Vec2i canvas, size_t points);
};

}  // namespace Orrin::Core
