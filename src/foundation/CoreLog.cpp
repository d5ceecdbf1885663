#include "foundation/CoreLog.h"

#include <easylogging++.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

INITIALIZE_EASYLOGGINGPP

namespace Orrin::Core::Log {
// Warnings and errors until the host asks for more: a library's info and debug lines are noise
// on its host's standard error.
std::atomic<int> LOGGER_LOG_LEVEL{4};
std::atomic<bool> LOGGER_INIT{false};

namespace {
std::mutex gSinkMutex;
// Shared, so that a line being handed over keeps its sink alive while another thread replaces it.
std::shared_ptr<const Sink> gSink;
}  // namespace

void setSink(Sink sink) {
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(gSinkMutex);
    gSink = std::move(next);
}

bool writeToSink(int level, const std::string& message) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard<std::mutex> lock(gSinkMutex);
        sink = gSink;
    }
    if (!sink) {
        return false;
    }
    (*sink)(level, message);
    return true;
}
}  // namespace Orrin::Core::Log

using namespace Orrin::Core;

void setLoggerLevel(int level) { Log::LOGGER_LOG_LEVEL = std::clamp(level, 0, 6); }

void initLogger() {
    // Threads that log their first lines at once all wait here until the back end is configured,
    // so that no line is written through an unconfigured logger.
    static std::once_flag configureOnce;
    bool configuredHere = false;
    std::call_once(configureOnce, [&configuredHere] {
        Log::LOGGER_INIT = true;

        el::Configurations conf;
        conf.setToDefault();
        el::Loggers::addFlag(el::LoggingFlag::AutoSpacing);
        // A library must never end its host's process because of a log line: fatal lines are
        // written and the process goes on.
        el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog);
        conf.setGlobally(el::ConfigurationType::Format, "%datetime [%level] [%logger] : %msg");
        // Lines go to standard error only (the back end's console stream is standard error, see
        // ELPP_CUSTOM_COUT); no log file is written.
        conf.setGlobally(el::ConfigurationType::ToFile, "false");
        conf.setGlobally(el::ConfigurationType::Filename, "/dev/null");
        conf.setGlobally(el::ConfigurationType::ToStandardOutput, "true");
        el::Loggers::reconfigureLogger(Log::kLoggerId, conf);
        configuredHere = true;
    });
    // Written after the configuration, so that this line's own initLogger call returns at once.
    if (configuredHere) {
        WYLogInfo("Logger init");
    }
}

namespace {
// The text is handed over as one streamed item, so it is never read as a format; AutoSpacing
// appends its single blank after it.
void writeLine(int level, const char* text) {
    if (Log::writeToSink(level, text)) {
        return;
    }
    el::Logger* logger = el::Loggers::getLogger(Log::kLoggerId, true);
    switch (level) {
        case 1:
            logger->trace(text);
            break;
        case 2:
            logger->debug(text);
            break;
        case 4:
            logger->warn(text);
            break;
        case 5:
            logger->error(text);
            break;
        case 6:
            logger->fatal(text);
            break;
        default:
            logger->info(text);
            break;
    }
}
}  // namespace

void WYPrintLog(int level, const char* format, va_list args) {
    const int threshold = Log::LOGGER_LOG_LEVEL.load();
    if (threshold == 0 || level < threshold) {
        return;
    }
    initLogger();
    char buffer[Log::kMessageBufferSize];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    writeLine(level, buffer);
}

#define KY_DEFINE_LOG_FUNCTION(name, level) \
    void name(const char* format, ...) {    \
        va_list args;                       \
        va_start(args, format);             \
        WYPrintLog(level, format, args);    \
        va_end(args);                       \
    }

KY_DEFINE_LOG_FUNCTION(WYLogTrace, 1)
KY_DEFINE_LOG_FUNCTION(WYLogDebug, 2)
KY_DEFINE_LOG_FUNCTION(WYLogInfo, 3)
KY_DEFINE_LOG_FUNCTION(WYLogWarn, 4)
KY_DEFINE_LOG_FUNCTION(WYLogError, 5)
KY_DEFINE_LOG_FUNCTION(WYLogFatal, 6)

namespace Orrin::Core {
void KyPrint(const char* format, ...) {
    initLogger();
    char buffer[Log::kMessageBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    writeLine(3, buffer);
}

void KyAbort() { std::abort(); }
}  // namespace Orrin::Core
