/*
 * Borrows the current destination's framebuffer so that an effect can draw into textures of its
 * own. The constructor takes the destination's texture off, attach() puts the effect's textures in
 * its place, and restore() or the destructor puts the first one back. The destination is held by a
 * plain pointer and must outlive the loan. The two static helpers keep an effect's texture and its
 * recorded size in step.
 */
#include "effects/EffectTargetLoan.h"

#include "comp/RenderRoot.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"

namespace Orrin::Core {

EffectTargetLoan::EffectTargetLoan(RenderRoot* root) {
    GLFrameBufferManager* frameBuffers = root != nullptr ? root->frameBufferManager() : nullptr;
    GLRenderDestination* destination = frameBuffers != nullptr ? frameBuffers->currentDestination() : nullptr;
    if (destination == nullptr || destination->isExternal() || destination->texture() == 0) {
        WYLogWarn("effect pass without a destination that lends its framebuffer: nothing drawn");
        return;
    }
    mDestination = destination;
    // Read before the texture comes off, since restore() has to hand back the ownership the
    // destination had until then.
    mOwned = destination->ownTexture();
    mOwn = destination->peelTexture().id;
    mRestored = false;
    Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, destination->framebuffer());
}

EffectTargetLoan::~EffectTargetLoan() {
    // An early return in the effect still gives the texture back; after an explicit restore()
    // nothing is left to do, and the viewport set there stays.
    if (mDestination != nullptr && !mRestored) restore(Vec2i(mDestination->width(), mDestination->height()));
}

void EffectTargetLoan::attach(uint32_t texture, const Vec2i& size) {
    if (mDestination == nullptr) return;
    // Lent again after a restore: the own texture comes off once more, or attaching would delete it.
    if (mRestored) {
        mDestination->peelTexture();
        mRestored = false;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, mDestination->framebuffer());
    mDestination->setTexture(texture, false, true);
    // The viewport is GL state that outlasts a change of texture, so each pass sets its own size.
    gl->glViewport(0, 0, size.x, size.y);
}

void EffectTargetLoan::restore(const Vec2i& size) {
    if (mDestination == nullptr) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, mDestination->framebuffer());
    mDestination->setTexture(mOwn, mOwned, true);
    gl->glViewport(0, 0, size.x, size.y);
    mRestored = true;
}

void EffectTargetLoan::ensureTexture(uint32_t& texture, Vec2i& current, const Vec2i& size) {
    if (texture != 0 && current == size) return;
    releaseTexture(texture, current);
    texture = CreateTexture(size.x, size.y, true, nullptr);
    current = size;
}

void EffectTargetLoan::releaseTexture(uint32_t& texture, Vec2i& current) {
    if (texture != 0) Driver::GL()->glDeleteTextures(1, &texture);
    // Zeroed so that a second release deletes nothing and ensureTexture() makes a new texture.
    texture = 0;
    current.setZero();
}

}  // namespace Orrin::Core
