/*
 * Makes one driver on demand and serves the GL and EGL tables from it. GL(), EGL() and Device() go
 * through CurrentDriver(), so whichever is called first creates both suites.
 */
#include "gl/Driver.h"

namespace Orrin::Core {

Driver* Driver::kWYLocalDriver = nullptr;

Driver::Driver(GLDevice device) : mDevice(device) {
    // The path is a temporary string that dies at the end of this statement, so its pointer is
    // valid only during the suite's constructor.
    mEgl = new EGLSuite(DefaultEGLLibraryPath(device).c_str());
    mGl = new OpenGLSuite(DefaultOpenGLLibraryPath(device).c_str());
}

Driver::~Driver() {
    delete mGl;
    delete mEgl;
}

Driver* Driver::CurrentDriver() {
    if (kWYLocalDriver == nullptr) {
        kWYLocalDriver = new Driver(GLDeviceDefault);
    }
    return kWYLocalDriver;
}

OpenGLSuite* Driver::GL() { return CurrentDriver()->mGl; }

EGLSuite* Driver::EGL() { return CurrentDriver()->mEgl; }

GLDevice Driver::Device() { return CurrentDriver()->mDevice; }

bool Driver::IsDeviceSupported(GLDevice device) { return device == GLDeviceDefault; }

void Driver::SetDriverDevice(GLDevice) {
    // Only the default device is supported, whatever is asked for.
    CurrentDriver();
}

std::string Driver::DefaultEGLLibraryPath(GLDevice) { return {}; }

std::string Driver::DefaultOpenGLLibraryPath(GLDevice) { return {}; }

}  // namespace Orrin::Core
