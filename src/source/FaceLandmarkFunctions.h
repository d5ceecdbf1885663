#pragma once
// The entry points of the face-landmark library that media sources use to attach a landmark graph
// to a live provider. The library is optional and loaded by the platform layer (dlopen of the
// path a setting names), which installs the table; without it there is no graph and sources work
// on unchanged.
//
// Threading: installed once, before sources attach graphs; read by the render thread.

#include <cstdint>

namespace Orrin::Core {

struct FaceLandmarkFunctions {
    // Returns a graph handle, 0 on failure.
    int64_t (*createGraph)(bool flag, int count) = nullptr;
    // Options are always null.
    bool (*startGraph)(int64_t graph, void* options) = nullptr;
    void (*processPixelBuffer)(int64_t graph, const unsigned char* pixels, int width, int height) = nullptr;
    void (*stopGraph)(int64_t graph) = nullptr;
    void (*destroyGraph)(int64_t graph) = nullptr;

    bool complete() const { return createGraph && startGraph && processPixelBuffer && stopGraph && destroyGraph; }

    // The installed table, or null when no face-landmark library is loaded.
    static const FaceLandmarkFunctions* installed();
    // Installs a complete table (copied) or, with null or an incomplete one, removes it.
    static void install(const FaceLandmarkFunctions* functions);
};

}  // namespace Orrin::Core
