#pragma once
// What the whole-template benchmarks share: the set-up of the command-line host, the CPU time of
// every thread so far, the CPU time of the threads by name while a piece of work runs, a child
// program timed with its own CPU and the load average (other programs share the cores); and what
// the edit benchmarks share: a folder for the media they make and the process's peak memory.
#include <dirent.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

// The CPU seconds of the process's threads while it lives, summed by thread name, from each
// thread's scheduler clock (/proc/self/task/<id>/schedstat), sampled on a thread of its own every
// `every`: a thread that ends between two samples loses what it ran since the last one, so the
// interval stays short beside the threads' lives (an export's encoder and decoders live for
// seconds). What the threads ran before construction is not counted.
class ThreadCpuSampler {
public:
    explicit ThreadCpuSampler(std::chrono::milliseconds every = std::chrono::milliseconds(50)) : mEvery(every) {
        sample(true);
        mThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(mMutex);
            while (!mStopped) {
                mWake.wait_for(lock, mEvery, [this] { return mStopped; });
                sample(false);
            }
        });
    }
    ~ThreadCpuSampler() { stop(); }
    ThreadCpuSampler(const ThreadCpuSampler&) = delete;
    ThreadCpuSampler& operator=(const ThreadCpuSampler&) = delete;

    // Takes the last sample and ends the sampling thread.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStopped) return;
            mStopped = true;
        }
        mWake.notify_all();
        mThread.join();
        sample(false);
    }
    // Seconds by thread name (after stop()). The sampler's own thread is left out.
    std::map<std::string, double> byName() const {
        std::map<std::string, double> seconds;
        for (const auto& [id, thread] : mThreads) {
            if (id == mOwnId) continue;
            seconds[thread.name] += double(thread.last - thread.first) * 1e-9;
        }
        return seconds;
    }

private:
    struct Seen {
        std::string name;
        long long first = 0;  // at construction, or 0 for a thread started later
        long long last = 0;
    };
    static std::string readLine(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }
    void sample(bool initial) {
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr) return;
        if (!initial && mOwnId == 0) {
            mOwnId = std::atoll(readLine("/proc/thread-self/stat").c_str());
        }
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            const std::string folder = std::string("/proc/self/task/") + entry->d_name;
            const std::string clock = readLine(folder + "/schedstat");
            if (clock.empty()) continue;  // ended meanwhile
            const long long nanos = std::atoll(clock.c_str());
            const long long id = std::atoll(entry->d_name);
            auto [it, added] = mThreads.try_emplace(id);
            if (added) {
                // Named now: a thread names itself early in its life, and a number may be used again.
                it->second.name = readLine(folder + "/comm");
                it->second.first = initial ? nanos : 0;
            }
            it->second.last = std::max(it->second.last, nanos);
        }
        closedir(tasks);
    }

    std::chrono::milliseconds mEvery;
    std::map<long long, Seen> mThreads;
    long long mOwnId = 0;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopped = false;
    std::thread mThread;
};

// A child program run through the shell (its output dropped), timed: wall seconds, its CPU
// seconds and its peak resident memory, from its own resource use.
struct ChildRun {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
    double peakMiB = 0;
};
inline ChildRun runTimed(const std::string& command) {
    ChildRun run;
    const std::string line = "exec " + command + " >/dev/null 2>&1";
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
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
