/*
 * Overwrites all six floats of a vertex the caller owns, which must not be null.
 */
#include "gl/shape/ShapeBufferVertex.h"

namespace Orrin::Core {

void ShapeBufferVertex::SetVertex(ShapeBufferVertex* vertex, float x, float y, float u, float v) {
    vertex->x = x;
    vertex->y = y;
    vertex->z = 0.0f;
    vertex->u = u;
    vertex->v = v;
    vertex->w = 1.0f;
}

}  // namespace Orrin::Core
