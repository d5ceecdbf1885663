#include "face/FaceLandmarkProvider.h"

#include <atomic>

namespace Orrin::Core {

namespace {

std::atomic<FaceLandmarkProvider*>& installed() {
    // Function-local, so that a registration from another object's static initialiser never meets
    // an uninitialised slot.
    static std::atomic<FaceLandmarkProvider*> provider{nullptr};
    return provider;
}

}  // namespace

void FaceLandmarkProvider::setInstance(FaceLandmarkProvider* provider) { installed() = provider; }

FaceLandmarkProvider* FaceLandmarkProvider::instance() { return installed(); }

}  // namespace Orrin::Core
