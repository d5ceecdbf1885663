// The edit session's sound output: pulls per-channel blocks from the audio manager, prepares the
// manager with 1,024-sample blocks at every start, and starts again after a stop.
#include "api/edit/KyWYAudioPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "api/internal/EngineAccess.h"
#include "edit/public/KyWYAudioManager.h"
#include "foundation/ThreadTestUtil.h"
#include "platform/WavFileAudioSink.h"
#include "support/TestUtil.h"

namespace {

// A manager whose left channel holds +0.25 and right -0.25 while started, silence otherwise.
class FakeAudioManager : public KyEdit::KyWYAudioManager {
public:
    void setDuration(double) override {}
    double duration() override { return 10.0; }
    double maxTrackOutPoint() override { return 10.0; }
    void seek(double) override {}
    double currentTime() override { return 0.0; }
    int64_t currentSamplePosition() override { return pulled.load(); }
    int64_t remainSamples() override { return 0; }
    double outputSampleRate() override { return 44100.0; }
    int outputChannelCount() override { return 2; }
    void start(int samplesPerBlock) override {
        prepared = samplesPerBlock;
        ++starts;
        playing = true;
    }
    bool isStreamFinished() override { return false; }
    std::vector<float*> getNextBlock(unsigned samples) override {
        std::vector<float*> blocks;
        for (int c = 0; c < 2; ++c) {
            auto* block = static_cast<float*>(std::malloc(sizeof(float) * samples));
            for (unsigned i = 0; i < samples; ++i) block[i] = playing ? (c == 0 ? 0.25f : -0.25f) : 0.0f;
            blocks.push_back(block);
        }
        pulled += samples;
        return blocks;
    }
    void stop() override {
        playing = false;
        ++stops;
    }
    std::vector<KyEdit::KyWYAudioTrack*> tracks() override { return {}; }

    std::atomic<int> prepared{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> playing{false};
    std::atomic<int64_t> pulled{0};
};

class Listener : public KyAudioPlayerDelegate {
public:
    void playCallback(const float* samples, uint32_t frames, uint32_t channels) override {
        if (frames == 0 || channels != 2) return;
        std::lock_guard<std::mutex> lock(mutex);
        first[0] = samples[0];
        first[1] = samples[1];
        ++blocks;
    }
    std::mutex mutex;
    float first[2] = {0, 0};
    std::atomic<int> blocks{0};
};

TEST(KyWYAudioPlayerTest, PullsTheManagersBlocksAndStartsAgainAfterAStop) {
    FakeAudioManager manager;
    KyWYAudioPlayer player(&manager);
    ASSERT_TRUE(player.valid());
    EXPECT_EQ(manager.starts.load(), 0) << "the manager is not prepared at creation";
    auto listener = std::make_shared<Listener>();
    player.setDelegate(listener);

    ASSERT_TRUE(player.start());
    EXPECT_EQ(manager.prepared.load(), KyWYAudioPlayer::kManagerBlock);
    kytest::waitUntil([&] { return listener->blocks.load() > 2; }, "blocks are rendered");
    {
        std::lock_guard<std::mutex> lock(listener->mutex);
        EXPECT_FLOAT_EQ(listener->first[0], 0.25f);
        EXPECT_FLOAT_EQ(listener->first[1], -0.25f);
    }
    EXPECT_TRUE(player.pause());
    EXPECT_FALSE(manager.playing.load());
    const int64_t paused = manager.pulled.load();

    ASSERT_TRUE(player.start());
    EXPECT_EQ(manager.starts.load(), 2) << "every start prepares the manager";
    kytest::waitUntil([&] { return manager.pulled.load() > paused; }, "playing resumes");
    EXPECT_TRUE(player.stop());
    ASSERT_TRUE(player.start()) << "a stopped output starts again";
    const int before = listener->blocks.load();
    kytest::waitUntil([&] { return listener->blocks.load() > before; }, "blocks after the restart");
    EXPECT_TRUE(player.stop());
}

// Frame by frame at 30 fps, the sound is let run to the end of each frame shown: the manager is
// pulled up to there and no further while the output goes on with silence.
TEST(KyWYAudioPlayerTest, TheSoundWaitsForThePicture) {
    FakeAudioManager manager;
    kytest::TempDir dir;
    const std::string wav = dir.file("held.wav");
    auto player =
        EngineAccess::makeEditAudioPlayer(&manager, std::make_unique<Orrin::Core::WavFileAudioSink>(wav, true));
    ASSERT_TRUE(player->valid());
    Orrin::Core::AudioSink* sink = EngineAccess::sink(*player);
    ASSERT_NE(sink, nullptr);
    constexpr int64_t kBlock = KyWYAudioPlayer::kManagerBlock;
    const int64_t kSlack = 4 * kBlock;
    for (int frame = 0; frame < 5; ++frame) {
        const double hold = (frame + 1) / 30.0;
        const int64_t holdSamples = static_cast<int64_t>(hold * 44100.0);
        player->holdSoundUntil(hold);
        if (frame == 0) {
            ASSERT_TRUE(player->start());
        }
        // The sound is pulled up to the hold (the pulling may trail the output on a loaded
        // machine, so it is waited for) and the output goes well past it with silence; then
        // nothing beyond the hold has been pulled.
        kytest::waitUntil(
            [&] {
                return manager.pulled.load() > holdSamples - kBlock &&
                       int64_t(sink->framesRendered()) >= holdSamples + (frame + 1) * kSlack;
            },
            "the output runs on past the sound pulled up to the hold");
        EXPECT_LE(manager.pulled.load(), holdSamples) << "frame " << frame;
    }
    // Without a hold the sound runs on.
    const int64_t held = manager.pulled.load();
    player->holdSoundUntil(-1.0);
    kytest::waitUntil([&] { return manager.pulled.load() > held + kBlock; }, "the hold is lifted");
    EXPECT_TRUE(player->stop());
    player.reset();

    // The file (16-bit): every sample pulled is the manager's, the rest silence.
    const std::vector<uint8_t> bytes = kytest::readBytes(wav);
    ASSERT_GT(bytes.size(), 44u);
    const size_t frames = (bytes.size() - 44) / (2 * sizeof(int16_t));
    int64_t sounding = 0;
    for (size_t i = 0; i < frames; ++i) {
        int16_t left = 0;
        std::memcpy(&left, bytes.data() + 44 + i * 2 * sizeof(int16_t), sizeof(int16_t));
        if (left != 0) ++sounding;
    }
    EXPECT_EQ(sounding, manager.pulled.load());
}

TEST(KyWYAudioPlayerTest, WithoutAManagerItIsNotValidAndTouchesNothing) {
    KyWYAudioPlayer player(nullptr);
    EXPECT_FALSE(player.valid());
    EXPECT_FALSE(player.start());
    EXPECT_FALSE(player.pause());
    EXPECT_FALSE(player.stop());
}

}  // namespace
