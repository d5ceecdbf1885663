#include "api/KyAudioPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "api/ApiTestUtil.h"
#include "api/internal/EngineAccess.h"
#include "audio/AudioTrackManager.h"
#include "foundation/ThreadTestUtil.h"
#include "platform/NullAudioSink.h"
#include "platform/WavFileAudioSink.h"

namespace {

// A stand-in for the template mixer: a 440 Hz tone at ffmpeg's default sine amplitude (1/8),
// silent while stopped and past its length.
class ToneMixer : public KyAudioPlayer::Mixer {
public:
    explicit ToneMixer(int64_t length = 1 << 30) : mLength(length) {}
    void prepareToPlay(int samplesPerBlock, double) override { prepared = samplesPerBlock; }
    void start() override { playing = true; }
    void stop() override { playing = false; }
    int getChannelCount() const override { return 2; }
    void getNextAudioBlock(float* const* channels, int numChannels, int numSamples) override {
        for (int i = 0; i < numSamples; ++i) {
            float v = 0;
            if (playing && position < mLength) {
                v = float(std::sin(2 * M_PI * 440.0 * double(position) / 44100.0) / 8.0);
                ++position;
            }
            for (int c = 0; c < numChannels; ++c) channels[c][i] = (c == 1) ? -v : v;
        }
    }
    std::atomic<bool> playing{false};
    std::atomic<int64_t> position{0};
    int prepared = 0;

private:
    int64_t mLength;
};

class Recorder : public KyAudioPlayerDelegate {
public:
    void playCallback(const float* samples, uint32_t frames, uint32_t channels) override {
        std::lock_guard<std::mutex> lock(mutex);
        this->channels = channels;
        data.insert(data.end(), samples, samples + size_t(frames) * channels);
    }
    std::mutex mutex;
    std::vector<float> data;
    uint32_t channels = 0;
};

}  // namespace

TEST(KyAudioPlayerTest, ToneThroughTheWavSinkMatchesFfmpegsOwnSine) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string wav = dir.file("out.wav");
    ToneMixer mixer;
    auto recorder = std::make_shared<Recorder>();
    {
        auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(wav, false, 2 * 44100);
        Orrin::Core::WavFileAudioSink* wavSink = sink.get();
        auto playerOwned = EngineAccess::makeAudioPlayer(&mixer, std::move(sink));
        KyAudioPlayer& player = *playerOwned;
        ASSERT_TRUE(player.valid());
        EXPECT_EQ(mixer.prepared, 2048);
        player.setDelegate(recorder);
        ASSERT_TRUE(player.start());
        EXPECT_TRUE(mixer.playing.load());
        // Pause half-way through and resume: the mixer is the clock, the tone goes on in phase.
        kytest::waitUntil([&] { return wavSink->framesWritten() >= 44100 || !wavSink->isRunning(); }, "1 s written");
        ASSERT_TRUE(player.pause());
        EXPECT_FALSE(mixer.playing.load());
        ASSERT_TRUE(player.start());
        kytest::waitUntil([&] { return !wavSink->isRunning(); }, "2 s written");
        EXPECT_TRUE(player.stop());
        EXPECT_EQ(wavSink->framesWritten(), 2u * 44100);
    }
    std::string probe;
    kytest::runCommand(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration -of csv=p=0 '" + wav + "'",
        &probe);
    EXPECT_EQ(probe, "pcm_s16le,44100,2,2.000000\n");

    const std::vector<int16_t> ours = kytest::decodeLeftChannel(wav);
    ASSERT_EQ(ours.size(), 2u * 44100);
    EXPECT_NEAR(kytest::zeroCrossingFrequency(ours, 0, ours.size()), 440.0, 2.0);
    // ffmpeg's own 440 Hz sine, decoded to 16 bits, is the level reference.
    std::string raw;
    kytest::runCommand("ffmpeg -v error -f lavfi -i sine=f=440:d=2 -f s16le -acodec pcm_s16le -", &raw);
    std::vector<int16_t> reference(raw.size() / 2);
    std::memcpy(reference.data(), raw.data(), reference.size() * 2);
    EXPECT_NEAR(kytest::decibels(kytest::rms(ours, 0, ours.size()), kytest::rms(reference, 0, reference.size())), 0.0,
                0.5);

    // The delegate saw every block that went out, interleaved left/right, before the conversion.
    std::lock_guard<std::mutex> lock(recorder->mutex);
    EXPECT_EQ(recorder->channels, 2u);
    ASSERT_GE(recorder->data.size(), 2u * 2 * 44100);
    for (size_t i = 0; i < 2 * 44100; i += 997) {
        EXPECT_EQ(recorder->data[2 * i], -recorder->data[2 * i + 1]);
        EXPECT_NEAR(recorder->data[2 * i] * 32767.0f, float(ours[i]), 0.51f) << i;
    }
}

