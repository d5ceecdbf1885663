#pragma once
// FFmpeg's own log threshold, set from the SDK's level scale (0 off, 1 trace, 2 debug, 3 info,
// 4 warning, 5 error, 6 fatal), so that one setting quiets both; and FFmpeg's lines, which go where
// the engine's go: to the host's log sink when it set one, else to FFmpeg's own writer (standard
// error).
//
// Threading: any thread (FFmpeg keeps the threshold in one integer). FFmpeg writes a line in
// pieces from the thread that logs; each thread gathers its own pieces.

#include <string>

namespace Orrin::Core {

class FfmpegLog {
public:
    // Levels outside 0..6 are clamped.
    static void setLevel(int level);
    // The FFmpeg threshold (AV_LOG_*) of an SDK level.
    static int ffmpegLevelFor(int level);
    // The SDK level of an FFmpeg line's level.
    static int sdkLevelFor(int ffmpegLevel);
    // Sends FFmpeg's lines through the engine's log sink from now on, or, without a sink, to
    // standard error whole (once is enough).
    static void forwardToLogSink();
    // FFmpeg's words for an error status (a negative AVERROR).
    static std::string errorText(int status);
};

}  // namespace Orrin::Core
