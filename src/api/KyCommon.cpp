/*
 * Filters and delivers the SDK's log lines, and forwards the other services to the temporary
 * folder, the main-queue dispatcher and the face-landmark loader. setLogLevel moves three
 * thresholds in one call; gSdkLogLevel is the one printLog compares with. A line that passes is
 * offered to the log sink first and written to standard error only when the sink does not take it.
 */
#include "api/KyCommon.h"

#include <atomic>
#include <cstdio>

#include "foundation/CoreLog.h"
#include "foundation/TempFolder.h"
#include "platform/FaceLandmarkLibrary.h"
#include "platform/FfmpegLog.h"
#include "platform/MainDispatcher.h"

using Orrin::Core::MainDispatcher;

namespace {
// Until the host sets a level: warnings and above, as for the engine and FFmpeg.
std::atomic<int> gSdkLogLevel{4};

const char* levelTag(int level) {
    switch (level) {
        case 1:
            return "[TRACE] ";
        case 2:
            return "[DEBUG] ";
        case 3:
            return "[INFO] ";
        case 4:
            return "[WARN] ";
        case 5:
            return "[ERROR] ";
        case 6:
            return "[FATAL] ";
        default:
            return "";
    }
}
}  // namespace

void KyCommon::setLogLevel(int level) {
    setLoggerLevel(level);
    Orrin::Core::FfmpegLog::setLevel(level);
    gSdkLogLevel = level;
}

void KyCommon::setLogCallback(LogCallback callback) {
    Orrin::Core::Log::setSink(std::move(callback));
    Orrin::Core::FfmpegLog::forwardToLogSink();
}

int KyCommon::logLevel() { return gSdkLogLevel.load(); }

std::string KyCommon::formatLog(const std::string& message, int level) {
    return std::string(levelTag(level)) + "[KyWYSdk] " + message;
}

void KyCommon::printLog(const std::string& message, int level) {
    const int set = gSdkLogLevel.load();
    // Only an exact 0 is remapped, since the level is stored unclamped: with 4 set, 3 is dropped
    // and 4 passes; with 7 set, even fatal (6) is dropped.
    const int threshold = set == 0 ? 1 : set;
    if (level < threshold) {
        return;
    }
    // The sink gets the bare message and the level as a number; the tag and the SDK prefix are
    // added only for standard error.
    if (Orrin::Core::Log::writeToSink(level, message)) {
        return;
    }
    const std::string line = formatLog(message, level) + "\n";
    // One write per line, so that lines of several threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string KyCommon::getTempPath() {
    const std::string path = Orrin::Core::TempFolder::path();
    // A failure is logged and the empty path still returned, so callers have to test for it.
    if (path.empty()) {
        printLog("can not create the temporary folder", 5);
    }
    return path;
}

size_t KyCommon::drainMainQueue() { return MainDispatcher::shared().drain(); }

bool KyCommon::drainMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return MainDispatcher::shared().drainUntil(done, timeout);
}

void KyCommon::setMainQueueExecutor(std::function<void(std::function<void()>)> executor) {
    MainDispatcher::shared().setExecutor(std::move(executor));
}

void KyCommon::runMainQueueOnOwnThread() { MainDispatcher::shared().runOnOwnThread(); }

bool KyCommon::setFaceLandmarkLibrary(const std::string& path) {
    // False here means that nothing is loaded now, not that unloading failed.
    if (path.empty()) {
        Orrin::Core::FaceLandmarkLibrary::unload();
        return false;
    }
    return Orrin::Core::FaceLandmarkLibrary::load(path);
}
