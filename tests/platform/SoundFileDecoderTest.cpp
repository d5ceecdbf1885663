#include "platform/SoundFileDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// The length and every sample of `path` as ffmpeg decodes it (to stereo float), read three times:
// from the start again each time, as a loop's next rounds read it.
void expectFfmpegsDecode(const std::string& path) {
    const std::vector<float> stereo = kytest::ffmpegFloats(path, "-ac 2");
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

namespace {

// ffmpeg's decoding of `path` to stereo float at `rate`, interleaved.
std::vector<float> ffmpegStereo(const std::string& path, int rate) {
    return kytest::ffmpegFloats(path, "-ac 2 -ar " + std::to_string(rate));
}

// Rising zero crossings a second of the left channel of an interleaved stereo span.
double crossingsPerSecond(const float* stereo, size_t from, size_t to, int rate) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) count += stereo[(i - 1) * 2] < 0 && stereo[i * 2] >= 0;
    return count * static_cast<double>(rate) / static_cast<double>(to - from);
}

// The level in dB of both channels of an interleaved stereo span.
double rmsDb(const float* stereo, size_t from, size_t to) {
    return kytest::levelDb(stereo + from * 2, (to - from) * 2);
}

}  // namespace

// A music file whose sample rate or channel count changes midway (ADTS frames, MP3 files joined,
// Ogg streams chained), as compose takes it: each part at its own pitch and level, as ffmpeg's
// decoding resampled to the first part's rate gives it, nothing silent, and as long as that
// decoding, in every round of a loop.
TEST(SoundFileDecoderTest, EveryPartOfASoundThatChangesMidwayIsHeard) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::vector<kytest::ChangingSound> sounds;
    ASSERT_TRUE(kytest::makeChangingSounds(dir, sounds));
    for (const kytest::ChangingSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        const std::vector<float> reference = ffmpegStereo(sound.path, sound.rate);
        const int64_t decoded = static_cast<int64_t>(reference.size() / 2);
        ASSERT_GT(decoded, sound.rate * 2);
        SoundFileDecoder decoder(sound.path);
        ASSERT_TRUE(decoder.valid());
        EXPECT_EQ(decoder.sampleRate(), sound.rate);
        // Within what ffmpeg's own pipeline drops where it reconfigures (its resampler's held samples).
        EXPECT_NEAR(static_cast<double>(decoder.length()), static_cast<double>(decoded), 1024.0);
        for (const char* round : {"first", "second"}) {
            SCOPED_TRACE(round);
            std::vector<float> left(static_cast<size_t>(decoded)), right(left.size()), got(left.size() * 2);
            ASSERT_TRUE(decoder.read(0, static_cast<int>(decoded), left.data(), right.data()));
            for (size_t i = 0; i < left.size(); ++i) {
                got[i * 2] = left[i];
                got[i * 2 + 1] = right[i];
            }
            // 0.3-1.0 s is the first part, 1.6-2.3 s the second.
            for (const auto& [from, to] : {std::pair{0.3, 1.0}, std::pair{1.6, 2.3}}) {
                SCOPED_TRACE(std::to_string(from) + " s");
                const size_t a = static_cast<size_t>(from * sound.rate), b = static_cast<size_t>(to * sound.rate);
                EXPECT_NEAR(crossingsPerSecond(got.data(), a, b, sound.rate),
                            crossingsPerSecond(reference.data(), a, b, sound.rate), 3.0);
                EXPECT_NEAR(rmsDb(got.data(), a, b), rmsDb(reference.data(), a, b), 1.0);
            }
        }
    }
}

// PCM, AC-3 and E-AC-3 in Matroska whose Duration states ten times their sound or a tenth of it
// last as long as ffmpeg's decoding: a looped music neither stops early nor ends in silence.
TEST(SoundFileDecoderTest, MatroskaLastsAsItsDecodedSoundNotItsDuration) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::vector<kytest::MisleadingSound> sounds;
    ASSERT_TRUE(kytest::makeMatroskaOfWrongDuration(dir, sounds));
    for (const kytest::MisleadingSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        expectFfmpegsDecode(sound.path);
    }
}

