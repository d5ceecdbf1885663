#pragma once
// The full-screen quad every effect draws: four vertices (x, y, u, v) drawn as a triangle fan,
// "position" the first two floats at attribute 0, "inCoords" the last two at attribute 1; and the
// two vertex stages the effects draw it with.

namespace Orrin::Core {

struct EffectQuad {
    static constexpr float kVertices[16] = {
        -1.0f, 1.0f,  0.0f, 1.0f,  //
        -1.0f, -1.0f, 0.0f, 0.0f,  //
        1.0f,  -1.0f, 1.0f, 0.0f,  //
        1.0f,  1.0f,  1.0f, 1.0f,  //
    };

    // textureCoords = inCoords, v mirrored (1 - v) when the uniform "flip" is negative.
    static constexpr const char* kFlipVertexShader = R"(attribute vec2 position;
attribute vec2 inCoords;
uniform lowp float flip;
varying vec2 textureCoords;
void main() {
  gl_Position = vec4(position.x, position.y, 0.0, 1.0);
  textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));
}
)";
    // textureCoords = inCoords; the fragment stage places its samples itself.
    static constexpr const char* kPlainVertexShader = R"(attribute vec2 position;
attribute vec2 inCoords;
varying vec2 textureCoords;
void main() {
  gl_Position = vec4(position.x, position.y, 0.0, 1.0);
  textureCoords = inCoords;
}
)";
};

}  // namespace Orrin::Core
