#include "gl/Driver.h"

namespace Orrin::Core {

Driver* Driver::kWYLocalDriver = nullptr;

Driver::Driver(GLDevice device) : device_(device) {
    egl_ = new EGLSuite(DefaultEGLLibraryPath(device).c_str());
    gl_ = new OpenGLSuite(DefaultOpenGLLibraryPath(device).c_str());
}

Driver::~Driver() {
    delete gl_;
    delete egl_;
}

Driver* Driver::CurrentDriver() {
    if (kWYLocalDriver == nullptr) {
        kWYLocalDriver = new Driver(GLDeviceDefault);
    }
    return kWYLocalDriver;
}

OpenGLSuite* Driver::GL() {
    return CurrentDriver()->gl_;
}

EGLSuite* Driver::EGL() {
    return CurrentDriver()->egl_;
}

GLDevice Driver::Device() {
    return CurrentDriver()->device_;
}

bool Driver::IsDeviceSupported(GLDevice device) {
    return device == GLDeviceDefault;
}

void Driver::SetDriverDevice(GLDevice) {
    // Only the default device is supported, whatever is asked for.
    CurrentDriver();
}

std::string Driver::DefaultEGLLibraryPath(GLDevice) {
    return {};
}

std::string Driver::DefaultOpenGLLibraryPath(GLDevice) {
    return {};
}

}  // namespace Orrin::Core
