/*
 * Tracks nested render targets so that the framebuffer bound in GL follows the top of the stack
 * after each push and pop. Stencil buffers move between the pool and their users: while a buffer
 * is out, the pool has no record of it, and releasing it hands ownership back.
 */
#include "gl/GLFrameBufferManager.h"

#include <algorithm>

#include "gl/Driver.h"

namespace Orrin::Core {

GLFrameBufferManager::~GLFrameBufferManager() {
    for (GLRenderDestination* destination : mStack) {
        delete destination;
    }
    for (StencilBuffer* buffer : mPool) {
        delete buffer;
    }
}

void GLFrameBufferManager::pushDestination(GLRenderDestination* destination) {
    if (destination == nullptr) {
        return;
    }
    destination->bindDestination();
    mStack.push_back(destination);
}

GLRenderDestination* GLFrameBufferManager::pushDestination(int width, int height) {
    auto* destination = new GLRenderDestination(width, height, -1, true, -1);
    pushDestination(destination);
    return destination;
}

GLRenderDestination* GLFrameBufferManager::popDestination(bool deleteIt) {
    if (mStack.empty()) {
        return nullptr;
    }
    GLRenderDestination* top = mStack.back();
    mStack.pop_back();
    // Deletion comes before the rebinding below, because the destructor leaves framebuffer 0 bound
    // when the deleted framebuffer was the current one.
    if (deleteIt) {
        delete top;
    }
    if (mStack.empty()) {
        Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        mStack.back()->bindDestination();
    }
    return top;
}

GLRenderDestination* GLFrameBufferManager::currentDestination() const {
    return mStack.empty() ? nullptr : mStack.back();
}

StencilBuffer* GLFrameBufferManager::getStencilBuffer(int width, int height) {
    const auto it =
        std::find_if(mPool.begin(), mPool.end(), [&](const StencilBuffer* b) { return b->suitable(width, height); });
    if (it == mPool.end()) {
        return new StencilBuffer(width, height);
    }
    StencilBuffer* buffer = *it;
    // Taken out of the pool so that no second caller gets the same buffer and the destructor does
    // not delete it under its user.
    mPool.erase(it);
    return buffer;
}

void GLFrameBufferManager::releaseStencilBuffer(StencilBuffer* buffer) {
    // A buffer pooled twice would be handed to two users and deleted twice, so a repeated release
    // is ignored.
    if (buffer != nullptr && std::find(mPool.begin(), mPool.end(), buffer) == mPool.end()) {
        mPool.push_back(buffer);
    }
}

}  // namespace Orrin::Core
