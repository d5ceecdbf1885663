/*
 * Loads a shared library at run time, looks up its face entry points by name and hands them to the
 * two registries that face code reads, FaceLandmarkFunctions and FaceLandmarkProvider. Loading
 * first drops whatever was loaded before, and unloading runs the same teardown. One mutex covers
 * the handle and the provider, so load, unload and the loaded check take turns.
 */
#include "platform/FaceLandmarkLibrary.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "face/FaceLandmarkProvider.h"
#include "foundation/CoreLog.h"
#include "platform/LibraryFaceLandmarkProvider.h"
#include "source/FaceLandmarkFunctions.h"

namespace Orrin::Core {

namespace {

std::mutex gMutex;
void* gHandle = nullptr;
// The face effects' reader over the loaded library's face entry points; registered while loaded.
std::unique_ptr<LibraryFaceLandmarkProvider> gProvider;

// Logs the name that is missing; as load chains the calls with &&, the first failure ends the
// lookup and later names are not tried.
template <typename Function>
bool bind(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) WYLogError("Face landmark library lacks %s", name);
    return function != nullptr;
}

// The caller holds gMutex, which is not recursive. Both registries are cleared before dlclose,
// since the function pointers lead into code that closing may unmap.
void closeLocked() {
    FaceLandmarkFunctions::install(nullptr);
    FaceLandmarkProvider::setInstance(nullptr);
    gProvider.reset();
    if (gHandle != nullptr) dlclose(gHandle);
    gHandle = nullptr;
}

}  // namespace

bool FaceLandmarkLibrary::load(const std::string& path) {
    std::lock_guard<std::mutex> lock(gMutex);
    // The old library goes first, so a failed load leaves none loaded, and an empty path amounts
    // to unload.
    closeLocked();
    if (path.empty()) return false;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        WYLogError("Face landmark library %s not loaded: %s", path.c_str(), why != nullptr ? why : "");
        return false;
    }
    FaceLandmarkFunctions functions;
    LibraryFaceLandmarkProvider::FaceCountFunction faceCount = nullptr;
    LibraryFaceLandmarkProvider::FaceLandmarksFunction faceLandmarks = nullptr;
    // All seven or none: a library lacking one is never called at all.
    const bool complete = bind(handle, "ky_createFaceLandmarkGpuGraph", functions.createGraph) &&
                          bind(handle, "ky_startFaceGraph", functions.startGraph) &&
                          bind(handle, "ky_processPixelbuffer", functions.processPixelBuffer) &&
                          bind(handle, "ky_stopFaceGraph", functions.stopGraph) &&
                          bind(handle, "ky_destroyFaceLandmarkGpuGraph", functions.destroyGraph) &&
                          bind(handle, "ky_getFaceNum", faceCount) &&
                          bind(handle, "ky_getFaceLandmarkData", faceLandmarks);
    // gHandle is not set yet, so closeLocked would miss this handle.
    if (!complete) {
        dlclose(handle);
        return false;
    }
    gHandle = handle;
    FaceLandmarkFunctions::install(&functions);
    gProvider = std::make_unique<LibraryFaceLandmarkProvider>(faceCount, faceLandmarks);
    FaceLandmarkProvider::setInstance(gProvider.get());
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
