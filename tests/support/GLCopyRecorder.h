#pragma once
// Records the size of every copy from a framebuffer into a texture (a layer chain's cut of a
// canvas) while alive: the entries of the engine's GL table are plain function addresses, swapped
// here for one that records and calls the driver's.
//
// Threading: the test's thread, which holds the shared headless GL context; one recorder at a time.

#include <cstdint>
#include <vector>

#include "gl/Driver.h"
#include "gl/OpenGLSuite.h"

namespace kytest {

class GLCopyRecorder {
public:
    GLCopyRecorder() : mDriver(Orrin::Core::Driver::GL()->glCopyTexSubImage2D) {
        sDriver = mDriver;
        sAreas.clear();
        Orrin::Core::Driver::GL()->glCopyTexSubImage2D = &recording;
    }
    ~GLCopyRecorder() { Orrin::Core::Driver::GL()->glCopyTexSubImage2D = mDriver; }
    GLCopyRecorder(const GLCopyRecorder&) = delete;
    GLCopyRecorder& operator=(const GLCopyRecorder&) = delete;
    // Width times height of each copy, in order.
    const std::vector<int64_t>& areas() const { return sAreas; }

private:
    static void GL_APIENTRY recording(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                      GLsizei width, GLsizei height) {
        sAreas.push_back(int64_t(width) * height);
        sDriver(target, level, xoffset, yoffset, x, y, width, height);
    }
    static inline PFNGLCOPYTEXSUBIMAGE2DPROC sDriver = nullptr;
    static inline std::vector<int64_t> sAreas;
    PFNGLCOPYTEXSUBIMAGE2DPROC mDriver;
};

}  // namespace kytest
