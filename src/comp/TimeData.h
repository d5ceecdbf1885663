#pragma once
// One span of composition time in which a source plays, for the audio mixer.
//
// Threading: a value.

namespace Orrin::Core {

struct TimeData {
    TimeData() = default;
    TimeData(double s, double e, double o) : start(s), end(e), offset(o) {}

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

    // Every field equal within the seconds tolerance (the loop flags and volumes as numbers), so
    // that two layers showing a source alike count as one use of its sound.
    bool operator==(const TimeData& other) const;
    bool operator!=(const TimeData& other) const { return !(*this == other); }
};

}  // namespace Orrin::Core
