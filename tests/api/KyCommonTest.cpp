#include "api/KyCommon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/KyError.h"
#include "face/FaceLandmarkProvider.h"
#include "foundation/CoreLog.h"
#include "platform/AlsaAudioSink.h"
#include "platform/AlsaCaptureSource.h"
#include "support/TestUtil.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Lines KyCommon::printLog writes while fn runs.
std::string captureSdkLog(const std::function<void()>& fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

class KyCommonLogTest : public ::testing::Test {
protected:
    void TearDown() override { KyCommon::setLogLevel(0); }
};

}  // namespace

TEST_F(KyCommonLogTest, LevelsPassAtOrAboveTheThreshold) {
    struct Case {
        int set;
        int messageLevel;
        const char* expected;  // nullptr: dropped
    } cases[] = {
        {0, 1, "[TRACE] [KyWYSdk] m\n"},
        {0, 0, nullptr},  // unset or 0: every level from 1 passes
        {4, 3, nullptr},
        {4, 4, "[WARN] [KyWYSdk] m\n"},
        {4, 5, "[ERROR] [KyWYSdk] m\n"},
        {4, 6, "[FATAL] [KyWYSdk] m\n"},
        {1, 2, "[DEBUG] [KyWYSdk] m\n"},
        {3, 3, "[INFO] [KyWYSdk] m\n"},
        {9, 9, "[KyWYSdk] m\n"},
        {7, 9, "[KyWYSdk] m\n"},
        {9, 6, nullptr},  // above 6 silences 1..6
    };
    for (const Case& c : cases) {
        KyCommon::setLogLevel(c.set);
        const std::string out = captureSdkLog([&] { KyCommon::printLog("m", c.messageLevel); });
        EXPECT_EQ(out, c.expected ? c.expected : "") << "set " << c.set << " level " << c.messageLevel;
    }
    // The engine logger gets the level clamped; the SDK keeps it unchanged.
    KyCommon::setLogLevel(9);
    EXPECT_EQ(KyCommon::logLevel(), 9);
    EXPECT_EQ(Orrin::Core::Log::LOGGER_LOG_LEVEL.load(), 6);
    KyCommon::setLogLevel(0);
    EXPECT_EQ(Orrin::Core::Log::LOGGER_LOG_LEVEL.load(), 0);
    // FFmpeg follows the same scale.
    KyCommon::setLogLevel(5);
    EXPECT_EQ(av_log_get_level(), AV_LOG_ERROR);
    KyCommon::setLogLevel(0);
    EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
}

// A host that sets no level gets warnings and errors only: from the SDK, the engine, FFmpeg, and
// nothing of ALSA's complaints about a device that is not there. Run in a fresh process of this
// program (the levels are process-wide and other tests set them), which plays the host.
TEST(KyCommonDefaultLevelTest, AHostThatSetsNoLevelGetsWarningsAndErrorsOnly) {
    if (std::getenv("KY_DEFAULT_LEVEL_HOST") != nullptr) {
        EXPECT_EQ(KyCommon::logLevel(), 4);
        EXPECT_EQ(Orrin::Core::Log::LOGGER_LOG_LEVEL.load(), 4);
        EXPECT_EQ(av_log_get_level(), AV_LOG_WARNING);
        WYLogDebug("quiet engine debug");
        WYLogInfo("quiet engine info");
        WYLogWarn("loud engine warning");
        KyCommon::printLog("quiet sdk info", 3);
        KyCommon::printLog("loud sdk warning", 4);
        av_log(nullptr, AV_LOG_INFO, "quiet ffmpeg info\n");
        av_log(nullptr, AV_LOG_WARNING, "loud ffmpeg warning\n");
        Orrin::Core::AlsaCaptureSource capture("ky_no_such_device");
        EXPECT_FALSE(capture.open());
        EXPECT_FALSE(Orrin::Core::AlsaAudioSink::deviceAvailable("ky_no_such_device"));
        return;
    }
    kytest::TempDir dir;
    const std::string err = dir.file("stderr.txt");
    // This program again, by its path (in the shell that runs the command, /proc/self is the shell).
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ASSERT_EQ(
        kytest::runCommand("KY_DEFAULT_LEVEL_HOST=1 '" + self +
                           "' --gtest_filter=KyCommonDefaultLevelTest.AHostThatSetsNoLevelGetsWarningsAndErrorsOnly "
                           ">/dev/null 2>'" +
                           err + "'"),
        0);
    const std::string text = kytest::readText(err);
    for (const char* loud : {"loud engine warning", "loud sdk warning", "loud ffmpeg warning"}) {
        EXPECT_NE(text.find(loud), std::string::npos) << loud << " missing from:\n" << text;
    }
    for (const char* quiet : {"quiet", "ALSA", "ky_no_such_device"}) {
        EXPECT_EQ(text.find(quiet), std::string::npos) << quiet << " in:\n" << text;
    }
}

