#include "platform/FfmpegLog.h"

#include <algorithm>

extern "C" {
#include <libavutil/log.h>
}

namespace Orrin::Core {

int FfmpegLog::ffmpegLevelFor(int level) {
    static constexpr int kLevels[] = {AV_LOG_QUIET,   AV_LOG_TRACE, AV_LOG_DEBUG, AV_LOG_INFO,
                                      AV_LOG_WARNING, AV_LOG_ERROR, AV_LOG_FATAL};
    return kLevels[std::clamp(level, 0, 6)];
}

void FfmpegLog::setLevel(int level) {
    av_log_set_level(ffmpegLevelFor(level));
}

}  // namespace Orrin::Core
