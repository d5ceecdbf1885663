#pragma once
// A stopwatch on the monotonic clock.
//
// Threading: a plain value; the static clock readers may be called from any thread.

#include <chrono>
#include <cstdint>

namespace Orrin::Core {

class TimeDuration {
public:
    TimeDuration();
    void restart();
    // Whole microseconds since the start (truncated).
    int64_t getMicroDuration() const;
    int64_t getMillDuration() const;
    // The monotonic clock in whole micro- and milliseconds since its epoch.
    static int64_t getMicroNow();
    static int64_t getMillNow();

private:
    std::chrono::steady_clock::time_point mStart;
};

}  // namespace Orrin::Core
