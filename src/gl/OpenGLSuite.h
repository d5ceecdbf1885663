#pragma once
// The table of GL ES 2.0 and 3.0 entry points through which the engine makes every GL call:
// Driver::GL()->glBindFramebuffer(...). The entries are plain function addresses looked up by name
// through EGL, so the table may be filled before a context exists; each call acts on the context
// current on the calling thread.
//
// Threading: filled once on first use; call the entries only on the thread whose context is current.

#include <GLES3/gl3.h>

#include "gl/OpenGLEntryPoints.h"

namespace Orrin::Core {

class OpenGLSuite {
public:
    // A non-empty path asks for a GL library file; none is ever loaded, so the entries always come
    // from the system's EGL.
    explicit OpenGLSuite(const char* libraryPath);
    virtual ~OpenGLSuite();

    OpenGLSuite(const OpenGLSuite&) = delete;
    OpenGLSuite& operator=(const OpenGLSuite&) = delete;

    // Number of entries: every function of GL ES 2.0 (142) and those GL ES 3.0 adds (104).
    static constexpr int kEntryCount = 246;

    // Entry i (0..kEntryCount-1) as a plain address, for diagnostics and tests; null out of range.
    void* entry(int index) const;
    // The GL name of entry i; null out of range.
    static const char* entryName(int index);

    void* libraryHandle = nullptr;

    // One member per entry point, named after the GL function.
#define KY_DECLARE_GL_ENTRY(name, type) type name = nullptr;
    KY_GLES_ENTRY_POINTS(KY_DECLARE_GL_ENTRY)
#undef KY_DECLARE_GL_ENTRY

    // GL ES 3.1's query of a texture level (its size), outside the table: null where the driver
    // has none, and to be called only on a context of version 3.1 or later.
    using TexLevelParameterQuery = void (*)(GLenum target, GLint level, GLenum name, GLint* value);
    TexLevelParameterQuery glGetTexLevelParameteriv = nullptr;

private:
    void loadFunctionsFromDll(const char* libraryPath);
    void loadFunctionsFromSystem();
    void clearEntries();
};

}  // namespace Orrin::Core
