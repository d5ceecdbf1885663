// Recording the template player's preview: a video template with music, a camera template of type
// 1 with a fake microphone, cancellation, and files left behind.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "foundation/TempFolder.h"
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
    // microphone playing a 1 kHz tone.
    static std::shared_ptr<KyTemplatePlayer> cameraPlayer() {
        Orrin::Core::AudioCaptureSource::setDefaultFactory([] {
            return std::make_unique<Orrin::Core::PcmCaptureSource>(Orrin::Core::PcmCaptureSource::sine(1000.0, 0.5));
        });
        auto camera = std::make_shared<KyCamera>(0, 2, 0, 1);
        camera->setFeedSource("pattern");
        auto t = KyTemplate::createWithCamera(camera);
        if (!t) return nullptr;
        return EngineAccess::makeTemplatePlayer(t, "", []() -> std::unique_ptr<Orrin::Core::AudioSink> {
            return std::make_unique<Orrin::Core::NullAudioSink>();
        });
    }

    kytest::TempDir mDir;
    std::shared_ptr<RecordReports> mReports;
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
    auto t = KyTemplate::createWithVideo(clip, KyTemplate::TypePreview);
    ASSERT_TRUE(t && t->isVaild());
    auto player = EngineAccess::makeTemplatePlayer(t, music, []() -> std::unique_ptr<Orrin::Core::AudioSink> {
        return std::make_unique<Orrin::Core::NullAudioSink>();
    });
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
