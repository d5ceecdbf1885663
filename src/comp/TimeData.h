#pragma once
// One span of composition time in which a source plays, for the audio mixer.

namespace Orrin::Core {

struct TimeData {
    // Seconds of the composition at the root of the walk.
    double start = 0;
    double end = 0;
    // Seconds into the layer's own time at which the span begins.
    double offset = 0;
    // The source's clip range in seconds (-1 when unset).
    double clipStart = -1;
    double clipEnd = -1;
    bool loop = false;
    float volume = 1.0f;
};

}  // namespace Orrin::Core
