#pragma once
// The stack of render destinations of one render manager: a pass pushes its target, draws and pops
// it, and the destination beneath is bound again with its viewport. Also a pool of 8-bit stencil
// renderbuffers given back for reuse by exact size, and the programs its passes share.
//
// Threading: only on the thread whose GL context is current, inside the render manager's draw lock.

#include <cstddef>
#include <vector>

#include "gl/GLBase.h"
#include "gl/GLProgramCache.h"
#include "gl/GLRenderDestination.h"
#include "gl/StencilBuffer.h"

namespace Orrin::Core {

class GLFrameBufferManager : public GLBase {
public:
    GLFrameBufferManager() = default;
    // Deletes every destination still on the stack and every pooled stencil buffer.
    ~GLFrameBufferManager() override;

    GLFrameBufferManager(const GLFrameBufferManager&) = delete;
    GLFrameBufferManager& operator=(const GLFrameBufferManager&) = delete;

    // Binds the destination and pushes it; the pusher keeps ownership.
    void pushDestination(GLRenderDestination* destination);
    // Makes a destination with its own framebuffer and RGBA texture, binds and pushes it.
    GLRenderDestination* pushDestination(int width, int height);
    // Removes the top (deleting it when deleteIt) and binds the new top, or framebuffer 0 when the
    // stack is empty. Returns the removed pointer (dangling when deleted); null on an empty stack.
    GLRenderDestination* popDestination(bool deleteIt);
    GLRenderDestination* currentDestination() const;
    size_t depth() const { return mStack.size(); }

    // A pooled buffer of exactly this size, or a new one; the caller owns it.
    StencilBuffer* getStencilBuffer(int width, int height);
    // Gives a buffer back to the pool (once); null is ignored.
    void releaseStencilBuffer(StencilBuffer* buffer);

    GLProgramCache& programs() { return mPrograms; }

private:
    std::vector<GLRenderDestination*> mStack;
    std::vector<StencilBuffer*> mPool;
    GLProgramCache mPrograms;
};

}  // namespace Orrin::Core
