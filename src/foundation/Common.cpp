/*
 * Builds the version text and formats the current local time to the millisecond.
 */
#include "foundation/Common.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace Orrin::Core {

std::string KyVersion() { return std::to_string(2) + "." + std::to_string(4) + "." + std::to_string(2) + ".release"; }

std::string GetTimeLabel() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const time_t seconds = system_clock::to_time_t(now);
    // Taken from the same now as the seconds, so both parts of the label belong to one instant.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills this local struct, so concurrent callers share no buffer.
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &local);
    char label[48];
    std::snprintf(label, sizeof(label), "%s.%03d", date, static_cast<int>(millis));
    return label;
}

}  // namespace Orrin::Core
