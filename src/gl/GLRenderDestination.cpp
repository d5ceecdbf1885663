/*
 * Wraps a framebuffer and its colour texture, and tracks for each whether it is to be deleted
 * here. The texture is attached lazily: mAttached says whether the framebuffer already has the
 * current one, setTexture and a detaching grab can reset it, and bindDestination makes up for it.
 * Depth and stencil attachments are recorded by name only, so that another destination can copy
 * them; they are not deleted here.
 */
#include "gl/GLRenderDestination.h"

#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

// Any framebuffer name from 0 up counts as external, so 0 selects the default framebuffer and only
// a negative value makes a new one.
GLRenderDestination::GLRenderDestination(int width, int height, int texture, bool ownTexture, int framebuffer)
    : mWidth(width), mHeight(height), mOwnTexture(ownTexture), mExternal(framebuffer >= 0) {
    if (mExternal) {
        mFramebuffer = static_cast<uint32_t>(framebuffer);
    } else {
        GLuint name = 0;
        Driver::GL()->glGenFramebuffers(1, &name);
        mFramebuffer = name;
    }
    if (texture >= 0) {
        mTexture = static_cast<uint32_t>(texture);
    } else if (mExternal) {
        // The caller's framebuffer already has what it draws into; a negative name is no texture.
        mTexture = 0;
    } else {
        mTexture = CreateTexture(width, height, true, nullptr);
        // Overrides the ownTexture argument: a texture made here has no other owner yet.
        mOwnTexture = true;
    }
}

GLRenderDestination::~GLRenderDestination() {
    OpenGLSuite* gl = Driver::GL();
    if (mTexture != 0 && mOwnTexture) {
        gl->glDeleteTextures(1, &mTexture);
    }
    if (mFramebuffer != 0 && !mExternal) {
        GLint bound = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        // Only this destination's own binding is reset; any other framebuffer that is bound stays
        // bound.
        if (static_cast<uint32_t>(bound) == mFramebuffer) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        gl->glDeleteFramebuffers(1, &mFramebuffer);
    }
}

void GLRenderDestination::bindDestination() {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    // Attaches once per texture, not at each bind. It must follow glBindFramebuffer, since the
    // attach call acts on the bound framebuffer.
    if (!mAttached && !mExternal) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
        mAttached = true;
    }
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        WYLogWarn("framebuffer incomplete:%d", static_cast<int>(mFramebuffer));
    }
    gl->glViewport(0, 0, mWidth, mHeight);
}

GLTexture GLRenderDestination::peelTexture() {
    // Only ownership changes: the texture stays attached and texture() still returns it, so this
    // destination can go on drawing into it.
    mOwnTexture = false;
    return GLTexture(mTexture, false);
}

GLTexture GLRenderDestination::grabTextureForRead(bool detach) {
    // Sampling a texture while it is attached to the framebuffer being drawn into gives undefined
    // results, which detaching avoids. If it is not attached, or the framebuffer is external, no
    // GL call is made.
    if (detach && mAttached && !mExternal) {
        OpenGLSuite* gl = Driver::GL();
        GLint bound = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        mAttached = false;
    }
    return GLTexture(mTexture, false);
}

void GLRenderDestination::setTexture(uint32_t texture, bool own, bool attachNow) {
    OpenGLSuite* gl = Driver::GL();
    // Setting the same name again must not delete it: with texture 7 owned, setTexture(7, false,
    // false) keeps the texture and just gives up ownership.
    if (mTexture != 0 && mOwnTexture && mTexture != texture) {
        gl->glDeleteTextures(1, &mTexture);
    }
    mTexture = texture;
    mOwnTexture = own;
    if (attachNow) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
        mAttached = true;
    } else {
        // The framebuffer still has the old attachment until bindDestination sees this flag and
        // attaches the new texture.
        mAttached = false;
    }
}

void GLRenderDestination::attach(uint32_t point, int name, bool isTexture) {
    OpenGLSuite* gl = Driver::GL();
    if (isTexture) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, static_cast<GLuint>(name), 0);
    } else {
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, static_cast<GLuint>(name));
    }
}

void GLRenderDestination::setAttachment(Attachment point, int name, bool isTexture) {
    // At most one entry is kept per point, so a later copyAttachment sees only the latest name.
    mAttachments.erase(point);
    mAttachments[point] = {name, isTexture};
    attach(point, name, isTexture);
}

void GLRenderDestination::removeAttachment(Attachment point) {
    const auto it = mAttachments.find(point);
    if (it == mAttachments.end()) {
        return;
    }
    // Name 0 detaches, and the recorded kind selects the same GL call that made the attachment.
    attach(point, 0, it->second.second);
    mAttachments.erase(it);
}

void GLRenderDestination::copyAttachment(GLRenderDestination* other) {
    // Read first: other may be this destination.
    const auto recorded = other != nullptr ? other->mAttachments : decltype(mAttachments){};
    // Both points are emptied first, so one that other does not record ends up detached: if this
    // has depth and stencil and other only stencil, depth is removed. A null other leaves neither.
    removeAttachment(DepthAttachment);
    removeAttachment(StencilAttachment);
    for (const auto& [point, entry] : recorded) {
        setAttachment(point, entry.first, entry.second);
    }
}

}  // namespace Orrin::Core
