#include "gl/GLFrameBufferManager.h"

#include <algorithm>

#include "gl/Driver.h"

namespace Orrin::Core {

GLFrameBufferManager::~GLFrameBufferManager() {
    for (GLRenderDestination* destination : stack_) {
        delete destination;
    }
    for (StencilBuffer* buffer : pool_) {
        delete buffer;
    }
}

void GLFrameBufferManager::pushDestination(GLRenderDestination* destination) {
    if (destination == nullptr) {
        return;
    }
    destination->bindDestination();
    stack_.push_back(destination);
}

GLRenderDestination* GLFrameBufferManager::pushDestination(int width, int height) {
    auto* destination = new GLRenderDestination(width, height, -1, true, -1);
    pushDestination(destination);
    return destination;
}

GLRenderDestination* GLFrameBufferManager::popDestination(bool deleteIt) {
    if (stack_.empty()) {
        return nullptr;
    }
    GLRenderDestination* top = stack_.back();
    stack_.pop_back();
    if (deleteIt) {
        delete top;
    }
    if (stack_.empty()) {
        Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        stack_.back()->bindDestination();
    }
    return top;
}

GLRenderDestination* GLFrameBufferManager::currentDestination() const {
    return stack_.empty() ? nullptr : stack_.back();
}

StencilBuffer* GLFrameBufferManager::getStencilBuffer(int width, int height) {
    const auto it = std::find_if(pool_.begin(), pool_.end(),
                                 [&](const StencilBuffer* b) { return b->suitable(width, height); });
    if (it == pool_.end()) {
        return new StencilBuffer(width, height);
    }
    StencilBuffer* buffer = *it;
    pool_.erase(it);
    return buffer;
}

void GLFrameBufferManager::releaseStencilBuffer(StencilBuffer* buffer) {
    if (buffer != nullptr && std::find(pool_.begin(), pool_.end(), buffer) == pool_.end()) {
        pool_.push_back(buffer);
    }
}

}  // namespace Orrin::Core
