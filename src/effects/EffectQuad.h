#pragma once
// The full-screen quad every effect draws: four vertices (x, y, u, v) drawn as a triangle fan,
// "position" the first two floats at attribute 0, "inCoords" the last two at attribute 1.

namespace Orrin::Core {

struct EffectQuad {
    static constexpr float kVertices[16] = {
        -1.0f, 1.0f,  0.0f, 1.0f,  //
        -1.0f, -1.0f, 0.0f, 0.0f,  //
        1.0f,  -1.0f, 1.0f, 0.0f,  //
        1.0f,  1.0f,  1.0f, 1.0f,  //
    };
};

}  // namespace Orrin::Core
