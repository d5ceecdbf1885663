#pragma once
// The process-wide GL driver: owns the GL entry-point table that every GL call of the engine goes
// through (Driver::GL()->glClear(...)).
//
// Threading: the driver is created without a lock on first use, so the first call must come from
// one thread (the first drawing thread); the table's entries act on the context current on the
// calling thread.

#include <string>

#include "gl/EGLSuite.h"
#include "gl/GLDevice.h"
#include "gl/OpenGLSuite.h"

namespace Orrin::Core {

class Driver {
public:
    explicit Driver(GLDevice device);
    ~Driver();

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The driver, created with device 0 on first use; never destroyed.
    static Driver* CurrentDriver();
    // The GL table of the current driver.
    static OpenGLSuite* GL();
    static EGLSuite* EGL();
    static GLDevice Device();
    static bool IsDeviceSupported(GLDevice device);
    // Creates the driver (always with device 0) when none exists; does nothing otherwise.
    static void SetDriverDevice(GLDevice device);
    static std::string DefaultEGLLibraryPath(GLDevice device);
    static std::string DefaultOpenGLLibraryPath(GLDevice device);

    static Driver* kWYLocalDriver;

private:
    EGLSuite* mEgl = nullptr;
    OpenGLSuite* mGl = nullptr;
    GLDevice mDevice = GLDeviceDefault;
};

}  // namespace Orrin::Core
