// Recording the template player's preview: a video template with music, a camera template of type
// 1 with a fake microphone, cancellation, and files left behind.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "foundation/TempFolder.h"
#include "platform/FileCameraFeed.h"
#include "platform/NullAudioSink.h"
#include "platform/PcmCaptureSource.h"
#include "platform/WavFileAudioSink.h"
#include "support/FolderFiles.h"
#include "support/TestUtil.h"

namespace {

using namespace std::chrono_literals;

class RecordReports : public KyTemplatePlayerDelegate {
public:
    void playFrameIndex(int64_t) override { ++frames; }
    void recordSuccess(const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex);
        delivered.push_back(path);
    }
    void recordFailed(const KyError& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(error);
    }
    void recordCancelled() override { ++cancelled; }
    size_t reports() {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered.size() + failures.size() + static_cast<size_t>(cancelled.load());
    }
    std::mutex mutex;
    std::vector<std::string> delivered;
    std::vector<KyError> failures;
    std::atomic<int> cancelled{0};
    std::atomic<int64_t> frames{0};
};

bool drainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 90000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (KyCommon::drainMainQueueUntil(done, 50ms)) return true;
    }
    return done();
}

// Zero crossings of the left channel per second / 2: the main frequency of a pure tone.
double toneFrequency(const std::string& media, const std::string& raw) {
    if (kytest::runCommand("ffmpeg -v error -y -i '" + media + "' -f s16le -ar 44100 -af 'pan=mono|c0=c0' '" + raw +
                           "'") != 0) {
        return 0;
    }
    const std::vector<uint8_t> bytes = kytest::readBytes(raw);
    std::vector<int16_t> left(bytes.size() / 2);
    std::memcpy(left.data(), bytes.data(), left.size() * 2);
    // The first and last tenths are skipped: encoder priming and the fade of the end.
    const size_t from = left.size() / 10, to = left.size() - left.size() / 10;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    return to > from ? crossings / 2.0 / (static_cast<double>(to - from) / 44100.0) : 0;
}

class KyTemplatePlayerRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
        mReports = std::make_shared<RecordReports>();
    }
    void TearDown() override { Orrin::Core::AudioCaptureSource::setDefaultFactory(nullptr); }

    // A player of a camera template over the test pattern, its camera of type 1, with a fake
    // microphone playing a 1 kHz tone. Nothing is shown or recorded before the camera (mCamera)
    // starts.
    std::shared_ptr<KyTemplatePlayer> cameraPlayer() {
        Orrin::Core::AudioCaptureSource::setDefaultFactory([] {
            return std::make_unique<Orrin::Core::PcmCaptureSource>(Orrin::Core::PcmCaptureSource::sine(1000.0, 0.5));
        });
        auto camera = std::make_shared<KyCamera>(0, 2, 0, 1);
        camera->setFeedSource("pattern");
        mCamera = camera;
        auto t = KyTemplate::createWithCamera(camera);
        if (!t) return nullptr;
        return EngineAccess::makeTemplatePlayer(t, "", []() -> std::unique_ptr<Orrin::Core::AudioSink> {
            return std::make_unique<Orrin::Core::NullAudioSink>();
        });
    }

    // A player of the video template of clip with music, its sound pulled at the real-time rate.
    static std::shared_ptr<KyTemplatePlayer> videoPlayer(const std::string& clip, const std::string& music) {
        auto t = KyTemplate::createWithVideo(clip, KyTemplate::TypePreview);
        if (!t || !t->isVaild()) return nullptr;
        return EngineAccess::makeTemplatePlayer(t, music, []() -> std::unique_ptr<Orrin::Core::AudioSink> {
            return std::make_unique<Orrin::Core::NullAudioSink>();
        });
    }

    kytest::TempDir mDir;
    std::shared_ptr<RecordReports> mReports;
    std::shared_ptr<KyCamera> mCamera;
};

}  // namespace

