#pragma once
// The process-wide pool of GL contexts. Every object that draws on a thread of its own takes one
// context for the life of its render context and gives it back afterwards; contexts given back
// are handed out again last in, first out, since making one is costly. All contexts are GLES 3
// (GLES 2 when 3 cannot be had) on Mesa's surfaceless EGL display and share one share group, so
// textures made in one are visible in the others.
//
// The engine reaches the pool only through the free functions below, which take and return a
// context as an untyped pointer (an EGLContext here).
//
// Threading: any thread; the pool's mutex guards its two lists and is not held while a caller
// uses a context. Only the holder of a context makes it current.

#include <EGL/egl.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace Orrin::Core {

class GLContextPool {
public:
    static GLContextPool& shared();

    // The last free context, or a new one; null when no context can be made (nothing recorded).
    EGLContext getContext();
    // Moves a working context to the free list; any other context is ignored.
    void releaseContext(EGLContext context);
    // Destroys every free context; working contexts stay.
    void drainPool();

    EGLDisplay display() const { return mDisplay; }
    size_t workingCount() const;
    size_t freeCount() const;

private:
    GLContextPool();
    EGLContext createContext();

    mutable std::mutex mPoolLock;
    std::vector<EGLContext> mWorkingContexts;
    std::vector<EGLContext> mContextPool;
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    // Made first and never handed out: the share group every pooled context joins, so that the
    // group survives a drain.
    EGLContext mShareRoot = EGL_NO_CONTEXT;
    int mApiVersion = 3;
};

// Width, height and share are accepted and ignored.
void* GLContextGet(int width, int height, void* share);
// Makes no context current on the calling thread, then gives the context back to the pool.
void GLContextDoneUse(void* context);
// Makes the context current on the calling thread (null: none); the result is not reported.
void GLContextMakeCurrent(void* context);
// The calling thread's current context, or null.
void* GLContextGetCurrentContext();
void DrainGLContextPool();

}  // namespace Orrin::Core
