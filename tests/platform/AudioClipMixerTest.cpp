#include "platform/AudioClipMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/SoundFileDecoder.h"
#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Crossings of zero (from below) of the left channel between two sample positions.
int risingCrossings(const std::vector<float>& mix, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (mix[(i - 1) * 2] < 0 && mix[i * 2] >= 0) ++count;
    }
    return count;
}

double peak(const std::vector<float>& mix, size_t from, size_t to) {
    double value = 0;
    for (size_t i = from * 2; i < to * 2; ++i) value = std::max(value, std::fabs(double(mix[i])));
    return value;
}

}  // namespace

// A 1000 Hz tone recorded in mono at 48 kHz, placed at 0.5 s for 1 s: silence around it, the
// tone on both channels at 1000 cycles a second after resampling, the volumes multiplied.
TEST(AudioClipMixerTest, PlacesResamplesAndScalesClips) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2 -ac 1 "
                           "-af volume=0.5 '" +
                           tone + "'"),
        0);
    for (const float volume : {1.0f, 0.5f}) {
        AudioClipMixer mixer({{tone, 0.25, 1.0, 0.5, volume}, {dir.file("missing.wav"), 0, 1, 0, 1}}, 1.0f);
        const int rate = AudioClipMixer::kSampleRate;
        std::vector<float> mix(static_cast<size_t>(rate) * 2 * 2);
        // In blocks of an odd size, as a writer asks.
        for (int64_t at = 0; at < 2 * rate; at += 999) {
            const int frames = static_cast<int>(std::min<int64_t>(999, 2 * rate - at));
            mixer.mix(at, frames, mix.data() + at * 2);
        }
        EXPECT_EQ(mixer.unreadableClips(), 1);
        EXPECT_EQ(peak(mix, 0, rate / 2 - 8), 0.0);
        EXPECT_EQ(peak(mix, rate * 3 / 2 + 8, 2 * rate), 0.0);
        EXPECT_NEAR(risingCrossings(mix, rate / 2 + 100, rate * 3 / 2 - 100), 1000 * (rate - 200) / rate, 2);
        // lavfi's sine has the amplitude 1/8, halved before; both channels carry it, 3 dB down as
        // FFmpeg's stereo mix of a mono file gives it.
        EXPECT_NEAR(peak(mix, rate / 2 + 100, rate), 0.0625 * M_SQRT1_2 * volume, 0.01);
        EXPECT_FLOAT_EQ(mix[size_t(rate) * 2 + 1], mix[size_t(rate) * 2]) << "left and right";
    }
    // The output volume scales the sum and holds it within [-1, 1].
    AudioClipMixer loud({{tone, 0, 1, 0, 100.0f}}, 2.0f);
    std::vector<float> mix(4410 * 2);
    loud.mix(0, 4410, mix.data());
    EXPECT_EQ(peak(mix, 0, 4410), 1.0);
}

