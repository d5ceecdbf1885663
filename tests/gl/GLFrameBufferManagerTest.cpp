// Render destinations, the destination stack and the stencil-buffer pool on the real context.
#include <memory>
#include <vector>

#include "RenderTestUtil.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/StencilBuffer.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;
using kytest::attachedName;
using kytest::boundFramebuffer;
using kytest::viewport;

namespace {

// Drives render destinations alone and through the manager's stack, and checks the result by
// asking GL for bindings, attachments and live names. A push creates a target, binds it and sets
// its viewport; a pop goes back to the one beneath. Most of the tests turn on ownership: who
// deletes a texture, framebuffer or renderbuffer, and when. Names are therefore copied out before
// the object holding them is destroyed, then queried afterwards. TearDown binds framebuffer 0 so
// that no test's framebuffer is still bound when the base teardown runs.
class FrameBufferTest : public kytest::GLTest {
protected:
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kytest::GLTest::TearDown();
    }
};

// Same order as GL_VIEWPORT: x, y, width, height.
std::vector<GLint> box(int w, int h) { return {0, 0, w, h}; }

TEST_F(FrameBufferTest, PopRebindsTheDestinationBeneathWithItsViewport) {
    GLFrameBufferManager manager;
    GLRenderDestination* a = manager.pushDestination(64, 32);
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(a->framebuffer()));
    EXPECT_EQ(viewport(), box(64, 32));

    GLRenderDestination* b = manager.pushDestination(16, 16);
    EXPECT_EQ(manager.currentDestination(), b);
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(b->framebuffer()));
    EXPECT_EQ(viewport(), box(16, 16));

    // With true the destination is deleted, so the returned pointer may be compared but no longer
    // dereferenced.
    EXPECT_EQ(manager.popDestination(true), b);
    EXPECT_EQ(manager.currentDestination(), a);
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(a->framebuffer()));
    EXPECT_EQ(viewport(), box(64, 32));

    // With false the destination survives and passes to the caller, which is why the test deletes
    // it at the end.
    EXPECT_EQ(manager.popDestination(false), a);
    EXPECT_EQ(boundFramebuffer(), 0);
    EXPECT_EQ(viewport(), box(64, 32));  // left as it was
    EXPECT_EQ(manager.currentDestination(), nullptr);
    // Popping an empty stack returns null, even when deletion is asked for.
    EXPECT_EQ(manager.popDestination(true), nullptr);
    delete a;
}

TEST_F(FrameBufferTest, OwnTargetIsLinearClampedRGBAAndDrawable) {
    GLFrameBufferManager manager;
    GLRenderDestination* d = manager.pushDestination(3, 2);
    EXPECT_TRUE(d->ownTexture());
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(d->texture()));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindTexture(GL_TEXTURE_2D, d->texture());
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<uint8_t> red = {255, 0, 0, 255};
    std::vector<uint8_t> expected;
    // 3 * 2 = 6 pixels of four bytes each, 24 bytes in all.
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), red.begin(), red.end());
    EXPECT_EQ(kytest::readTextureRGBA(d->texture(), 3, 2), expected);

    // Both names are copied first, because the pop deletes the destination they are read from.
    const GLuint texture = d->texture();
    const GLuint framebuffer = d->framebuffer();
    manager.popDestination(true);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
}

TEST_F(FrameBufferTest, ExternalFramebufferIsNeitherAttachedToNorDeleted) {
    const GLuint hostTexture = kytest::makeTextureRGBA(4, 4);
    GLuint hostFramebuffer = 0;
    glGenFramebuffers(1, &hostFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hostTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    {
        // The arguments are width, height, texture, whether the texture is owned, and framebuffer.
        // A framebuffer of -1, as in the tests below, makes the destination create its own; a real
        // name makes it external.
        GLRenderDestination d(4, 4, -1, true, static_cast<int>(hostFramebuffer));
        EXPECT_TRUE(d.isExternal());
        EXPECT_EQ(d.texture(), 0u);  // a negative name is no texture
        d.bindDestination();
        EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(hostFramebuffer));
        EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(hostTexture));
        EXPECT_EQ(viewport(), box(4, 4));
        // Even a real texture set on an external destination is not attached: after the next bind
        // the host's own texture is still in place.
        d.setTexture(kytest::makeTextureRGBA(4, 4), true, false);
        d.bindDestination();
        EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(hostTexture));
    }
    EXPECT_TRUE(glIsFramebuffer(hostFramebuffer));
    EXPECT_TRUE(glIsTexture(hostTexture));
    glDeleteFramebuffers(1, &hostFramebuffer);
    glDeleteTextures(1, &hostTexture);
}

