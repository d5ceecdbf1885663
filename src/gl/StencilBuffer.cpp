/*
 * Owns one stencil renderbuffer, from its allocation in the constructor to its deletion in the
 * destructor, both of which need the current GL context.
 */
#include "gl/StencilBuffer.h"

#include "gl/Driver.h"

namespace Orrin::Core {

StencilBuffer::StencilBuffer(int width, int height) : mWidth(width), mHeight(height) {
    OpenGLSuite* gl = Driver::GL();
    GLuint name = 0;
    gl->glGenRenderbuffers(1, &name);
    mRenderbuffer = static_cast<int>(name);
    // The old binding is read before ours replaces it, so that the caller's state can be put back.
    GLint previous = 0;
    gl->glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, name);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
}

StencilBuffer::~StencilBuffer() {
    if (mRenderbuffer >= 0) {
        const GLuint name = static_cast<GLuint>(mRenderbuffer);
        Driver::GL()->glDeleteRenderbuffers(1, &name);
        mRenderbuffer = -1;
    }
}

}  // namespace Orrin::Core
