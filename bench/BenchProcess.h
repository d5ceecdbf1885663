#pragma once
// What the whole-template benchmarks share: the set-up of the command-line host, the CPU time of
// every thread so far and the load average (other programs share the cores); and what the edit
// benchmarks share: a folder for the media they make and the process's peak memory.
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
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

// A command run quietly; its exit status.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A new temporary folder named from prefix, removed with all in it when the object goes (empty
// when none could be made).
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// A "VmHWM:" or "VmRSS:" line of the process's status, in KiB.
inline long statusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return 0;
}

// The process's peak resident memory from construction on (the high-water mark is reset to the
// size now), in MiB.
struct PeakMeter {
    PeakMeter() {
        std::ofstream("/proc/self/clear_refs") << "5";
        before = statusKiB("VmRSS:") / 1024.0;
    }
    double peak() const { return statusKiB("VmHWM:") / 1024.0; }
    double before = 0;
};

}  // namespace kybench
