#pragma once
// One flattened contour: where its points lie in the flattener's point list, whether it is closed
// and which winding it must have; the tessellation stages add the join summary and the ranges of
// its fill and stroke vertices.
//
// Threading: plain value.

#include <cstdint>

namespace Orrin::Core {

class PathCache {
public:
    explicit PathCache(int first) : first(first) {}

    int first = 0;       // index of the contour's first point
    int count = 0;       // number of points
    uint8_t closed = 0;  // 1 when the contour is closed
    int nbevel = 0;      // number of bevelled joins
    int fillOffset = 0;  // fill vertices within the drawable's vertex block
    int fillCount = 0;
    int strokeOffset = 0;  // stroke vertices within that block
    int strokeCount = 0;
    int winding = 1;     // 1 solid, 2 hole
    uint8_t convex = 0;  // 1 when every join turns left
};

}  // namespace Orrin::Core
