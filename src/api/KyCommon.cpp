#include "api/KyCommon.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "foundation/CoreLog.h"
#include "platform/MainDispatcher.h"

using Orrin::Core::MainDispatcher;

namespace {
std::atomic<int> gSdkLogLevel{0};

const char* levelTag(int level) {
    switch (level) {
        case 1: return "[TRACE] ";
        case 2: return "[DEBUG] ";
        case 3: return "[INFO] ";
        case 4: return "[WARN] ";
        case 5: return "[ERROR] ";
        case 6: return "[FATAL] ";
        default: return "";
    }
}
}  // namespace

void KyCommon::setLogLevel(int level) {
    setLoggerLevel(level);
    gSdkLogLevel = level;
}

int KyCommon::logLevel() {
    return gSdkLogLevel.load();
}

std::string KyCommon::formatLog(const std::string& message, int level) {
    return std::string(levelTag(level)) + "[KyWYSdk] " + message;
}

void KyCommon::printLog(const std::string& message, int level) {
    const int set = gSdkLogLevel.load();
    const int threshold = set == 0 ? 1 : set;
    if (level < threshold) {
        return;
    }
    const std::string line = formatLog(message, level) + "\n";
    // One write per line, so that lines of several threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string KyCommon::getTempPath() {
    // A fixed name in the shared temporary directory would be shared by every process of every
    // user (and could be planted by another user); the folder is made once, private, per process.
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) {
            base = "/tmp";
        }
        std::string pattern = (base / "kywy_tmp-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) {
            path = made;
        } else {
            printLog("can not create the temporary folder under " + base.string(), 5);
        }
    });
    // Made again (still private) when something removed it since.
    struct stat status;
    if (!path.empty() && stat(path.c_str(), &status) != 0) {
        mkdir(path.c_str(), 0700);
    }
    return path;
}

size_t KyCommon::drainMainQueue() {
    return MainDispatcher::shared().drain();
}

bool KyCommon::drainMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return MainDispatcher::shared().drainUntil(done, timeout);
}

void KyCommon::setMainQueueExecutor(std::function<void(std::function<void()>)> executor) {
    MainDispatcher::shared().setExecutor(std::move(executor));
}

void KyCommon::runMainQueueOnOwnThread() {
    MainDispatcher::shared().runOnOwnThread();
}
