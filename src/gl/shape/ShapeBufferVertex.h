#pragma once
// One vertex of shape tessellation: position (x, y, z) in canvas pixels and the anti-aliasing
// coordinates (u, v, w). Six floats, 24 bytes, read by GL as two groups of three floats at byte
// offsets 0 and 12 with a stride of 24.
//
// Threading: plain value.

#include "foundation/math/Vec3.h"

namespace Orrin::Core {

struct ShapeBufferVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;

    // Writes (x, y, 0, u, v, 1).
    static void SetVertex(ShapeBufferVertex* vertex, float x, float y, float u, float v);
    Vec3 getPoint() const { return {x, y, z}; }
};

static_assert(sizeof(ShapeBufferVertex) == 24, "GL reads six packed floats per vertex");

}  // namespace Orrin::Core
