#pragma once
// Placeholder for EGL entry points: the engine calls EGL directly, so nothing is held here.

namespace Orrin::Core {

class EGLSuite {
public:
    // The path is ignored.
    explicit EGLSuite(const char* libraryPath);
    virtual ~EGLSuite();
};

}  // namespace Orrin::Core
