#pragma once
// One point of a flattened contour. Flattening sets the position and the PointCorner bit; the
// tessellation stages fill in the direction, length and join data.
//
// Threading: plain value.

namespace Orrin::Core {

class PathFlattenPoint {
public:
    // Bits of flags.
    enum Flags : int {
        PointCorner = 1,      // the point ends a segment
        PointLeft = 2,        // the contour turns left here
        PointBevel = 4,       // the join is bevelled
        PointInnerBevel = 8,  // the inner side of the join needs a bevel
    };

    PathFlattenPoint() = default;
    PathFlattenPoint(float x, float y, int flags) : x(x), y(y), flags(flags) {}

    float x = 0.0f;
    float y = 0.0f;
    float dx = 0.0f;  // unit direction to the next point of the contour
    float dy = 0.0f;
    float len = 0.0f;  // distance to the next point
    float dmx = 0.0f;  // join extrusion vector
    float dmy = 0.0f;
    int flags = 0;
};

}  // namespace Orrin::Core
