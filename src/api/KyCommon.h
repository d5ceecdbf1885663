#pragma once
// Services every public class shares: the SDK's own log lines with a host-set level, the SDK's
// temporary folder, delivery of delegate callbacks (the SDK's main queue), and the optional
// face-landmark library.
//
// Log levels, one scale for the SDK's lines, the engine's lines and FFmpeg's threshold:
//   0 off, 1 trace, 2 debug, 3 info, 4 warning, 5 error, 6 fatal.
// A host that sets no level gets warnings and above (4) from all three (ALSA's own complaints go
// to the engine's log at debug level).
// Lines go to standard error unless the host takes them with setLogCallback; nothing is ever
// written to standard output.
//
// Threading: every method may be called from any thread (display threads, writer threads and the
// audio render thread log too). The level is read without a lock; a change is seen at the next read.
// The log callback is called on the thread that logs, possibly on several at once.

#include <chrono>
#include <functional>
#include <string>

#include <kysdk/api/KyExport.h>

class KY_API KyCommon {
public:
    // Receives a line that passed its threshold: its level (1..6) and its text (without date,
    // level or logger name).
    using LogCallback = std::function<void(int level, const std::string& message)>;

    // Sets the engine logger's threshold and FFmpeg's (both clamped to 0..6) and stores the level
    // unchanged as the SDK's own threshold.
    static void setLogLevel(int level);
    static int logLevel();
    // Hands every line of the SDK, the engine and FFmpeg to callback instead of standard error; an
    // empty callback restores standard error. The callback must not set another callback.
    static void setLogCallback(LogCallback callback);
    // Writes "[LEVEL] [KyWYSdk] message" to standard error (or hands message to the log callback)
    // when level passes the SDK threshold (4 until the host sets one; a level set to 0 lets every
    // level from 1 up pass).
    static void printLog(const std::string& message, int level);
    // The line printLog writes for a level (without the newline).
    static std::string formatLog(const std::string& message, int level);

    // A folder private to this process (mode 0700, made with a unique name under the system
    // temporary directory on first use); the same path for the life of the process.
    static std::string getTempPath();

    // Delegate callbacks wait on the SDK's main queue until the host delivers them: drain it from
    // the host's own loop, hand every callback to an executor of the host's, or let the SDK run it
    // on a thread of its own.
    static size_t drainMainQueue();
    static bool drainMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    static void setMainQueueExecutor(std::function<void(std::function<void()>)> executor);
    static void runMainQueueOnOwnThread();

    // Loads the host's face-landmark library (a shared library exporting the ky_* face entry
    // points) from path, replacing one loaded before; an empty path unloads it. Without one the
    // face effects pass their pictures through. Call it while no player, renderer or camera draws.
    // False (logged) when the library cannot be opened or lacks an entry point.
    static bool setFaceLandmarkLibrary(const std::string& path);
};
