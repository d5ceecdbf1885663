/*
 * Reads the wall clock in milliseconds; clock adjustments can move it backwards.
 */
#include "audio/Time.h"

#include <sys/time.h>

namespace Orrin::Audio {

int64_t Time::currentTimeMillis() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

}  // namespace Orrin::Audio
