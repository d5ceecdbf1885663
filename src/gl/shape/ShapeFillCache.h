#pragma once
// Fill tessellation of a drawable shape: one triangle fan per contour (painted stencil-then-cover
// with the even-odd rule), an anti-aliasing fringe strip around each contour when the drawable is
// anti-aliased, and a cover quad one shape unit outside the bounds.
//
// Threading: GL thread, with the drawable that owns it; no lock.

#include "gl/shape/ShapeCache.h"

namespace Orrin::Core {

class ShapeFillCache : public ShapeCache {
public:
    explicit ShapeFillCache(DrawableShape* drawable);
    ~ShapeFillCache() override = default;

    bool cacheShape(bool force) override;

    // Fills join as miter with this limit, whatever the drawable's outline style.
    static constexpr float kFillMiterLimit = 2.4f;
};

}  // namespace Orrin::Core
