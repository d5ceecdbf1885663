#pragma once
// One user file bound to a replaceable slot, with its play attributes. A plain value; any thread.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class WyReplaceableAssetInfo {
public:
    WyReplaceableAssetInfo() = default;
    explicit WyReplaceableAssetInfo(float v) : volume(v) {}

    // A clip counts when either end lies above 0.001 s (a 0..0 clip is no clip).
    bool clipEnabled() const { return clipEnd > 0.001 || clipStart > 0.001; }
    bool loopEnabled() const { return loop == 1; }

    std::string filePath;
    int32_t loop = 0;       // 1 = wrap to the start when playing past the end
    float volume = 1.0f;    // linear gain
    double clipStart = -1;  // seconds; -1 = not set
    double clipEnd = -1;    // seconds; -1 = not set
};

}  // namespace Orrin::Core
