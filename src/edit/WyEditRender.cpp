/*
 * Draws a session's frame through its composite; the texture and time passed to draw are ignored,
 * so the session must already hold the time to show.
 */
#include "edit/WyEditRender.h"

#include "edit/KyEditManagerInternal.h"
#include "foundation/SemaphoreGuard.h"
#include "gl/Driver.h"

namespace KyEdit {

// The session is kept as a plain pointer and must outlive every draw.
WyEditRender::WyEditRender(KyEditManagerInternal* session, Orrin::Core::Config* config, bool outputFlip,
                           unsigned customOutputTexture, int customOutputFramebuffer)
    : RenderManager(config, outputFlip, customOutputTexture, customOutputFramebuffer), mSession(session) {}

WyEditRender::~WyEditRender() = default;

void WyEditRender::draw(Orrin::Core::GLTexture, const Orrin::Core::TimeUnit&) {
    Orrin::Core::SemaphoreGuard drawing(drawLock());
    // Culling left enabled would drop faces by their winding.
    Orrin::Core::Driver::GL()->glDisable(GL_CULL_FACE);
    // The root composite assembles the frame from its groups.
    mSession->KyCompositeImpl::draw();
}

}  // namespace KyEdit
