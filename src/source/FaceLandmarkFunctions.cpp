/*
 * Keeps one process-wide copy of the function table and hands out its address only while a
 * complete one is installed.
 */
#include "source/FaceLandmarkFunctions.h"

namespace Orrin::Core {

namespace {

struct Slot {
    FaceLandmarkFunctions table;
    bool present = false;
};

Slot& slot() {
    // Built on first use, so an install during static initialisation finds it ready.
    static Slot installed;
    return installed;
}

}  // namespace

const FaceLandmarkFunctions* FaceLandmarkFunctions::installed() { return slot().present ? &slot().table : nullptr; }

void FaceLandmarkFunctions::install(const FaceLandmarkFunctions* functions) {
    if (functions != nullptr && functions->complete()) {
        slot().table = *functions;
        slot().present = true;
    } else {
        // Pointers handed out earlier see these entries turn null.
        slot().table = FaceLandmarkFunctions();
        slot().present = false;
    }
}

}  // namespace Orrin::Core
