#include "platform/FfmpegLog.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

using Orrin::Core::FfmpegLog;

TEST(FfmpegLogTest, SdkLevelsMapOntoFfmpegsThresholds) {
    const int saved = av_log_get_level();
    struct Case {
        int sdk;
        int ffmpeg;
    } cases[] = {
        {0, AV_LOG_QUIET}, {1, AV_LOG_TRACE},   {2, AV_LOG_DEBUG}, {3, AV_LOG_INFO}, {4, AV_LOG_WARNING},
        {5, AV_LOG_ERROR}, {6, AV_LOG_FATAL},   {9, AV_LOG_FATAL}, {-2, AV_LOG_QUIET},
    };
    for (const Case& c : cases) {
        FfmpegLog::setLevel(c.sdk);
        EXPECT_EQ(av_log_get_level(), c.ffmpeg) << c.sdk;
    }
    av_log_set_level(saved);
}