// 60 played frames and the music beside them: the file holds the frames drawn while recording
// (±1) and AAC 44,100 Hz stereo; no microphone file is made for a video template.
TEST_F(KyTemplatePlayerRecordTest, RecordsPlayedFramesAndSound) {
    const std::string clip = mDir.file("clip.mp4"), music = mDir.file("music.wav");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 6 -pix_fmt yuv420p "
                                 "-c:v libx264 '" +
                                 clip + "'"),
              0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=8 '" + music + "'"), 0);
    auto player = videoPlayer(clip, music);
    ASSERT_TRUE(player);
    player->setDelegate(mReports);
    const int before = kytest::fileCount(Orrin::Core::TempFolder::path());
    player->cancelRecord();  // not recording: nothing
    EXPECT_FALSE(player->isRecord());
    player->startRecord();
    ASSERT_TRUE(player->isRecord());
    player->startRecord();  // already recording: nothing
    EXPECT_EQ(player->recordDuration(), 0.0f);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(drainUntil([&] { return player->recordDuration() * 25 >= 60; }));
    player->pause();
    const int frames = static_cast<int>(std::lround(player->recordDuration() * 25));
    player->stopRecord();
    EXPECT_FALSE(player->isRecord());
    ASSERT_TRUE(drainUntil([&] { return mReports->reports() > 0; }));
    ASSERT_EQ(mReports->delivered.size(), 1u);
    const std::string file = mReports->delivered[0];
    const auto video = kytest::ffprobeValues(file, "v:0", "stream=width,height,nb_read_frames");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_NEAR(std::atoi(video.at("nb_read_frames").c_str()), frames, 1);
    const auto audio = kytest::ffprobeValues(file, "a:0", "stream=codec_name,sample_rate,channels");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before + 1) << "only the delivered file";
    ::unlink(file.c_str());
}

// Time in seconds of the first video frame of the file whose mean luma exceeds half, or -1.
double firstBrightFrame(const std::string& file) {
    std::string csv;
    if (kytest::runCommand("ffprobe -v error -f lavfi -i \"movie='" + file +
                               "',signalstats\" -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG "
                               "-of csv=p=0",
                           &csv) != 0) {
        return -1;
    }
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        double time = 0, luma = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &time, &luma) == 2 && luma > 128) return time;
    }
    return -1;
}

// The runs of video frames of the file whose mean luma exceeds half: each run's first and last
// frame's time, in seconds.
std::vector<std::pair<double, double>> brightRuns(const std::string& file) {
    std::string csv;
    std::vector<std::pair<double, double>> runs;
    if (kytest::runCommand("ffprobe -v error -f lavfi -i \"movie='" + file +
                               "',signalstats\" -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG "
                               "-of csv=p=0",
                           &csv) != 0) {
        return runs;
    }
    std::istringstream lines(csv);
    bool inRun = false;
    for (std::string line; std::getline(lines, line);) {
        double time = 0, luma = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &time, &luma) != 2) continue;
        const bool bright = luma > 128;
        if (bright && !inRun) runs.push_back({time, time});
        if (bright) runs.back().second = time;
        inRun = bright;
    }
    return runs;
}

// Time in seconds of the first sound sample of the file louder than a tenth of full scale, or -1.
double firstLoudSample(const std::string& file, const std::string& raw) {
    std::string start;
    kytest::runCommand(
        "ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 '" + file + "'", &start);
    if (kytest::runCommand("ffmpeg -v error -y -i '" + file + "' -map 0:a:0 -f s16le -ac 1 -ar 44100 '" + raw + "'") !=
        0) {
        return -1;
    }
    const std::vector<uint8_t> bytes = kytest::readBytes(raw);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i, 2);
        if (std::abs(sample) > 3277) return std::atof(start.c_str()) + static_cast<double>(i / 2) / 44100.0;
    }
    return -1;
}

