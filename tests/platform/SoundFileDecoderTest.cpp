#include "platform/SoundFileDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// The length and every sample of `path` as ffmpeg decodes it (to stereo float), read three times:
// from the start again each time, as a loop's next rounds read it.
void expectFfmpegsDecode(const std::string& path) {
    const std::string raw = path + ".f32";
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + path + "' -ac 2 -f f32le '" + raw + "'"), 0);
    const std::vector<uint8_t> bytes = kytest::readBytes(raw);
    std::vector<float> stereo(bytes.size() / sizeof(float));
    std::memcpy(stereo.data(), bytes.data(), stereo.size() * sizeof(float));
    const int64_t decoded = static_cast<int64_t>(stereo.size() / 2);
    ASSERT_GT(decoded, 0);
    SoundFileDecoder decoder(path);
    ASSERT_TRUE(decoder.valid());
    EXPECT_EQ(decoder.length(), decoded);
    for (const char* round : {"first", "second", "third"}) {
        SCOPED_TRACE(round);
        std::vector<float> left(static_cast<size_t>(decoded)), right(left.size());
        ASSERT_TRUE(decoder.read(0, static_cast<int>(decoded), left.data(), right.data()));
        float worst = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            worst = std::max({worst, std::fabs(left[i] - stereo[i * 2]), std::fabs(right[i] - stereo[i * 2 + 1])});
        }
        EXPECT_LT(worst, 1e-5f);
    }
}

}  // namespace

// A music file's sound as the compositor takes it: 0.5 s of a 48 kHz stereo tone in each codec,
// as long as ffmpeg's decoding of it (an MP3's or Opus stream's padding after the sound cut, in a
// WebM file too) and the same samples, the last ones included, so that a looped music's rounds
// follow each other without a gap.
TEST(SoundFileDecoderTest, LengthAndSamplesAreFfmpegsDecode) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    struct Case {
        const char* file;
        const char* args;
    } table[] = {
        {"s16.wav", "-c:a pcm_s16le"},         {"tone.flac", "-c:a flac"},    {"tone.mp3", "-c:a libmp3lame"},
        {"vbr.mp3", "-c:a libmp3lame -q:a 2"}, {"tone.opus", "-c:a libopus"}, {"tone.webm", "-c:a libopus"},
    };
    std::string outputs;
    for (const Case& c : table) outputs += " " + std::string(c.args) + " '" + dir.file(c.file) + "'";
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i 'aevalsrc=exprs=0.7*sin(2*PI*1000*t)|0.5*sin(2*PI*"
                                 "700*t):c=stereo:s=48000:d=0.5'" +
                                 outputs),
              0);
    for (const Case& c : table) {
        SCOPED_TRACE(c.file);
        expectFfmpegsDecode(dir.file(c.file));
    }
}

// A music file whose header states another length than its frames give (an MP3 without a Xing
// header, an Info header's frame count ten times too large or too small, an Ogg Opus pre-skip of
// 24000 or 65535 samples) lasts as long as ffmpeg's decoding of it, so that a loop's rounds meet:
// none is cut short, none ends in silence.
TEST(SoundFileDecoderTest, MisleadingHeadersLastAsFfmpegDecodesThem) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::vector<kytest::MisleadingSound> sounds;
    ASSERT_TRUE(kytest::makeMisleadingSounds(dir, sounds));
    for (const kytest::MisleadingSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        expectFfmpegsDecode(sound.path);
    }
}