TEST_F(FrameBufferTest, PeeledTextureOutlivesItsDestination) {
    GLTexture peeled;
    GLuint kept = 0;
    {
        // The ownership flag is false, but with texture -1 the destination creates the texture and
        // owns it all the same.
        GLRenderDestination d(2, 2, -1, false, -1);
        EXPECT_TRUE(d.ownTexture());  // it made the texture, so it owns it
        d.bindDestination();
        // Peeling hands ownership to the caller, who must delete the texture. The destination
        // keeps its name and attachment, so drawing into it would still change the peeled texture.
        peeled = d.peelTexture();
        EXPECT_FALSE(d.ownTexture());
        EXPECT_EQ(peeled.id, d.texture());
        EXPECT_FALSE(peeled.flip);
        EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(peeled.id));  // still attached
        kept = d.framebuffer();
    }
    EXPECT_EQ(boundFramebuffer(), 0);  // the bound framebuffer was this destination's
    EXPECT_FALSE(glIsFramebuffer(kept));
    EXPECT_TRUE(glIsTexture(peeled.id));
    glDeleteTextures(1, &peeled.id);
}

TEST_F(FrameBufferTest, GrabForReadDetachesAndTheNextBindAttachesAgain) {
    GLFrameBufferManager manager;
    GLRenderDestination* outer = manager.pushDestination(8, 8);
    // This destination is not on the manager's stack, so it can be bound and grabbed while the
    // outer one remains current.
    GLRenderDestination d(2, 2, -1, true, -1);
    d.bindDestination();
    // The outer target is bound again so that the grab has to detach from a framebuffer that is
    // not the bound one.
    outer->bindDestination();

    EXPECT_EQ(d.grabTextureForRead(false).id, d.texture());
    const GLTexture grabbed = d.grabTextureForRead(true);
    EXPECT_EQ(grabbed.id, d.texture());
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(outer->framebuffer()));  // binding kept
    // Bound by hand to look at the detached state, since bindDestination() would attach the
    // texture again.
    glBindFramebuffer(GL_FRAMEBUFFER, d.framebuffer());
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), 0);
    d.bindDestination();
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(d.texture()));
    EXPECT_TRUE(glIsTexture(d.texture()));
}

TEST_F(FrameBufferTest, SetTextureAttachesAtTheNextBindOrAtOnce) {
    GLRenderDestination d(2, 2, -1, true, -1);
    d.bindDestination();
    const GLuint first = d.texture();
    const GLuint t = kytest::makeTextureRGBA(2, 2);
    // The second argument passes ownership and the third attaches at once. Here both are false:
    // the caller keeps the texture, and it is attached by the next bindDestination().
    d.setTexture(t, false, false);
    EXPECT_FALSE(glIsTexture(first));  // the owned texture is replaced and deleted
    d.bindDestination();
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(t));

    const GLuint u = kytest::makeTextureRGBA(2, 2);
    // Now the destination takes ownership and attaches immediately, so the check below needs no
    // bind in between.
    d.setTexture(u, true, true);
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(u));
    EXPECT_TRUE(glIsTexture(t));  // not owned: kept

    // The destination owns this texture by now, and replacing an owned texture deletes the old
    // one; without a check for the same name it would delete the texture it is about to use.
    d.setTexture(u, true, true);  // the same texture again is not deleted
    EXPECT_TRUE(glIsTexture(u));
    // Only the first replacement is deleted here, as the second belongs to the destination.
    glDeleteTextures(1, &t);
}

TEST_F(FrameBufferTest, DepthAndStencilAttachmentsAreRecordedRemovedAndCopied) {
    GLFrameBufferManager manager;
    StencilBuffer* stencil = manager.getStencilBuffer(4, 4);
    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    GLRenderDestination* a = manager.pushDestination(4, 4);
    a->setAttachment(GLRenderDestination::StencilAttachment, stencil->renderbuffer(), false);
    a->setAttachment(GLRenderDestination::DepthAttachment, static_cast<int>(depth), false);
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), stencil->renderbuffer());
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), static_cast<GLint>(depth));

    GLRenderDestination* b = manager.pushDestination(4, 4);
    // The new destination was bound by its push, so the queries below read its attachments and not
    // those of the source.
    b->copyAttachment(a);
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), stencil->renderbuffer());
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), static_cast<GLint>(depth));
    b->copyAttachment(b);  // copying its own record keeps it
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), stencil->renderbuffer());

    b->removeAttachment(GLRenderDestination::DepthAttachment);
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), 0);
    b->removeAttachment(GLRenderDestination::DepthAttachment);  // nothing recorded: nothing happens
    // Both destinations are deleted here, which must leave the renderbuffers that were attached to
    // them alive.
    manager.popDestination(true);
    manager.popDestination(true);

    // Attachments belong to whoever made them.
    EXPECT_TRUE(glIsRenderbuffer(depth));
    EXPECT_TRUE(glIsRenderbuffer(static_cast<GLuint>(stencil->renderbuffer())));
    glDeleteRenderbuffers(1, &depth);
    // The stencil buffer goes back to the pool, and the manager deletes it when it is destroyed.
    manager.releaseStencilBuffer(stencil);
}

