/*
 * Supplies the vertex buffer, shader setup and draw call that full-screen passes share. The caller
 * owns the buffer and shader it gets, and must have the program in use, with uniforms and texture
 * set, before calling draw, which resets those bindings afterwards.
 */
#include "gl/GLQuad.h"

#include "gl/Driver.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

uint32_t GLQuad::createBuffer(const float* vertices) {
    OpenGLSuite* gl = Driver::GL();
    GLuint buffer = 0;
    gl->glGenBuffers(1, &buffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl->glBufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), vertices, GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return buffer;
}

void GLQuad::deleteBuffer(uint32_t& buffer) {
    if (buffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &buffer);
        // Zeroed through the reference, so a second call does nothing and the owner can test for 0
        // to create it again.
        buffer = 0;
    }
}

GLShader* GLQuad::createShader(const char* vertexSource, const char* fragmentSource) {
    auto* shader = new GLShader(vertexSource, fragmentSource);
    // GL applies attribute locations when a program is linked, so they are given before the
    // shader's first use.
    shader->addAttributeBinding("position", kPositionLocation);
    shader->addAttributeBinding("inCoords", kCoordsLocation);
    return shader;
}

void GLQuad::draw(GLShader* shader, uint32_t buffer, unsigned mode) {
    OpenGLSuite* gl = Driver::GL();
    const int stride = 4 * sizeof(float);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    shader->setAttribute2fv(kPositionLocation, nullptr, stride);
    // Each vertex takes 16 bytes and its u, v pair starts at byte 8. The pointer is really that
    // offset, which GL measures from the start of the bound array buffer.
    shader->setAttribute2fv(kCoordsLocation, reinterpret_cast<const float*>(2 * sizeof(float)), stride);
    gl->glDrawArrays(mode, 0, 4);
    gl->glDisableVertexAttribArray(kPositionLocation);
    gl->glDisableVertexAttribArray(kCoordsLocation);
    shader->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Orrin::Core
