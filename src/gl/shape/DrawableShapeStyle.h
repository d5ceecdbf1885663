#pragma once
// Join and cap styles of a drawable shape's outline.

namespace Orrin::Core {

enum DrawableShapeJoinStyle : int {
    DrawableShapeJoinRound = 0,
    DrawableShapeJoinBevel = 1,
    DrawableShapeJoinMiter = 2,
};

enum DrawableShapeCapStyle : int {
    DrawableShapeCapRound = 0,
    DrawableShapeCapSquare = 1,
    DrawableShapeCapButt = 2,
};

}  // namespace Orrin::Core
