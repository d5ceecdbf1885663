#include "gl/NearestSampling.h"

#include "gl/Driver.h"
#include "gl/GLBase.h"

namespace Orrin::Core {

namespace {
// GL ES 3.1's names for a texture level's size (the headers in use stop at 3.0).
constexpr GLenum kTextureWidth = 0x1000;
constexpr GLenum kTextureHeight = 0x1001;

// The level query, when the current context's version has it (GL ES 3.1 on). A context's version
// does not change: it is read once per GL table a thread draws with, not at every draw.
OpenGLSuite::TexLevelParameterQuery texLevelQuery() {
    OpenGLSuite* gl = Driver::GL();
    thread_local const OpenGLSuite* askedOf = nullptr;
    thread_local OpenGLSuite::TexLevelParameterQuery answer = nullptr;
    if (gl != askedOf) {
        constexpr int kEs31 = 4;  // GLBase's code for "OpenGL ES 3.1"
        const int version = GLBase::getOpenGLVersion();
        answer = version >= kEs31 && version < 20 ? gl->glGetTexLevelParameteriv : nullptr;
        askedOf = gl;
    }
    return answer;
}
}  // namespace

bool NearestSampling::textureSize(uint32_t texture, int* width, int* height) {
    const OpenGLSuite::TexLevelParameterQuery query = texture != 0 ? texLevelQuery() : nullptr;
    if (query == nullptr) return false;
    OpenGLSuite* gl = Driver::GL();
    GLint previous = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0;
    GLint h = 0;
    query(GL_TEXTURE_2D, 0, kTextureWidth, &w);
    query(GL_TEXTURE_2D, 0, kTextureHeight, &h);
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool NearestSampling::fillsViewport(uint32_t texture) {
    int width = 0;
    int height = 0;
    if (!textureSize(texture, &width, &height)) return false;
    GLint viewport[4] = {};
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[2] == width && viewport[3] == height;
}

NearestSampling::NearestSampling(uint32_t texture) : mTexture(texture) {
    if (mTexture == 0) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, mTexture);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &mMinFilter);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mMagFilter);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

NearestSampling::~NearestSampling() {
    if (mTexture == 0) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, mTexture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mMinFilter);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mMagFilter);
}

}  // namespace Orrin::Core
