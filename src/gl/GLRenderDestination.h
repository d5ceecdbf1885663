#pragma once
// A render target: a framebuffer with a colour texture at GL_COLOR_ATTACHMENT0 and optional
// depth and stencil attachments. Binding it also sets the viewport to its size. The framebuffer
// may come from the caller (external): it is then never deleted and the destination never attaches
// its colour texture to it.
//
// Threading: only on the thread whose GL context is current.

#include <cstdint>
#include <map>
#include <utility>

#include "gl/GLBase.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLRenderDestination : public GLBase {
public:
    // Values are the GL attachment points themselves.
    enum Attachment : uint32_t {
        DepthAttachment = 0x8D00,    // GL_DEPTH_ATTACHMENT
        StencilAttachment = 0x8D20,  // GL_STENCIL_ATTACHMENT
    };

    // framebuffer < 0: the destination makes its own; otherwise the given one is used (external).
    // texture < 0 with an own framebuffer: the destination makes an 8-bit RGBA texture of the size
    // and owns it. No GL binding happens here; the colour texture is attached at the first bind.
    GLRenderDestination(int width, int height, int texture, bool ownTexture, int framebuffer);
    ~GLRenderDestination() override;

    GLRenderDestination(const GLRenderDestination&) = delete;
    GLRenderDestination& operator=(const GLRenderDestination&) = delete;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    bool ownTexture() const { return mOwnTexture; }
    uint32_t framebuffer() const { return mFramebuffer; }
    uint32_t texture() const { return mTexture; }
    bool isExternal() const { return mExternal; }

    // Binds the framebuffer, attaches the colour texture when needed, checks completeness (a
    // warning when incomplete) and sets the viewport to the destination's size.
    void bindDestination();
    // Gives the colour texture to the caller: the destination no longer deletes it.
    GLTexture peelTexture();
    // The colour texture, not flipped. detach: an attached texture of an own framebuffer is
    // detached first (the framebuffer binding is kept); the next bind attaches it again.
    GLTexture grabTextureForRead(bool detach);
    // Replaces the colour texture (deleting the old one when owned). attachNow attaches it to the
    // framebuffer bound at this moment; otherwise it is attached at the next bind.
    void setTexture(uint32_t texture, bool own, bool attachNow);

    // These act on the framebuffer bound when called: bind the destination first.
    void setAttachment(Attachment point, int name, bool isTexture);
    void removeAttachment(Attachment point);
    // Replaces the depth and stencil attachments with those recorded by other.
    void copyAttachment(GLRenderDestination* other);

private:
    static void attach(uint32_t point, int name, bool isTexture);

    uint32_t mFramebuffer = 0;
    uint32_t mTexture = 0;
    int mWidth = 0;
    int mHeight = 0;
    bool mAttached = false;
    bool mOwnTexture = false;
    bool mExternal = false;
    std::map<Attachment, std::pair<int, bool>> mAttachments;  // point -> (name, is a texture)
};

}  // namespace Orrin::Core
