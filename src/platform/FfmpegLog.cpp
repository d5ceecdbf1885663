#include "platform/FfmpegLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {
// FFmpeg's own default threshold is info: every file opened would print its stream summary. The
// SDK's default (warnings) applies from the moment the library is loaded.
const bool gDefaultLevelSet = [] {
    av_log_set_level(AV_LOG_WARNING);
    return true;
}();

void forwardLine(void* object, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) {
        return;
    }
    // FFmpeg sends a line in pieces; the part before its newline waits here.
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char piece[1024];
    av_log_format_line2(object, level, format, args, piece, sizeof(piece), &printPrefix);
    pending += piece;
    if (pending.empty() || pending.back() != '\n') {
        return;
    }
    pending.pop_back();
    const std::string line = std::move(pending);
    pending.clear();
    if (!line.empty() && !Log::writeToSink(FfmpegLog::sdkLevelFor(level), line)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}
}  // namespace

int FfmpegLog::ffmpegLevelFor(int level) {
    static constexpr int kLevels[] = {AV_LOG_QUIET,   AV_LOG_TRACE, AV_LOG_DEBUG, AV_LOG_INFO,
                                      AV_LOG_WARNING, AV_LOG_ERROR, AV_LOG_FATAL};
    return kLevels[std::clamp(level, 0, 6)];
}

void FfmpegLog::setLevel(int level) { av_log_set_level(ffmpegLevelFor(level)); }

int FfmpegLog::sdkLevelFor(int ffmpegLevel) {
    if (ffmpegLevel <= AV_LOG_FATAL) return 6;
    if (ffmpegLevel <= AV_LOG_ERROR) return 5;
    if (ffmpegLevel <= AV_LOG_WARNING) return 4;
    if (ffmpegLevel <= AV_LOG_INFO) return 3;
    if (ffmpegLevel <= AV_LOG_DEBUG) return 2;
    return 1;
}

void FfmpegLog::forwardToLogSink() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&forwardLine); });
}

std::string FfmpegLog::errorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof(text));
    return text;
}

}  // namespace Orrin::Core
