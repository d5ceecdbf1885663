/*
 * Builds one EGL display and share root on first use, then serves contexts from two lists: free
 * ones and those in use. Taking a context moves it to the working list, giving it back moves it to
 * the free list, and a drain destroys just the free ones. The free functions at the end wrap the
 * shared pool and add the binding of contexts to the calling thread.
 */
#include "platform/GLContextPool.h"

#include <EGL/eglext.h>

#include <algorithm>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

GLContextPool& GLContextPool::shared() {
    // Never destroyed: contexts may still be current on threads that end after static destruction.
    static GLContextPool* pool = new GLContextPool();
    return *pool;
}

// A failure here is only logged or left in the fields: without a display or a share root,
// createContext returns EGL_NO_CONTEXT from then on, as nothing retries the setup.
GLContextPool::GLContextPool() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (mDisplay == EGL_NO_DISPLAY) {
        WYLogError("GLContextPool: no surfaceless EGL display");
        return;
    }
    // Never terminated: other users of the same display (and Mesa's own process-lifetime state)
    // outlive the pool.
    if (!eglInitialize(mDisplay, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
        WYLogError("GLContextPool: EGL initialisation failed: 0x%x", eglGetError());
        mDisplay = EGL_NO_DISPLAY;
        return;
    }
    for (int version : {3, 2}) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, version, EGL_NONE};
        mShareRoot = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (mShareRoot != EGL_NO_CONTEXT) {
            mApiVersion = version;
            break;
        }
    }
}

// Runs with mPoolLock already held by getContext, so it must not take that mutex itself.
EGLContext GLContextPool::createContext() {
    if (mDisplay == EGL_NO_DISPLAY || mShareRoot == EGL_NO_CONTEXT) {
        return EGL_NO_CONTEXT;
    }
    // Same API as the root (a share group cannot mix them); GLES 2 only when 3 was refused.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, mApiVersion, EGL_NONE};
    // The bound API is per-thread state in EGL; the constructor set it only for the thread that
    // built the pool.
    eglBindAPI(EGL_OPENGL_ES_API);
    return eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, mShareRoot, attributes);
}

EGLContext GLContextPool::getContext() {
    std::lock_guard<std::mutex> lock(mPoolLock);
    EGLContext context = EGL_NO_CONTEXT;
    if (!mContextPool.empty()) {
        context = mContextPool.back();
        mContextPool.pop_back();
    } else {
        context = createContext();
    }
    if (context == EGL_NO_CONTEXT) {
        return EGL_NO_CONTEXT;
    }
    mWorkingContexts.push_back(context);
    return context;
}

void GLContextPool::releaseContext(EGLContext context) {
    std::lock_guard<std::mutex> lock(mPoolLock);
    auto it = std::find(mWorkingContexts.begin(), mWorkingContexts.end(), context);
    // A second release of the same context ends here, so it cannot enter the free list twice and
    // be handed to two holders.
    if (it == mWorkingContexts.end()) {
        return;
    }
    mWorkingContexts.erase(it);
    mContextPool.push_back(context);
}

void GLContextPool::drainPool() {
    std::lock_guard<std::mutex> lock(mPoolLock);
    for (EGLContext context : mContextPool) {
        eglDestroyContext(mDisplay, context);
    }
    mContextPool.clear();
}

size_t GLContextPool::workingCount() const {
    std::lock_guard<std::mutex> lock(mPoolLock);
    return mWorkingContexts.size();
}

size_t GLContextPool::freeCount() const {
    std::lock_guard<std::mutex> lock(mPoolLock);
    return mContextPool.size();
}

void* GLContextGet(int, int, void*) { return GLContextPool::shared().getContext(); }

void GLContextDoneUse(void* context) {
    GLContextPool& pool = GLContextPool::shared();
    if (pool.display() != EGL_NO_DISPLAY) {
        // Unbinding comes before the release: once on the free list, the context may go to another
        // thread at once, and EGL refuses to make current a context still current elsewhere.
        eglMakeCurrent(pool.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    pool.releaseContext(static_cast<EGLContext>(context));
}

void GLContextMakeCurrent(void* context) {
    GLContextPool& pool = GLContextPool::shared();
    if (pool.display() == EGL_NO_DISPLAY) {
        return;
    }
    // With no surface bound there is no default framebuffer to draw to, so callers need
    // framebuffer objects of their own.
    eglMakeCurrent(pool.display(), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   context ? static_cast<EGLContext>(context) : EGL_NO_CONTEXT);
}

void* GLContextGetCurrentContext() {
    EGLContext context = eglGetCurrentContext();
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

void DrainGLContextPool() { GLContextPool::shared().drainPool(); }

}  // namespace Orrin::Core
