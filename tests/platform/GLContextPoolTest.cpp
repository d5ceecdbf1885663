/*
 * Checks the process-wide pool of GL contexts: the order in which they are reused, returns it must
 * ignore, drawing on worker threads with shared objects, and draining. The free counts depend on
 * what earlier code left in the pool, so tests drain it before relying on them.
 */
#include "platform/GLContextPool.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/RunLoopThread.h"

using namespace Orrin::Core;

TEST(GLContextPoolTest, ContextsComeBackLastInFirstOut) {
    DrainGLContextPool();
    void* a = GLContextGet(720, 1280, nullptr);
    void* b = GLContextGet(0, 0, nullptr);
    void* c = GLContextGet(0, 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    GLContextDoneUse(a);
    GLContextDoneUse(b);
    GLContextDoneUse(c);
    // Giving one back twice, or one the pool never handed out, changes nothing.
    GLContextDoneUse(c);
    int foreign = 0;
    GLContextDoneUse(&foreign);
    // Five returns were made, but only the three distinct contexts of the pool count. They went
    // back as a, b, c and so come out as c, b, a.
    EXPECT_EQ(GLContextPool::shared().freeCount(), 3u);
    EXPECT_EQ(GLContextGet(0, 0, nullptr), c);
    EXPECT_EQ(GLContextGet(0, 0, nullptr), b);
    EXPECT_EQ(GLContextGet(0, 0, nullptr), a);
    GLContextDoneUse(a);
    GLContextDoneUse(b);
    GLContextDoneUse(c);
    DrainGLContextPool();
    EXPECT_EQ(GLContextPool::shared().freeCount(), 0u);
}

TEST(GLContextPoolTest, PooledContextDrawsOnAWorkerThreadAndSharesObjects) {
    RunLoopThread worker("ky.gl.worker");
    std::string version;
    // Starts at a value no context has, so the comparison with context fails if the lambda never
    // ran, instead of matching two nulls.
    void* current = reinterpret_cast<void*>(1);
    void* context = nullptr;
    GLuint texture = 0;
    worker.performSync([&] {
        EXPECT_EQ(GLContextGetCurrentContext(), nullptr);  // never made current here
        context = GLContextGet(0, 0, nullptr);
        GLContextMakeCurrent(context);
        current = GLContextGetCurrentContext();
        version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Completes the texture's creation before a context on another thread looks at it.
        glFinish();
    });
    EXPECT_EQ(current, context);
    EXPECT_EQ(version.rfind("OpenGL ES 3", 0), 0u) << version;

    // A second pooled context on another thread sees the first one's texture (one share group).
    RunLoopThread other("ky.gl.other");
    GLboolean shared = GL_FALSE;
    void* second = nullptr;
    other.performSync([&] {
        second = GLContextGet(0, 0, nullptr);
        GLContextMakeCurrent(second);
        // A name counts as a texture only once it has been bound, which the worker did. It is
        // asked before the deletion on the next line.
        shared = glIsTexture(texture);
        glDeleteTextures(1, &texture);
        GLContextDoneUse(second);
        EXPECT_EQ(GLContextGetCurrentContext(), nullptr);
    });
    EXPECT_EQ(shared, GL_TRUE);
    // This context is still current on the worker, so it is given back on that thread.
    worker.performSync([&] { GLContextDoneUse(context); });

    // Drain while one is working: it stays working and comes back to the empty free list later.
    void* working = GLContextGet(0, 0, nullptr);
    // The drain empties only the free list. The context in use is not counted, so the count goes
    // to 0, then to 1 when it returns.
    DrainGLContextPool();
    EXPECT_EQ(GLContextPool::shared().freeCount(), 0u);
    GLContextDoneUse(working);
    EXPECT_EQ(GLContextPool::shared().freeCount(), 1u);
    EXPECT_EQ(GLContextGet(0, 0, nullptr), working);
    GLContextDoneUse(working);
}
