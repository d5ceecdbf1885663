#pragma once
// Levelled log lines of the engine, written to standard error as
// "%datetime [%level] [%logger] : %msg" through the logger "OrrinCore", or handed to the host's
// sink instead when it set one.
//
// Threading: any thread may log. The threshold is a process-wide value that the host sets once at
// start-up; the first message that passes configures the back end once; writing a line is
// serialised by the back end. The sink may be set or cleared from any thread; it is called on
// the thread that logs, possibly on several at once.

#include <atomic>
#include <cstdarg>
#include <functional>
#include <string>

namespace Orrin::Core::Log {
// 0 = off, 1..6 = trace..fatal; a message passes when its level is at or above the threshold.
// Until the host sets one: 4, warnings and above.
// Atomic so that threads logging while the host changes the threshold never race.
extern std::atomic<int> LOGGER_LOG_LEVEL;
// Set by the first initLogger call.
extern std::atomic<bool> LOGGER_INIT;
constexpr const char* kLoggerId = "OrrinCore";
// Size of the formatting buffer; longer messages are cut to kMessageBufferSize - 1 bytes.
constexpr int kMessageBufferSize = 4096;

// Receives each line that passes (level 1..6, the message without date, level or logger).
using Sink = std::function<void(int level, const std::string& message)>;
// Empty: lines go to standard error again.
void setSink(Sink sink);
// Hands the line to the sink; false (nothing done) when none is set.
bool writeToSink(int level, const std::string& message);
}  // namespace Orrin::Core::Log

// Stores the threshold clamped to 0..6.
void setLoggerLevel(int level);
// Configures the back end once; later calls do nothing.
void initLogger();

void WYPrintLog(int level, const char* format, va_list args);
void WYLogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WYLogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WYLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WYLogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WYLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WYLogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace Orrin::Core {
// Writes at info level whatever the threshold is (also when logging is off).
void KyPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void KyAbort();
}  // namespace Orrin::Core