// A draw slowed for a stretch of frames while recording passes over no frame: the recording takes
// the sound of each frame's time from the mix, so it holds every frame it counts and as much sound
// (as ffmpeg decodes them, within an AAC frame), and a flash and a beep at the same moment of the
// template, after the slowed stretch, come out together (within 40 ms). The preview used to pass
// over frames to catch up with a sound that ran on its own clock, the recording holding fewer
// frames than its length said.
TEST_F(KyTemplatePlayerRecordTest, ASlowedDrawRecordsEveryFrameWithItsSound) {
    const std::string clip = mDir.file("flash.mp4"), music = mDir.file("beep.wav");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=black:s=160x120:r=25:d=2.4 -f lavfi -i "
                                 "color=c=white:s=160x120:r=25:d=3.6 -filter_complex '[0][1]concat=n=2:v=1:a=0' "
                                 "-pix_fmt yuv420p -c:v libx264 '" +
                                 clip + "'"),
              0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i "
                                 "\"aevalsrc='if(gte(t,2.4),0.5*sin(2*PI*1000*t),0)':s=44100:d=8\" '" +
                                 music + "'"),
              0);
    auto player = videoPlayer(clip, music);
    ASSERT_TRUE(player);
    player->setDelegate(mReports);
    // Frames 10 to 24 take three ticks each to show (the display thread sleeps in the view).
    player->getPlayerView()->setFrameCallback([](const uint8_t*, int, int, int64_t index) {
        if (index >= 10 && index < 25) std::this_thread::sleep_for(120ms);
    });
    player->startRecord();
    ASSERT_TRUE(player->isRecord());
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(drainUntil([&] { return player->recordDuration() >= 3.6f; }));
    player->pause();
    const int frames = static_cast<int>(std::lround(player->recordDuration() * 25));
    player->stopRecord();
    ASSERT_TRUE(drainUntil([&] { return mReports->reports() > 0; }));
    ASSERT_EQ(mReports->delivered.size(), 1u) << (mReports->failures.empty() ? "" : mReports->failures[0].message());
    const std::string file = mReports->delivered[0];
    EXPECT_EQ(player->skippedFrames(), 0) << "a recording takes every frame";
    const auto counted = kytest::ffprobeValues(file, "v:0", "stream=nb_read_frames");
    EXPECT_EQ(std::atoi(counted.at("nb_read_frames").c_str()), frames);
    EXPECT_NEAR(kytest::ffmpegSoundSeconds(file), frames / 25.0, 1024 / 44100.0);

    const double video = std::atof(kytest::ffprobeValues(file, "v:0", "stream=duration").at("duration").c_str());
    const double sound = std::atof(kytest::ffprobeValues(file, "a:0", "stream=duration").at("duration").c_str());
    // Within a frame: the sound the output had pulled ahead of the last frame when the recording
    // stopped is not kept. The drift this guards against grew by a frame for every frame passed over.
    EXPECT_NEAR(video, sound, 1.0 / 25) << "video " << video << " s, sound " << sound << " s";
    const double flash = firstBrightFrame(file);
    const double beep = firstLoudSample(file, mDir.file("mono.raw"));
    ASSERT_GE(flash, 0);
    ASSERT_GE(beep, 0);
    EXPECT_NEAR(flash, beep, 0.04) << "flash at " << flash << " s, beep at " << beep << " s";
    std::printf("video %.3f s, sound %.3f s, flash at %.3f s, beep at %.3f s, %lld frames passed over\n", video, sound,
                flash, beep, static_cast<long long>(player->skippedFrames()));
    ::unlink(file.c_str());
}

// A camera of type 1 records the microphone (a fake one playing a 1 kHz tone) and mixes it in;
// the recorded video and the microphone file are gone afterwards.
TEST_F(KyTemplatePlayerRecordTest, CameraTypeOneMixesTheMicrophone) {
    auto player = cameraPlayer();
    ASSERT_TRUE(player);
    player->setDelegate(mReports);
    const int before = kytest::fileCount(Orrin::Core::TempFolder::path());
    player->startRecord();
    ASSERT_TRUE(player->isRecord());
    ASSERT_TRUE(player->start());
    mCamera->start();
    ASSERT_TRUE(drainUntil([&] { return player->recordDuration() >= 1.0f; }));
    player->stopRecord();
    ASSERT_TRUE(drainUntil([&] { return mReports->reports() > 0; }));
    ASSERT_EQ(mReports->delivered.size(), 1u) << (mReports->failures.empty() ? "" : mReports->failures[0].message());
    const std::string file = mReports->delivered[0];
    EXPECT_EQ(kytest::ffprobeValues(file, "a:0", "stream=codec_name").at("codec_name"), "aac");
    EXPECT_NEAR(toneFrequency(file, mDir.file("left.raw")), 1000.0, 30.0);
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before + 1)
        << "the recorded video and the microphone file are removed";
    ::unlink(file.c_str());
}

