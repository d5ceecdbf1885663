#pragma once
// Wall-clock time for the audio engine's due times and last-use stamps.
//
// Threading: any thread.

#include <cstdint>

namespace Orrin::Audio {

class Time {
public:
    // Seconds × 1,000 + microseconds / 1,000 since the epoch.
    static int64_t currentTimeMillis();
};

}  // namespace Orrin::Audio
