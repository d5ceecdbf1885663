#pragma once
// The blend-mode library: for each mode the name of its GLSL function, the GLSL text defining it,
// and a display name. A blending shader pastes the text ahead of main and calls
// <name>(vec3 base, vec3 blend) on non-premultiplied colours: base is the colour beneath, blend the
// layer's colour.
//
// Threading: constant data only; any thread.

#include <cstdint>
#include <string>

#include "gl/blend/BlendMode.h"

namespace Orrin::Core {

struct BlendNameRecord {
    int64_t mode;
    char name[40];
};

// Record i names the GLSL function of mode i.
extern const BlendNameRecord StaticBlendNames[kBlendModeCount];

class BlendModes {
public:
    // The GLSL function name of the mode; for a value outside 0..28 a warning is logged and the
    // Normal mode's name is given, matching ValidBlendMode.
    static std::string GetBlendName(BlendMode mode);
    // The GLSL definitions of the mode (empty outside 0..28).
    static std::string GetBlendDefineStr(BlendMode mode);
    // "Normal", "Soft Light", ... (empty outside 0..28).
    static std::string GetBlendDisplayName(BlendMode mode);

    static bool IsValidBlendMode(int mode);
    // The mode itself when it is 0..28; otherwise logs a warning and gives Normal, so that a
    // template's stray value never produces a shader that cannot compile.
    static BlendMode ValidBlendMode(int mode);
};

}  // namespace Orrin::Core
