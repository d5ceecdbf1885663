/*
 * Keeps a per-thread list of raw, unowned target pointers whose colour clear is waiting. A target
 * goes in through defer, at most once, and leaves only through settle, which then either skips the
 * clear or issues it with the caller's framebuffer and scissor state put back. Since entries are
 * matched by address, each deferred target has to be settled on the same thread while it still
 * exists.
 */
#include "gl/DeferredClear.h"

#include <algorithm>
#include <vector>

#include "gl/Driver.h"
#include "gl/GLRenderDestination.h"

namespace Orrin::Core {

namespace {
// A nested composition drawn while its parent's clear waits puts off its own as well.
thread_local std::vector<const GLRenderDestination*> tDeferred;
}  // namespace

void DeferredClear::defer(GLRenderDestination* target) {
    if (target != nullptr && !pending(target)) tDeferred.push_back(target);
}

bool DeferredClear::pending(const GLRenderDestination* target) {
    return target != nullptr && std::find(tDeferred.begin(), tDeferred.end(), target) != tDeferred.end();
}

void DeferredClear::settle(GLRenderDestination* target, bool covered) {
    const auto found = std::find(tDeferred.begin(), tDeferred.end(), target);
    if (target == nullptr || found == tDeferred.end()) return;
    tDeferred.erase(found);
    if (covered) return;
    OpenGLSuite* gl = Driver::GL();
    GLint bound = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    GLint viewport[4] = {0, 0, 0, 0};
    const bool elsewhere = static_cast<uint32_t>(bound) != target->framebuffer();
    if (elsewhere) {
        // Read before bindDestination, which sets the viewport to the target's own size.
        gl->glGetIntegerv(GL_VIEWPORT, viewport);
        target->bindDestination();
    }
    // glClear ignores the viewport but obeys the scissor box, so the test is switched off to reach
    // the whole target.
    const bool scissor = gl->glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
    if (scissor) gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (scissor) gl->glEnable(GL_SCISSOR_TEST);
    if (elsewhere) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
}

}  // namespace Orrin::Core
