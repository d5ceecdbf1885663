#include "platform/FaceLandmarkLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "foundation/CoreLog.h"
#include "source/FaceLandmarkFunctions.h"

namespace Orrin::Core {

namespace {

std::mutex gMutex;
void* gHandle = nullptr;

template <typename Function>
bool bind(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) WYLogError("Face landmark library lacks %s", name);
    return function != nullptr;
}

void closeLocked() {
    FaceLandmarkFunctions::install(nullptr);
    if (gHandle != nullptr) dlclose(gHandle);
    gHandle = nullptr;
}

}  // namespace

bool FaceLandmarkLibrary::load(const std::string& path) {
    std::lock_guard<std::mutex> lock(gMutex);
    closeLocked();
    if (path.empty()) return false;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        WYLogError("Face landmark library %s not loaded: %s", path.c_str(), why != nullptr ? why : "");
        return false;
    }
    FaceLandmarkFunctions functions;
    const bool complete = bind(handle, "ky_createFaceLandmarkGpuGraph", functions.createGraph) &&
                          bind(handle, "ky_startFaceGraph", functions.startGraph) &&
                          bind(handle, "ky_processPixelbuffer", functions.processPixelBuffer) &&
                          bind(handle, "ky_stopFaceGraph", functions.stopGraph) &&
                          bind(handle, "ky_destroyFaceLandmarkGpuGraph", functions.destroyGraph);
    if (!complete) {
        dlclose(handle);
        return false;
    }
    gHandle = handle;
    FaceLandmarkFunctions::install(&functions);
    return true;
}

void FaceLandmarkLibrary::unload() {
    std::lock_guard<std::mutex> lock(gMutex);
    closeLocked();
}

bool FaceLandmarkLibrary::isLoaded() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gHandle != nullptr;
}

}  // namespace Orrin::Core
