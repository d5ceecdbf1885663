#pragma once
// What the whole-template benchmarks share: the set-up of the command-line host, the CPU time of
// every thread so far and the load average (other programs share the cores).
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "api/KyCommon.h"
#include "api/template/KyTemplate.h"

namespace kybench {

// As the command-line host does: the system's DejaVu fonts, so that titles are drawn, and
// warnings and errors only in the log.
inline void setUpLikeTheHost() {
    KyTemplate::setFontFolder("/usr/share/fonts/truetype/dejavu");
    KyTemplate::setDefaultFontPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    KyCommon::setLogLevel(5);
}

// CPU seconds of every thread of the process so far.
inline double processCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The 1, 5 and 15 minute load averages.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace kybench
