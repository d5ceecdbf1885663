#include "gl/StencilBuffer.h"

#include "gl/Driver.h"

namespace Orrin::Core {

StencilBuffer::StencilBuffer(int width, int height) : width_(width), height_(height) {
    OpenGLSuite* gl = Driver::GL();
    GLuint name = 0;
    gl->glGenRenderbuffers(1, &name);
    renderbuffer_ = static_cast<int>(name);
    GLint previous = 0;
    gl->glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, name);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
}

StencilBuffer::~StencilBuffer() {
    if (renderbuffer_ >= 0) {
        const GLuint name = static_cast<GLuint>(renderbuffer_);
        Driver::GL()->glDeleteRenderbuffers(1, &name);
        renderbuffer_ = -1;
    }
}

}  // namespace Orrin::Core
