#pragma once
// The geometry of a straight transition front that sweeps a canvas in a direction: the corner it
// starts from and the two opposite corners whose distances from the front's line, summed, give
// the length of the sweep; and the GLSL distance function the sweeping shaders measure it with.
//
// Threading: stateless.

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class LineTransition {
public:
    // For an angle in degrees (reduced into [0, 360) first) on a width x height canvas: the start
    // point and the corner pair (x0, y0, x1, y1). False, both left alone, for an angle that is not
    // a number.
    static bool corner(float degrees, float width, float height, Vec2& start, Vec4& corner);

    // pointToLineLength(q, q0, q1): the distance from q to the line through q0 and q1 (0 from q0
    // itself when the two points coincide).
    static const char* const kGlsl;
};

}  // namespace Orrin::Core
