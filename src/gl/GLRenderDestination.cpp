#include "gl/GLRenderDestination.h"

#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

GLRenderDestination::GLRenderDestination(int width, int height, int texture, bool ownTexture, int framebuffer)
    : width_(width), height_(height), ownTexture_(ownTexture), external_(framebuffer >= 0) {
    if (external_) {
        framebuffer_ = static_cast<uint32_t>(framebuffer);
    } else {
        GLuint name = 0;
        Driver::GL()->glGenFramebuffers(1, &name);
        framebuffer_ = name;
    }
    if (texture >= 0) {
        texture_ = static_cast<uint32_t>(texture);
    } else if (external_) {
        // The caller's framebuffer already has what it draws into; a negative name is no texture.
        texture_ = 0;
    } else {
        texture_ = CreateTexture(width, height, true, nullptr);
        ownTexture_ = true;
    }
}

GLRenderDestination::~GLRenderDestination() {
    OpenGLSuite* gl = Driver::GL();
    if (texture_ != 0 && ownTexture_) {
        gl->glDeleteTextures(1, &texture_);
    }
    if (framebuffer_ != 0 && !external_) {
        GLint bound = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        if (static_cast<uint32_t>(bound) == framebuffer_) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        gl->glDeleteFramebuffers(1, &framebuffer_);
    }
}

void GLRenderDestination::bindDestination() {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (!attached_ && !external_) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        attached_ = true;
    }
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        WYLogWarn("framebuffer incomplete:%d", static_cast<int>(framebuffer_));
    }
    gl->glViewport(0, 0, width_, height_);
}

GLTexture GLRenderDestination::peelTexture() {
    ownTexture_ = false;
    return GLTexture(texture_, false);
}

GLTexture GLRenderDestination::grabTextureForRead(bool detach) {
    if (detach && attached_ && !external_) {
        OpenGLSuite* gl = Driver::GL();
        GLint bound = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        attached_ = false;
    }
    return GLTexture(texture_, false);
}

void GLRenderDestination::setTexture(uint32_t texture, bool own, bool attachNow) {
    OpenGLSuite* gl = Driver::GL();
    if (texture_ != 0 && ownTexture_ && texture_ != texture) {
        gl->glDeleteTextures(1, &texture_);
    }
    texture_ = texture;
    ownTexture_ = own;
    if (attachNow) {
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        attached_ = true;
    } else {
        attached_ = false;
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
    attachments_.erase(point);
    attachments_[point] = {name, isTexture};
    attach(point, name, isTexture);
}

void GLRenderDestination::removeAttachment(Attachment point) {
    const auto it = attachments_.find(point);
    if (it == attachments_.end()) {
        return;
    }
    attach(point, 0, it->second.second);
    attachments_.erase(it);
}

void GLRenderDestination::copyAttachment(GLRenderDestination* other) {
    // Read first: other may be this destination.
    const auto recorded = other != nullptr ? other->attachments_ : decltype(attachments_){};
    removeAttachment(DepthAttachment);
    removeAttachment(StencilAttachment);
    for (const auto& [point, entry] : recorded) {
        setAttachment(point, entry.first, entry.second);
    }
}

}  // namespace Orrin::Core
