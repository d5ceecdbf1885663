#pragma once
// The box of input points a warp reads for a part of its canvas (RenderEffect::inputPartFor),
// gathered point by point in input pixels (rows from the top), and the rectangle of whole input
// pixels it covers with the texels filtered reads take around their points, kept inside the input.
//
// Threading: a plain value; the layer's drawing thread.

#include "comp/EffectChainCrop.h"

namespace Orrin::Core {

class WarpReadBox {
public:
    void add(double x, double y);
    // False until a finite point was added.
    bool empty() const;
    // The box grown by sampling pixels on every side, on whole pixels, inside an input of
    // width x height (at least one pixel); false when empty.
    bool part(double width, double height, double sampling, EffectChainCrop::Part& out) const;

private:
    double mMinX = 0.0;
    double mMinY = 0.0;
    double mMaxX = 0.0;
    double mMaxY = 0.0;
    bool mEmpty = true;
};

}  // namespace Orrin::Core