// A looped clip plays its range round after round through one voice: every sample of the mix is
// the range's sample at the same place in its round, at the seams too, for as long as asked.
TEST(AudioClipMixerTest, LoopedClipRepeatsItsRangeToTheSample) {
    kytest::TempDir dir;
    const int rate = AudioClipMixer::kSampleRate;
    // 0.3 s of a stereo ramp-and-tone, different on each channel, as 32-bit float.
    const int length = rate * 3 / 10;
    std::vector<float> source(static_cast<size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        source[size_t(i) * 2] = 0.5f * std::sin(0.013f * float(i)) + 0.3f * float(i) / float(length);
        source[size_t(i) * 2 + 1] = -0.4f * float(i) / float(length);
    }
    const std::string wav = dir.file("round.wav");
    const std::vector<uint8_t> bytes = kytest::floatWav(source, rate, 2);
    ASSERT_TRUE(kytest::writeBytes(wav, bytes.data(), bytes.size()));
    // From 0.1 s of the file to its end (0.2 s a round), looped for 1.03 s from 0.25 s of the mix.
    const int from = rate / 10, round = length - from;
    AudioClip clip{wav, 0.1, double(round) / rate, 0.25, 1.0f};
    clip.loopFor = 1.03;
    AudioClipMixer mixer({clip}, 1.0f);
    const int total = rate * 3 / 2;
    std::vector<float> mix(size_t(total) * 2);
    for (int64_t at = 0; at < total; at += 1000) {
        mixer.mix(at, static_cast<int>(std::min<int64_t>(1000, total - at)), mix.data() + at * 2);
    }
    const int start = rate / 4, end = start + int(std::lround(1.03 * rate));
    int wrong = 0;
    for (int i = 0; i < total; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float expected = i >= start && i < end ? source[size_t(from + (i - start) % round) * 2 + c] : 0.0f;
            if (std::fabs(mix[size_t(i) * 2 + c] - expected) > 1e-6f && wrong++ < 5) {
                ADD_FAILURE() << "sample " << i << " channel " << c << ": " << mix[size_t(i) * 2 + c] << " instead of "
                              << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// An AAC music looped: each round is the music's own samples as ffmpeg decodes them, from its
// first sample (the encoder's priming dropped) to the last one its length holds (the padding
// after it dropped), the rounds back to back, the first from the mix's start; the mono music on
// each side as FFmpeg's stereo mix gives it.
TEST(AudioClipMixerTest, LoopedAacRoundsAreTheMusicWithoutPrimingOrPadding) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string music = dir.file("chirp.m4a"), raw = dir.file("chirp.f32");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i \"aevalsrc='0.4*sin(2*PI*(200+900*t)*t)':s=44100:"
                                 "d=0.53\" -c:a aac '" +
                                 music + "' && ffmpeg -v error -y -i '" + music + "' -ac 2 -f f32le '" + raw + "'"),
              0);
    const std::vector<uint8_t> bytes = kytest::readBytes(raw);
    std::vector<float> stereo(bytes.size() / sizeof(float));
    std::memcpy(stereo.data(), bytes.data(), stereo.size() * sizeof(float));
    std::vector<float> round(stereo.size() / 2);
    for (size_t i = 0; i < round.size(); ++i) round[i] = stereo[i * 2];
    const size_t length = size_t(std::lround(0.53 * 44100));
    ASSERT_GT(round.size(), length) << "ffmpeg's decode keeps the padding";
    round.resize(length);
    AudioClip clip{music, 0, 0.53, 0, 1.0f};
    clip.loopFor = 1.7;
    AudioClipMixer mixer({clip}, 1.0f);
    const size_t total = size_t(std::lround(1.8 * 44100));
    std::vector<float> mix(total * 2);
    for (size_t at = 0; at < total; at += 1024) {
        mixer.mix(int64_t(at), int(std::min<size_t>(1024, total - at)), mix.data() + at * 2);
    }
    const size_t end = size_t(std::lround(1.7 * 44100));
    int wrong = 0;
    for (size_t i = 0; i < total; ++i) {
        const float expected = i < end ? round[i % length] : 0.0f;
        if (std::fabs(mix[i * 2] - expected) > 1e-4f && wrong++ < 5) {
            ADD_FAILURE() << "sample " << i << ": " << mix[i * 2] << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// MP3 files at every MPEG version's rates, with and without the LAME header that names the
// encoder's delay and padding, as compose's looped music (the file measured first, its decoder
// handed to the clip): each round starts and ends where ffmpeg's decoding puts the sound (its
// delay and padding left out), and the music is as long as ffmpeg's decoding.
TEST(AudioClipMixerTest, LoopedMp3AtEveryRatePlaysAsFfmpegDecodesIt) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::vector<kytest::Mp3AtRate> files;
    ASSERT_TRUE(kytest::makeMp3AtEveryRate(dir, files));
    // Beyond the lag of a delay left in at 16 kHz (529 samples, 1,458 at 44.1 kHz).
    constexpr int kMaxLag = 1800;
    const int rate = AudioClipMixer::kSampleRate;
    for (const kytest::Mp3AtRate& file : files) {
        SCOPED_TRACE(file.name);
        const std::vector<float>& reference = file.at44100;
        auto decoder = std::make_shared<SoundFileDecoder>(file.path);
        ASSERT_TRUE(decoder->valid());
        EXPECT_EQ(decoder->length(), static_cast<int64_t>(file.decoded.size()));
        AudioClip clip{file.path, 0, static_cast<double>(decoder->length()) / file.rate, 0, 1.0f};
        clip.loopFor = 2 * clip.sourceDuration;
        clip.decoder = decoder;
        AudioClipMixer mixer({clip}, 1.0f);
        const size_t total = 2 * reference.size() + 1024;
        std::vector<float> mix(total * 2);
        for (size_t at = 0; at < total; at += 1024) {
            mixer.mix(int64_t(at), int(std::min<size_t>(1024, total - at)), mix.data() + at * 2);
        }
        std::vector<float> left(total);
        for (size_t i = 0; i < total; ++i) left[i] = mix[i * 2];
        for (const size_t round : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(round == 0 ? "the first round" : "the second round");
            const size_t from = round * reference.size();
            const kytest::SoundPlacement placed =
                kytest::placeAgainst(left.data() + from, total - from, reference, rate, kMaxLag);
            // The two resamplers may place a sample apart.
            EXPECT_LE(std::abs(placed.startLag), 2);
            // The file without the header ends in the encoder's padding: silence both.
            EXPECT_NEAR(std::max(placed.endLevelDb, -60.0), std::max(placed.referenceEndDb, -60.0), 1.0);
        }
    }
}
