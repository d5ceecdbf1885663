#pragma once
// The transform of one layer, and the conversions of a matrix between composition coordinates
// (origin top-left, y down) and GL coordinates (origin at the centre, y up, z flipped).
//
// Threading: the conversions are pure functions, callable from any thread.

#include "foundation/math/Mat4.h"

namespace Orrin::Core {

class TransformManager {
public:
    TransformManager() = default;
    virtual ~TransformManager() = default;

    // C * m * C^-1, C mapping a point of a width x height canvas to the centred, y-up space:
    // a transform written in top-left pixel coordinates re-expressed for GL.
    static Mat4 ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height);
    // C^-1 * m * C: a GL transform re-expressed in top-left pixel coordinates.
    static Mat4 ConvertCoordinateFrom3DTo2D(const Mat4& m, float width, float height);
};

}  // namespace Orrin::Core
