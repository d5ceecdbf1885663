/*
 * Saves the framebuffer bindings and scissor state on construction and puts them back on
 * destruction, so the enclosing block sets how long the change lasts.
 */
#include "gl/BlitScope.h"

#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

BlitScope::BlitScope() {
    OpenGLSuite* gl = Driver::GL();
    GLint read = 0, draw = 0;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    mRead = read;
    mDraw = draw;
    mScissor = gl->glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
    if (mScissor) gl->glDisable(GL_SCISSOR_TEST);
}

BlitScope::~BlitScope() {
    OpenGLSuite* gl = Driver::GL();
    // Enabled again only if the constructor found it on.
    if (mScissor) gl->glEnable(GL_SCISSOR_TEST);
    // Restored target by target, since the two bindings may differ.
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(mRead));
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(mDraw));
}

}  // namespace Orrin::Core
