/*
 * Reads the GL blend switch and its four factors on construction and writes them back on
 * destruction, so the object's scope brackets the blending changes of a draw.
 */
#include "effects/EffectBlendState.h"

#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

EffectBlendState::EffectBlendState() {
    OpenGLSuite* gl = Driver::GL();
    mEnabled = gl->glIsEnabled(GL_BLEND) == GL_TRUE;
    gl->glGetIntegerv(GL_BLEND_SRC_RGB, &mSourceRgb);
    gl->glGetIntegerv(GL_BLEND_DST_RGB, &mDestinationRgb);
    gl->glGetIntegerv(GL_BLEND_SRC_ALPHA, &mSourceAlpha);
    gl->glGetIntegerv(GL_BLEND_DST_ALPHA, &mDestinationAlpha);
}

EffectBlendState::~EffectBlendState() {
    OpenGLSuite* gl = Driver::GL();
    // Set whether or not blending was on, since GL keeps the factors apart from the switch.
    gl->glBlendFuncSeparate(static_cast<GLenum>(mSourceRgb), static_cast<GLenum>(mDestinationRgb),
                            static_cast<GLenum>(mSourceAlpha), static_cast<GLenum>(mDestinationAlpha));
    if (mEnabled) {
        gl->glEnable(GL_BLEND);
    } else {
        gl->glDisable(GL_BLEND);
    }
}

}  // namespace Orrin::Core