// An AAC music file with damaged packets from 0.93 s to 1.16 s (one decoded as a frame of another
// channel layout), as compose takes it: the packets the decoder refuses leave their gap, as ffmpeg's
// decoding placing frames by their timestamps leaves it, and the sound after them plays on in its
// place, sample for sample ffmpeg's, the same in every round; nothing was lost past the damage.
TEST(SoundFileDecoderTest, DamagedPacketsAreLeftOutAndTheSoundPlaysOn) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string path = dir.file("damaged.m4a");
    ASSERT_TRUE(kytest::makeDamagedAac(path));
    const std::vector<float> reference = kytest::ffmpegDamagedAac(path, "-ac 2");
    const size_t decoded = reference.size() / 2;
    ASSERT_GT(decoded, 85000u);
    SoundFileDecoder decoder(path);
    ASSERT_TRUE(decoder.valid());
    EXPECT_EQ(decoder.length(), static_cast<int64_t>(decoded));
    std::vector<float> first;
    for (const char* round : {"first", "second"}) {
        SCOPED_TRACE(round);
        std::vector<float> left(decoded), right(decoded);
        ASSERT_TRUE(decoder.read(0, static_cast<int>(decoded), left.data(), right.data()));
        // Before the damage and from 0.2 s after it to the end.
        float worst = 0;
        for (size_t i = 0; i < decoded; ++i) {
            if (i >= kytest::kDamagedAacFrom && i < kytest::kDamagedAacTo) continue;
            worst =
                std::max({worst, std::fabs(left[i] - reference[i * 2]), std::fabs(right[i] - reference[i * 2 + 1])});
        }
        EXPECT_LT(worst, 1e-4f);
        EXPECT_GT(rmsDb(reference.data(), decoded - 10000, decoded - 2000), -30.0);
        if (first.empty()) {
            first = left;
        } else {
            EXPECT_TRUE(first == left) << "a second round differs";
        }
    }
    EXPECT_FALSE(decoder.lostSound());
}

// A video's sound lies where its timestamps put it on the file's timeline, as ffmpeg places it
// (aresample's async from the file's start), its picture's start time 0 where the sound leads it by
// less than a coder's priming: a sound 0.6 s late has that much silence first, one 0.05 s early is
// cut by that much; the same samples (an MP4 track's encoder padding left out), and silence after
// them to the length, which ends no later than the file.
TEST(SoundFileDecoderTest, AVideosSoundLiesWhereItsTimestampsPutIt) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::pair<const char*, const char*> cases[] = {{"0.6", "mp4"}, {"-0.05", "mkv"}};
    for (const auto& [offset, container] : cases) {
        SCOPED_TRACE(std::string(offset) + " " + container);
        const std::string clip = dir.file(std::string("clip") + offset + "." + container);
        ASSERT_EQ(
            kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=2 -itsoffset " +
                               std::string(offset) +
                               " -f lavfi -i sine=frequency=440:duration=1:sample_rate=44100 -c:v libx264 -preset "
                               "ultrafast -pix_fmt yuv420p -c:a aac '" +
                               clip + "'"),
            0);
        const std::vector<float> placed =
            kytest::ffmpegFloats(clip, "-map 0:a -af aresample=async=1:first_pts=0 -ac 2");
        // ffmpeg counts from the earliest stream; the picture's start is the file's here.
        const double pictureStart =
            std::atof(kytest::ffprobeValues(clip, "v:0", "stream=start_time")["start_time"].c_str()) -
            std::atof(kytest::ffprobeValues(clip, "v:0", "format=start_time")["start_time"].c_str());
        const auto skipped = static_cast<size_t>(std::llround(pictureStart * 44100));
        ASSERT_GT(placed.size() / 2, skipped + 44100 / 2);
        const auto sound = static_cast<int64_t>(placed.size() / 2 - skipped);
        SoundFileDecoder decoder(clip);
        ASSERT_TRUE(decoder.valid());
        // An MP4 track's stated length leaves out the encoder's padding, which ffmpeg decodes.
        EXPECT_GE(decoder.length(), sound - 1024);
        EXPECT_LE(decoder.length(), std::llround(2.0 * 44100) + 1);
        std::vector<float> left(static_cast<size_t>(decoder.length())), right(left.size());
        ASSERT_TRUE(decoder.read(0, static_cast<int>(left.size()), left.data(), right.data()));
        float worst = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            const float expected = i + 1 < static_cast<size_t>(sound) ? placed[(i + skipped) * 2] : 0.0f;
            worst = std::max(worst, std::fabs(left[i] - expected));
        }
        EXPECT_LT(worst, 1e-4f);
    }
}

