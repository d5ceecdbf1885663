#pragma once
// Loads the optional face-landmark library (a shared library whose path the host's settings
// name) with dlopen and installs its ky_* entry points: the graph functions for the media sources,
// the face reader for the face effects. Without it no face graph exists, media sources work on
// unchanged and the face effects pass their input through.
//
// Threading: load and unload before and after rendering, never while a source uses a graph.

#include <string>

namespace Orrin::Core {

class FaceLandmarkLibrary {
public:
    // Loads path and installs its functions, replacing a library loaded before; false (logged)
    // when it cannot be opened or lacks an entry point, leaving no library installed.
    static bool load(const std::string& path);
    // Removes the functions and closes the library.
    static void unload();
    static bool isLoaded();
};

}  // namespace Orrin::Core