TEST_F(KyCommonLogTest, CallbackTakesTheSdksAndTheEnginesLinesAndNothingIsWritten) {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
    KyCommon::setLogLevel(3);
    KyCommon::setLogCallback([&](int level, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(level, message);
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    KyCommon::printLog("sdk warning", 4);
    KyCommon::printLog("sdk debug", 2);  // below the threshold
    WYLogError("engine error %d", 5);
    WYLogDebug("engine debug");  // below the threshold
    std::thread([] { WYLogInfo("from a thread"); }).join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    KyCommon::setLogCallback({});
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    // "Logger init" comes first when this is the process's first engine line at info or above.
    std::erase(lines, std::make_pair(3, std::string("Logger init")));
    const std::vector<std::pair<int, std::string>> expected = {
        {4, "sdk warning"}, {5, "engine error 5"}, {3, "from a thread"}};
    EXPECT_EQ(lines, expected);
    // Without the callback the lines go to standard error again, never to standard output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    KyCommon::printLog("back", 5);
    WYLogError("engine back");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string back = testing::internal::GetCapturedStderr();
    EXPECT_NE(back.find("[ERROR] [KyWYSdk] back"), std::string::npos) << back;
    EXPECT_NE(back.find("[OrrinCore] : engine back"), std::string::npos) << back;
    EXPECT_EQ(lines.size(), expected.size());
}

TEST(KyCommonTest, TempPathIsPrivateToTheProcessAndStable) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = KyCommon::getTempPath(); });
    for (auto& t : threads) t.join();
    const std::string path = seen[0];
    ASSERT_FALSE(path.empty());
    for (const std::string& p : seen) EXPECT_EQ(p, path);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);  // no other user may read or plant files there
    EXPECT_EQ(status.st_uid, getuid());
    EXPECT_NE(path, (std::filesystem::temp_directory_path() / "kywy_tmp").string());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::temp_directory_path());
    // Removed by someone: made again, still private, at the same path.
    std::filesystem::remove_all(path);
    EXPECT_EQ(KyCommon::getTempPath(), path);
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(KyCommonTest, TheHostLoadsTheFaceLandmarkLibraryByPath) {
    using Orrin::Core::FaceLandmarkProvider;
    EXPECT_EQ(FaceLandmarkProvider::instance(), nullptr);
    EXPECT_TRUE(KyCommon::setFaceLandmarkLibrary(KY_FACE_STANDIN));
    EXPECT_NE(FaceLandmarkProvider::instance(), nullptr);
    EXPECT_FALSE(KyCommon::setFaceLandmarkLibrary(""));
    EXPECT_EQ(FaceLandmarkProvider::instance(), nullptr);
    EXPECT_FALSE(KyCommon::setFaceLandmarkLibrary("/nonexistent/libface.so"));
    EXPECT_EQ(FaceLandmarkProvider::instance(), nullptr);
}

TEST(KyErrorTest, FactoryCopiesTheEntries) {
    KyError empty = WYError::generateWYError(1100);
    EXPECT_EQ(empty.domain, "WYError");
    EXPECT_EQ(empty.code, 1100);
    EXPECT_TRUE(empty.userInfo.empty());
    EXPECT_EQ(empty.message(), "");
    KyError e = WYError::withMessage(1300, "render error: fail to add audio writer input");
    EXPECT_EQ(e.code, 1300);
    EXPECT_EQ(e.userInfo.at("error message"), "render error: fail to add audio writer input");
    EXPECT_EQ(e.message(), "render error: fail to add audio writer input");
}
