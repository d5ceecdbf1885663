/*
 * Checks that SDK log levels set FFmpeg's threshold and that FFmpeg's messages arrive at the SDK's
 * log sink. Threshold and sink belong to the whole process, so each test puts back the level it
 * found.
 */
#include "platform/FfmpegLog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "foundation/CoreLog.h"

using Orrin::Core::FfmpegLog;

TEST(FfmpegLogTest, SdkLevelsMapOntoFfmpegsThresholds) {
    const int saved = av_log_get_level();
    struct Case {
        int sdk;
        int ffmpeg;
    } cases[] = {
        {0, AV_LOG_QUIET}, {1, AV_LOG_TRACE}, {2, AV_LOG_DEBUG}, {3, AV_LOG_INFO},   {4, AV_LOG_WARNING},
        {5, AV_LOG_ERROR}, {6, AV_LOG_FATAL}, {9, AV_LOG_FATAL}, {-2, AV_LOG_QUIET},
    };
    // Levels outside 0 to 6 are clamped: 9 acts as 6 and -2 as 0.
    for (const Case& c : cases) {
        FfmpegLog::setLevel(c.sdk);
        EXPECT_EQ(av_log_get_level(), c.ffmpeg) << c.sdk;
    }
    av_log_set_level(saved);
}

TEST(FfmpegLogTest, LinesReachTheLogSinkWholeAtTheirSdkLevel) {
    const int saved = av_log_get_level();
    std::vector<std::pair<int, std::string>> lines;
    Orrin::Core::Log::setSink([&](int level, const std::string& message) { lines.emplace_back(level, message); });
    FfmpegLog::forwardToLogSink();
    FfmpegLog::setLevel(4);
    testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_ERROR, "broken %d\n", 7);
    // Without a newline this text is held back until the next call completes it, giving one entry,
    // "in pieces", at level 4.
    av_log(nullptr, AV_LOG_WARNING, "in ");
    av_log(nullptr, AV_LOG_WARNING, "pieces\n");
    av_log(nullptr, AV_LOG_INFO, "below the threshold\n");
    av_log(nullptr, AV_LOG_FATAL, "fatal\n");
    // The sink refers to the local vector, so it must be removed before the test returns. From
    // here on lines go to standard error.
    Orrin::Core::Log::setSink({});
    av_log(nullptr, AV_LOG_ERROR, "to standard error\n");
    const std::string err = testing::internal::GetCapturedStderr();
    av_log_set_level(saved);
    const std::vector<std::pair<int, std::string>> expected = {{5, "broken 7"}, {4, "in pieces"}, {6, "fatal"}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(err, "to standard error\n");
}
