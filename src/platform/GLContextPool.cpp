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

GLContextPool::GLContextPool() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (m_display == EGL_NO_DISPLAY) {
        WYLogError("GLContextPool: no surfaceless EGL display");
        return;
    }
    // Never terminated: other users of the same display (and Mesa's own process-lifetime state)
    // outlive the pool.
    if (!eglInitialize(m_display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
        WYLogError("GLContextPool: EGL initialisation failed: 0x%x", eglGetError());
        m_display = EGL_NO_DISPLAY;
        return;
    }
    for (int version : {3, 2}) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, version, EGL_NONE};
        m_shareRoot = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_shareRoot != EGL_NO_CONTEXT) {
            m_apiVersion = version;
            break;
        }
    }
}

EGLContext GLContextPool::createContext() {
    if (m_display == EGL_NO_DISPLAY || m_shareRoot == EGL_NO_CONTEXT) {
        return EGL_NO_CONTEXT;
    }
    // Same API as the root (a share group cannot mix them); GLES 2 only when 3 was refused.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, m_apiVersion, EGL_NONE};
    eglBindAPI(EGL_OPENGL_ES_API);
    return eglCreateContext(m_display, EGL_NO_CONFIG_KHR, m_shareRoot, attributes);
}

EGLContext GLContextPool::getContext() {
    std::lock_guard<std::mutex> lock(m_poolLock);
    EGLContext context = EGL_NO_CONTEXT;
    if (!m_contextPool.empty()) {
        context = m_contextPool.back();
        m_contextPool.pop_back();
    } else {
        context = createContext();
    }
    if (context == EGL_NO_CONTEXT) {
        return EGL_NO_CONTEXT;
    }
    m_workingContexts.push_back(context);
    return context;
}

void GLContextPool::releaseContext(EGLContext context) {
    std::lock_guard<std::mutex> lock(m_poolLock);
    auto it = std::find(m_workingContexts.begin(), m_workingContexts.end(), context);
    if (it == m_workingContexts.end()) {
        return;
    }
    m_workingContexts.erase(it);
    m_contextPool.push_back(context);
}

void GLContextPool::drainPool() {
    std::lock_guard<std::mutex> lock(m_poolLock);
    for (EGLContext context : m_contextPool) {
        eglDestroyContext(m_display, context);
    }
    m_contextPool.clear();
}

size_t GLContextPool::workingCount() const {
    std::lock_guard<std::mutex> lock(m_poolLock);
    return m_workingContexts.size();
}

size_t GLContextPool::freeCount() const {
    std::lock_guard<std::mutex> lock(m_poolLock);
    return m_contextPool.size();
}

void* GLContextGet(int, int, void*) {
    return GLContextPool::shared().getContext();
}

void GLContextDoneUse(void* context) {
    GLContextPool& pool = GLContextPool::shared();
    if (pool.display() != EGL_NO_DISPLAY) {
        eglMakeCurrent(pool.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    pool.releaseContext(static_cast<EGLContext>(context));
}

void GLContextMakeCurrent(void* context) {
    GLContextPool& pool = GLContextPool::shared();
    if (pool.display() == EGL_NO_DISPLAY) {
        return;
    }
    eglMakeCurrent(pool.display(), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   context ? static_cast<EGLContext>(context) : EGL_NO_CONTEXT);
}

void* GLContextGetCurrentContext() {
    EGLContext context = eglGetCurrentContext();
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

void DrainGLContextPool() {
    GLContextPool::shared().drainPool();
}

}  // namespace Orrin::Core
