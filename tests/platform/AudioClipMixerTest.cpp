#include "platform/AudioClipMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