TEST_F(FrameBufferTest, StencilBufferIsEightBitsOfItsSizeAndKeepsTheBinding) {
    GLuint other = 0;
    glGenRenderbuffers(1, &other);
    // A different renderbuffer is bound beforehand, so the constructor has to put this binding
    // back after allocating its storage.
    glBindRenderbuffer(GL_RENDERBUFFER, other);
    GLuint name = 0;
    {
        StencilBuffer s(100, 50);
        name = static_cast<GLuint>(s.renderbuffer());
        GLint bound = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, static_cast<GLint>(other));
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        GLint value = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_STENCIL_SIZE, &value);
        EXPECT_EQ(value, 8);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &value);
        EXPECT_EQ(value, 100);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &value);
        EXPECT_EQ(value, 50);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        EXPECT_TRUE(s.suitable(100, 50));
        // The swapped size has the same area, 5000 pixels, so width and height must each match.
        EXPECT_FALSE(s.suitable(50, 100));
    }
    // The buffer object went out of scope above and took its renderbuffer with it.
    EXPECT_FALSE(glIsRenderbuffer(name));
    glDeleteRenderbuffers(1, &other);
}

TEST_F(FrameBufferTest, StencilPoolReusesByExactSizeAndOnce) {
    // Held by pointer so that the manager can be destroyed in mid-test and its effect on the pool
    // observed.
    auto manager = std::make_unique<GLFrameBufferManager>();
    StencilBuffer* wide = manager->getStencilBuffer(100, 50);
    manager->releaseStencilBuffer(wide);
    manager->releaseStencilBuffer(wide);  // a second release adds nothing
    manager->releaseStencilBuffer(nullptr);

    // 50 by 100 must not be served by the pooled 100 by 50 buffer, although both hold 5000 pixels.
    StencilBuffer* tall = manager->getStencilBuffer(50, 100);
    EXPECT_NE(tall, wide);
    EXPECT_EQ(manager->getStencilBuffer(100, 50), wide);
    // Had the double release stored the buffer twice, this call would hand the same buffer to a
    // second user.
    StencilBuffer* fresh = manager->getStencilBuffer(100, 50);  // the pool held it once only
    EXPECT_NE(fresh, wide);

    manager->releaseStencilBuffer(wide);
    manager->releaseStencilBuffer(tall);
    // The name is read before the reset, which deletes the pooled object itself.
    const GLuint pooled = static_cast<GLuint>(wide->renderbuffer());
    manager.reset();  // deletes the pooled buffers
    EXPECT_FALSE(glIsRenderbuffer(pooled));
    EXPECT_TRUE(glIsRenderbuffer(static_cast<GLuint>(fresh->renderbuffer())));  // handed out: the caller's
    // This buffer was never released to the pool, so the manager did not delete it and the caller
    // must.
    delete fresh;
}

TEST_F(FrameBufferTest, IncompleteFramebufferIsLoggedAndDrawingGoesOn) {
    // Texture 0 means none, whereas -1 would have the destination create one. A framebuffer with
    // nothing attached is incomplete by GL's rules.
    GLRenderDestination d(2, 2, 0, false, -1);  // own framebuffer without a colour texture
    const std::string log = kytest::captureLog([&] { d.bindDestination(); });
    EXPECT_NE(log.find("framebuffer incomplete:" + std::to_string(d.framebuffer())), std::string::npos) << log;
    // The viewport is set although the framebuffer is incomplete: the failure is logged and does
    // not stop the bind.
    EXPECT_EQ(viewport(), box(2, 2));
}

TEST_F(FrameBufferTest, ManagerDeletesDestinationsLeftOnItsStack) {
    GLuint texture = 0;
    {
        GLFrameBufferManager manager;
        // Pushed and never popped, so only the manager's destructor can free it. The texture name
        // is kept outside the scope to be queried afterwards.
        texture = manager.pushDestination(2, 2)->texture();
    }
    EXPECT_FALSE(glIsTexture(texture));
}

}  // namespace
