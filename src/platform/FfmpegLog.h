#pragma once
// FFmpeg's own log threshold, set from the SDK's level scale (0 off, 1 trace, 2 debug, 3 info,
// 4 warning, 5 error, 6 fatal), so that one setting quiets both.
//
// Threading: any thread (FFmpeg keeps the threshold in one integer).

namespace Orrin::Core {

class FfmpegLog {
public:
    // Levels outside 0..6 are clamped.
    static void setLevel(int level);
    // The FFmpeg threshold (AV_LOG_*) of an SDK level.
    static int ffmpegLevelFor(int level);
};

}  // namespace Orrin::Core