// The same file placed for two uses, against ffmpeg's decoding placed from the file's start: an
// MP3 in Matroska (its picture 0.025 s after its sound, the encoder's delay) and AAC in Matroska
// 0.5 s before its picture. As music (SoundPlacement::File) the sound is ffmpeg's from its first
// sample; under its picture (SoundPlacement::Picture) the same from the picture's start.
TEST(SoundFileDecoderTest, EachPlacementStartsWhereItsUsePutsTimeZero) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string mp3 = dir.file("mp3.mkv"), aac = dir.file("aac.mkv");
    ASSERT_EQ(kytest::runCommand(
                  "ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=32x24:r=25:d=2 -f lavfi -i "
                  "sine=f=440:r=44100:d=2 -f lavfi -i color=black:s=32x24:r=25:d=2 -itsoffset -0.5 -f "
                  "lavfi -i sine=f=440:r=44100:d=2.5 -map 0:v -map 1:a -c:v libx264 -preset ultrafast "
                  "-pix_fmt yuv420p -c:a libmp3lame '" +
                  mp3 + "' -map 2:v -map 3:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" + aac + "'"),
              0);
    for (const std::string& clip : {mp3, aac}) {
        const std::vector<float> placed =
            kytest::ffmpegFloats(clip, "-map 0:a -af aresample=async=1:first_pts=0 -ac 2");
        const double pictureStart =
            std::atof(kytest::ffprobeValues(clip, "v:0", "stream=start_time")["start_time"].c_str()) -
            std::atof(kytest::ffprobeValues(clip, "v:0", "format=start_time")["start_time"].c_str());
        ASSERT_GT(pictureStart, 0.02);
        for (const auto placement : {Orrin::Audio::SoundPlacement::File, Orrin::Audio::SoundPlacement::Picture}) {
            const bool file = placement == Orrin::Audio::SoundPlacement::File;
            SCOPED_TRACE(clip + (file ? " as music" : " under its picture"));
            const size_t skipped = file ? 0 : static_cast<size_t>(std::llround(pictureStart * 44100));
            ASSERT_GT(placed.size() / 2, skipped + 44100);
            const auto sound = static_cast<int64_t>(placed.size() / 2 - skipped);
            SoundFileDecoder decoder(clip, placement);
            ASSERT_TRUE(decoder.valid());
            // Matroska times blocks to the millisecond: a placement is as near as half of one.
            constexpr int kNear = 23;
            // An AAC stream's encoder padding is decoded by ffmpeg but is no sound.
            EXPECT_LE(decoder.length(), sound + kNear);
            EXPECT_GE(decoder.length(), sound - 1024 - kNear);
            std::vector<float> left(static_cast<size_t>(decoder.length())), right(left.size());
            ASSERT_TRUE(decoder.read(0, static_cast<int>(left.size()), left.data(), right.data()));
            std::vector<float> expected;
            for (size_t i = skipped; i < placed.size() / 2 && expected.size() < left.size(); ++i) {
                expected.push_back(placed[i * 2]);
            }
            const size_t compared = std::min(left.size(), expected.size()) - 64;
            EXPECT_LE(std::abs(kytest::lagAgainst(left.data(), expected.data(), compared, 256)), kNear);
            // Where the sound begins: an MP3 decoder's delay is kept as silence, as ffmpeg keeps it.
            auto firstLoud = [](const std::vector<float>& samples) {
                for (size_t i = 0; i < samples.size(); ++i) {
                    if (std::fabs(samples[i]) > 0.02f) return static_cast<double>(i);
                }
                return -1.0;
            };
            EXPECT_NEAR(firstLoud(left), firstLoud(expected), kNear);
        }
    }
}