// Cancelling reports once and leaves no file; a recording stopped without a delegate is dropped.
TEST_F(KyTemplatePlayerRecordTest, CancelLeavesNothing) {
    auto player = cameraPlayer();
    ASSERT_TRUE(player);
    player->setDelegate(mReports);
    const int before = kytest::fileCount(Orrin::Core::TempFolder::path());
    player->startRecord();
    ASSERT_TRUE(player->start());
    mCamera->start();
    ASSERT_TRUE(drainUntil([&] { return player->recordDuration() > 0.2f; }));
    player->cancelRecord();
    EXPECT_FALSE(player->isRecord());
    ASSERT_TRUE(drainUntil([&] { return mReports->cancelled.load() > 0; }));
    KyCommon::drainMainQueue();
    EXPECT_EQ(mReports->reports(), 1u);
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before);

    std::shared_ptr<RecordReports> gone = std::make_shared<RecordReports>();
    player->setDelegate(gone);
    player->startRecord();
    ASSERT_TRUE(player->isRecord());
    gone.reset();
    player->stopRecord();
    KyCommon::drainMainQueue();
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before);
}

// A video standing in for the camera, with a flash of five frames at 1, 2 and 3 s, recorded while
// every frame takes the stand-in 70 ms more to decode than its 40 ms period (a loaded machine): the
// frames are taken by the time elapsed and recorded by their own times, so each flash lands where
// it is in the stand-in (the first recorded frame being the stand-in's first), within a frame. A
// camera that took frames by their count fell behind: the flashes came 1.7 s apart. A flash lasts
// 200 ms so that a frame taken every 110 ms or more (a busy two-core machine) still catches it.
TEST_F(KyTemplatePlayerRecordTest, CameraRecordingKeepsTheStandInsTimingUnderLoad) {
    const std::string clip = mDir.file("flashes.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=black:s=480x640:r=25:d=4 -vf "
                                 "\"geq=lum='if(gte(N,25)*lt(mod(N,25),5),235,16)':cb=128:cr=128\" -pix_fmt yuv420p "
                                 "-c:v libx264 -g 25 '" +
                                 clip + "'"),
              0);
    const auto source = brightRuns(clip);
    ASSERT_EQ(source.size(), 3u);
    auto camera = std::make_shared<KyCamera>(0, 2, 0);
    camera->setFeedSource(clip);
    auto player = EngineAccess::makeTemplatePlayer(
        KyTemplate::createWithCamera(camera), "",
        []() -> std::unique_ptr<Orrin::Core::AudioSink> { return std::make_unique<Orrin::Core::NullAudioSink>(); });
    ASSERT_TRUE(player);
    player->setDelegate(mReports);
    Orrin::Core::FileCameraFeed::setExtraDecodeTime(70ms);
    player->startRecord();
    ASSERT_TRUE(player->start());
    camera->start();
    const bool recorded = drainUntil([&] { return player->recordDuration() >= 3.4f; }, 30000ms);
    Orrin::Core::FileCameraFeed::setExtraDecodeTime(0ms);
    ASSERT_TRUE(recorded);
    player->stopRecord();
    camera->stop();
    ASSERT_TRUE(drainUntil([&] { return mReports->reports() > 0; }));
    ASSERT_EQ(mReports->delivered.size(), 1u) << (mReports->failures.empty() ? "" : mReports->failures[0].message());
    const std::string file = mReports->delivered[0];
    const auto flashes = brightRuns(file);
    ASSERT_EQ(flashes.size(), source.size());
    for (size_t i = 0; i < flashes.size(); ++i) {
        // Every recorded frame of a flash lies where the stand-in flashes, give or take a frame.
        EXPECT_GE(flashes[i].first, source[i].first - 0.041) << "flash " << i;
        EXPECT_LE(flashes[i].first, source[i].second + 0.041) << "flash " << i;
        EXPECT_LE(flashes[i].second, source[i].second + 0.041) << "flash " << i;
        std::printf("flash %zu: %.3f-%.3f s recorded, %.3f-%.3f s in the stand-in\n", i, flashes[i].first,
                    flashes[i].second, source[i].first, source[i].second);
    }
    ::unlink(file.c_str());
}