// While the sound follows the picture, the output plays exactly what was pulled for the picture,
// in order, and never pulls the mixer itself, however fast it could: three frames' worth of tone
// pulled from this thread is what the delegate saw and what the WAV holds, and the mixer stands
// where those pulls left it. Let go, the output pulls the mixer again.
TEST(KyAudioPlayerTest, TheOutputPlaysWhatWasPulledForThePicture) {
    kytest::TempDir dir;
    const std::string wav = dir.file("out.wav");
    ToneMixer mixer;
    auto recorder = std::make_shared<Recorder>();
    constexpr int64_t kFrame = 1764;  // a frame at 25 fps
    {
        // Not paced: left to itself the output would pull as fast as it can.
        auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(wav, false, 4 * kFrame);
        Orrin::Core::WavFileAudioSink* wavSink = sink.get();
        auto player = EngineAccess::makeAudioPlayer(&mixer, std::move(sink));
        ASSERT_TRUE(player->valid());
        player->setDelegate(recorder);
        EngineAccess::followPicture(*player, true);
        ASSERT_TRUE(player->start());
        for (int frame = 0; frame < 3; ++frame) EngineAccess::pullForPicture(*player, kFrame);
        kytest::waitUntil([&] { return wavSink->framesWritten() >= 3 * kFrame - 1024; }, "3 frames written");
        EXPECT_EQ(mixer.position.load(), 3 * kFrame) << "the output pulled the mixer while following";
        {
            std::lock_guard<std::mutex> lock(recorder->mutex);
            EXPECT_EQ(recorder->data.size(), size_t(2 * 3 * kFrame));
        }
        EngineAccess::followPicture(*player, false);
        kytest::waitUntil([&] { return !wavSink->isRunning(); }, "the rest written");
        EXPECT_TRUE(player->stop());
        EXPECT_EQ(wavSink->framesWritten(), uint64_t(4 * kFrame));
    }
    // The tone goes on in phase through the WAV: what the picture pulled, then the mixer's own.
    const std::vector<int16_t> ours = kytest::decodeLeftChannel(wav);
    ASSERT_EQ(ours.size(), size_t(4 * kFrame));
    std::lock_guard<std::mutex> lock(recorder->mutex);
    ASSERT_GE(recorder->data.size(), ours.size() * 2);
    for (size_t i = 0; i < ours.size(); i += 97) {
        const double tone = std::sin(2 * M_PI * 440.0 * double(i) / 44100.0) / 8.0;
        EXPECT_NEAR(double(ours[i]), tone * 32767.0, 0.51) << i;
        EXPECT_NEAR(recorder->data[2 * i] * 32767.0f, float(ours[i]), 0.51f) << i;
    }
}

TEST(KyAudioPlayerTest, MixerPastItsEndPlaysSilenceAndInvalidPlayerRefuses) {
    kytest::TempDir dir;
    ToneMixer mixer(1000);  // 1000 samples, then the end
    {
        auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(dir.file("end.wav"), false, 8192);
        auto* wavSink = sink.get();
        auto playerOwned = EngineAccess::makeAudioPlayer(&mixer, std::move(sink));
        KyAudioPlayer& player = *playerOwned;
        ASSERT_TRUE(player.start());
        kytest::waitUntil([&] { return !wavSink->isRunning(); }, "file full");
    }
    const std::vector<uint8_t> bytes = kytest::readBytes(dir.file("end.wav"));
    ASSERT_EQ(bytes.size(), 44u + 8192 * 4);
    bool silentTail = true;
    for (size_t i = 44 + 1000 * 4; i < bytes.size(); ++i) silentTail = silentTail && bytes[i] == 0;
    EXPECT_TRUE(silentTail);

    auto noMixerOwned = EngineAccess::makeAudioPlayer(static_cast<KyAudioPlayer::Mixer*>(nullptr),
                                                      std::make_unique<Orrin::Core::NullAudioSink>());

    KyAudioPlayer& noMixer = *noMixerOwned;
    EXPECT_FALSE(noMixer.valid());
    EXPECT_FALSE(noMixer.start());
    EXPECT_FALSE(noMixer.pause());
    EXPECT_FALSE(noMixer.stop());
    // A file that cannot be made leaves the player invalid; the mixer is not started.
    ToneMixer untouched;
    auto badFileOwned = EngineAccess::makeAudioPlayer(
        &untouched, std::make_unique<Orrin::Core::WavFileAudioSink>(dir.file("missing/x.wav")));
    KyAudioPlayer& badFile = *badFileOwned;
    EXPECT_FALSE(badFile.valid());
    EXPECT_FALSE(badFile.start());
    EXPECT_FALSE(untouched.playing.load());
}

TEST(KyAudioPlayerTest, MixerTrackOfAnFfmpegSinePlaysIntoTheWavSink) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string tone = dir.file("sine.wav"), wav = dir.file("out.wav");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=3 -ac 2 -ar 44100 '" + tone + "'"), 0);
    Orrin::Audio::AudioTrackManager mixer;
    ASSERT_FALSE(mixer.addTrack(tone, 0.0f).empty());
    mixer.setTotalLength(3.0f);
    {
        auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(wav, false, 2 * 44100);
        auto* wavSink = sink.get();
        auto playerOwned = EngineAccess::makeAudioPlayer(&mixer, std::move(sink));
        KyAudioPlayer& player = *playerOwned;
        ASSERT_TRUE(player.valid());
        ASSERT_TRUE(player.start());
        kytest::waitUntil([&] { return !wavSink->isRunning(); }, "2 s pulled from the mixer");
        // The mix still plays when the output stops: the stop does not wait for a block that no
        // output pulls any more (the mixer would give up only after a second).
        ASSERT_TRUE(mixer.isPlaying());
        const auto stopping = std::chrono::steady_clock::now();
        EXPECT_TRUE(player.stop());
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(500));
        EXPECT_FALSE(mixer.isPlaying());
        EXPECT_EQ(wavSink->framesWritten(), 2u * 44100);
    }
    const std::vector<int16_t> ours = kytest::decodeLeftChannel(wav);
    ASSERT_EQ(ours.size(), 2u * 44100);
    EXPECT_NEAR(kytest::zeroCrossingFrequency(ours, 0, ours.size()), 440.0, 2.0);
    // ffmpeg's own 16-bit decode of the same file is the level reference.
    const std::vector<int16_t> reference = kytest::decodeLeftChannel(tone);
    ASSERT_GE(reference.size(), 2u * 44100);
    EXPECT_NEAR(kytest::decibels(kytest::rms(ours, 4410, 2 * 44100), kytest::rms(reference, 4410, 2 * 44100)), 0.0,
                0.5);
}
