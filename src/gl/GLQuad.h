#pragma once
// The four-vertex quad of the full-screen passes: four vertices of (x, y, u, v) floats in one
// static array buffer, position at attribute 0 and inCoords at attribute 1.
//
// Threading: only on the thread whose GL context is current.

#include <cstdint>

namespace Orrin::Core {

class GLShader;

class GLQuad {
public:
    static constexpr int kPositionLocation = 0;
    static constexpr int kCoordsLocation = 1;

    // A new GL_ARRAY_BUFFER holding the 16 floats (GL_STATIC_DRAW); the array binding is cleared.
    static uint32_t createBuffer(const float* vertices);
    static void deleteBuffer(uint32_t& buffer);
    // A shader of the two sources with position bound to 0 and inCoords to 1.
    static GLShader* createShader(const char* vertexSource, const char* fragmentSource);
    // Draws the quad with the shader in use, then disables both attributes, stops using the
    // program, unbinds the array buffer and the texture of unit 0 (left active).
    static void draw(GLShader* shader, uint32_t buffer, unsigned mode);
};

}  // namespace Orrin::Core
