/*
 * Measures elapsed time as the difference between a stored start point and the current
 * steady_clock reading, so a change to the wall clock does not disturb it.
 */
#include "foundation/TimeDuration.h"

namespace Orrin::Core {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TimeDuration::TimeDuration() : mStart(steady_clock::now()) {}

void TimeDuration::restart() { mStart = steady_clock::now(); }

int64_t TimeDuration::getMicroDuration() const {
    return duration_cast<microseconds>(steady_clock::now() - mStart).count();
}

// Truncating twice gives the same result as once: 1999 microseconds give 1.
int64_t TimeDuration::getMillDuration() const { return getMicroDuration() / 1000; }

int64_t TimeDuration::getMicroNow() {
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t TimeDuration::getMillNow() {
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace Orrin::Core
