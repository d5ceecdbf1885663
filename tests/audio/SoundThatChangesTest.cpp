// Sound read by the SDK's sound reader (under a template's music, an edit project's tracks and the
// waveform) where the file makes it hard: a format that changes midway, a length the container
// misstates, a seek back to the start with a new decoder. Each against ffmpeg's decoding of the
// same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioTestUtil.h"
#include "audio/AudioFFmpegReader.h"
#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Audio;

namespace {

// Every frame of the reader from `start` on, in planes of its channels.
std::vector<std::vector<float>> readAll(AudioReader& reader, int64_t start, int64_t count) {
    std::vector<std::vector<float>> planes(reader.numChannels, std::vector<float>(static_cast<size_t>(count), 7.0f));
    std::vector<float*> dest;
    for (auto& plane : planes) dest.push_back(plane.data());
    EXPECT_TRUE(reader.read(dest.data(), static_cast<int>(dest.size()), start, static_cast<int>(count)));
    return planes;
}

// A span of a plane, [from, to) seconds at `rate`, clipped to the plane.
struct Span {
    const float* data;
    size_t count;
};
Span span(const std::vector<float>& plane, double from, double to, int rate) {
    const size_t a = std::min(plane.size(), static_cast<size_t>(from * rate));
    const size_t b = std::min(plane.size(), static_cast<size_t>(to * rate));
    return {plane.data() + a, b - a};
}

}  // namespace

// A file whose sample rate or channel count changes midway (ADTS frames, MP3 files joined, Ogg
// streams chained): each part plays at its own pitch and level, as ffmpeg's decoding resampled to
// the first part's rate gives it, nothing is silent, the length counted includes every part, and
// a second reading from the start (a seek back) gives the same samples. For the waveform (the
// file's own channels) too.
TEST(SoundThatChangesTest, EveryPartPlaysAtItsPitchAndLevel) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::vector<kytest::ChangingSound> sounds;
    ASSERT_TRUE(kytest::makeChangingSounds(dir, sounds));
    for (const kytest::ChangingSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        const auto reference = audiotest::dumpPlanar(sound.path, 2, sound.rate);
        const int64_t decoded = static_cast<int64_t>(reference[0].size());
        ASSERT_GT(decoded, sound.rate * 2);
        for (const auto mode : {AudioFFmpegReader::ChannelMode::Stereo, AudioFFmpegReader::ChannelMode::Source}) {
            const bool stereo = mode == AudioFFmpegReader::ChannelMode::Stereo;
            SCOPED_TRACE(stereo ? "stereo" : "the file's own channels");
            AudioFFmpegReader reader(sound.path, mode);
            ASSERT_TRUE(reader.valid());
            EXPECT_EQ(reader.sampleRate, sound.rate);
            // The length is every part's, within what ffmpeg's own pipeline drops where it
            // reconfigures (its resampler's held samples, an MP3's first frame taken at the next
            // part's rate): 1,024 samples.
            EXPECT_NEAR(static_cast<double>(reader.lengthInSamples), static_cast<double>(decoded), 1024.0);
            const auto got = readAll(reader, 0, decoded);
            // 0.3-1.0 s is the first part, 1.6-2.3 s the second (which starts at 1.2 s and some
            // encoder's delay and padding).
            for (const auto& [from, to] : {std::pair{0.3, 1.0}, std::pair{1.6, 2.3}}) {
                SCOPED_TRACE(std::to_string(from) + " s");
                const Span mine = span(got.back(), from, to, sound.rate);
                const Span theirs = span(reference.back(), from, to, sound.rate);
                ASSERT_GT(mine.count, 1000u);
                EXPECT_NEAR(audiotest::zeroCrossingFrequency(mine.data, mine.count, sound.rate),
                            audiotest::zeroCrossingFrequency(theirs.data, theirs.count, sound.rate), 2.0);
                const double level = audiotest::levelDb(mine.data, mine.count);
                EXPECT_GT(level, -40.0) << "silent";
                if (stereo) {
                    EXPECT_NEAR(level, audiotest::levelDb(theirs.data, theirs.count), 1.0);
                }
            }
            // A seek back to the start reads the same again.
            reader.restart();
            const auto again = readAll(reader, 0, decoded);
            EXPECT_TRUE(again == got) << "a second reading differs";
        }
    }
}

// PCM, AC-3 and E-AC-3 in Matroska last as long as their decoded sound, whatever the file's
// Duration says (ten times more or a tenth): a template's music does not stop early or end in
// silence, the waveform has its points.
TEST(SoundThatChangesTest, MatroskaLengthIsTheDecodedSoundsNotItsDuration) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::vector<kytest::MisleadingSound> sounds;
    ASSERT_TRUE(kytest::makeMatroskaOfWrongDuration(dir, sounds));
    for (const kytest::MisleadingSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        const auto reference = audiotest::dumpPlanar(sound.path, 1);
        ASSERT_GT(reference[0].size(), 60000u);
        for (const auto mode : {AudioFFmpegReader::ChannelMode::Stereo, AudioFFmpegReader::ChannelMode::Source}) {
            AudioFFmpegReader reader(sound.path, mode);
            ASSERT_TRUE(reader.valid());
            EXPECT_EQ(reader.lengthInSamples, static_cast<int64_t>(reference[0].size()));
        }
    }
}

// The first samples read after a seek back to the start (a new decoder) are ffmpeg's first
// decoded samples, at lag 0: an Ogg Opus file as ffmpeg writes it (its pre-skip), Vorbis in WebM,
// an MP3 and an M4A (their encoder's delay), ADTS. Read at once, after a seek elsewhere, and after
// a restart.
TEST(SoundThatChangesTest, AfterASeekToTheStartTheFirstSampleIsFfmpegsFirst) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::vector<std::string> names = {"tone.opus", "tone.webm", "tone.mp3", "tone.m4a", "tone.aac"};
    ASSERT_TRUE(kytest::makeRisingTones(dir, names));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        AudioFFmpegReader reader(path, AudioFFmpegReader::ChannelMode::Source);
        ASSERT_TRUE(reader.valid());
        const auto reference = audiotest::dumpPlanar(path, 1, static_cast<int>(reader.sampleRate));
        const int64_t count = std::min<int64_t>(static_cast<int64_t>(reference[0].size()), 30000);
        ASSERT_GT(count, 20000);
        const auto first = readAll(reader, 0, count);
        readAll(reader, 40000, 1000);  // elsewhere: a seek
        const auto sought = readAll(reader, 0, count);
        reader.restart();
        const auto restarted = readAll(reader, 0, count);
        for (const auto* got : {&first, &sought, &restarted}) {
            EXPECT_EQ(audiotest::lagAgainst((*got)[0].data(), reference[0].data(), 8192, 2500), 0);
            float worst = 0;
            for (int64_t i = 0; i < count; ++i) {
                worst = std::max(worst,
                                 std::fabs((*got)[0][static_cast<size_t>(i)] - reference[0][static_cast<size_t>(i)]));
            }
            EXPECT_LT(worst, 1e-4f);
        }
    }
}

// An AAC file with damaged packets from 0.93 s to 1.16 s (one decoded as a frame of another channel
// layout), as a template's music and an edit project's track read it: the packets the decoder
// refuses leave their gap, as ffmpeg's decoding placing frames by their timestamps leaves it, and the
// sound after them plays on in its place, sample for sample ffmpeg's, the same on every reading.
TEST(SoundThatChangesTest, DamagedPacketsAreLeftOutAndTheSoundPlaysOn) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string path = dir.file("damaged.m4a");
    ASSERT_TRUE(kytest::makeDamagedAac(path));
    const std::vector<std::vector<float>> reference{kytest::ffmpegDamagedAac(path)};
    const size_t decoded = reference[0].size();
    ASSERT_GT(decoded, 85000u);
    AudioFFmpegReader reader(path, AudioFFmpegReader::ChannelMode::Source);
    EXPECT_EQ(reader.lengthInSamples, static_cast<int64_t>(decoded));
    ASSERT_TRUE(reader.valid());
    std::vector<float> first;
    for (const char* round : {"first", "after a restart"}) {
        SCOPED_TRACE(round);
        if (!first.empty()) reader.restart();
        const auto got = readAll(reader, 0, static_cast<int64_t>(decoded));
        float worst = 0;
        for (size_t i = 0; i < decoded; ++i) {
            if (i >= kytest::kDamagedAacFrom && i < kytest::kDamagedAacTo) continue;
            worst = std::max(worst, std::fabs(got[0][i] - reference[0][i]));
        }
        EXPECT_LT(worst, 1e-4f);
        if (first.empty()) {
            first = got[0];
        } else {
            EXPECT_TRUE(first == got[0]) << "a second reading differs";
        }
    }
}

// Files FFmpeg decodes only in part, as the music or track sound reader counts and plays them: a
// file whose damaged packets the decoder refuses (Vorbis in Matroska, their gap kept; raw MP3 and
// ADTS, closed up over them, whose damaged frames' headers are whole) or that is cut
// inside a frame lasts what ffmpeg's decoding gives (within 50 ms where damaged frames of another
// size are placed by ffmpeg's resampler) and plays to its end (its last 50 ms at ffmpeg's level, the
// samples past the length nothing); a file whose
// decoding is refused from some point to its end (FLAC whose sample size changes midway, an Ogg
// chain the demuxer stops in) is not read, its error naming it and where its sound stops.
TEST(SoundThatChangesTest, ASoundDecodedInPartLastsWhatItsDecodingGives) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    std::vector<kytest::MisleadingSound> sounds;
    ASSERT_TRUE(kytest::makeSoundsDecodedInPart(dir, sounds));
    struct Case {
        std::string name;
        std::string reference;  // ffmpeg's options, or empty for a file not read
        std::string stopsAt;    // where the error says the sound stops
    };
    // An untimed raw stream closes up over its damaged frames, as ffmpeg's plain decoding gives it.
    const Case cases[] = {{"vorbis-damaged.mka", "-af aresample=async=1:first_pts=0", ""},
                          {"flac-cut.flac", "-af aresample=async=1:first_pts=0", ""},
                          {"mp3-damaged.mp3", "-vn", ""},
                          {"adts-damaged.aac", "-vn", ""},
                          {"flac-16-24.mka", "", "stops at 1.800 s"},
                          {"vorbis-vorbis-opus.ogg", "", "stops at 2.40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        AudioFFmpegReader reader(path);
        if (c.reference.empty()) {
            EXPECT_FALSE(reader.valid());
            EXPECT_NE(reader.error().find(path), std::string::npos) << reader.error();
            EXPECT_NE(reader.error().find(c.stopsAt), std::string::npos) << reader.error();
            EXPECT_NE(reader.refusal().find(c.stopsAt), std::string::npos) << reader.refusal();
            continue;
        }
        const std::vector<float> reference = kytest::ffmpegFloats(path, c.reference + " -ac 2");
        const int64_t decoded = static_cast<int64_t>(reference.size() / 2);
        ASSERT_GT(decoded, 44100);
        ASSERT_TRUE(reader.valid());
        EXPECT_NEAR(static_cast<double>(reader.lengthInSamples), static_cast<double>(decoded), 2205.0);
        const auto got = readAll(reader, 0, reader.lengthInSamples + 4410);
        const int64_t end = std::min(reader.lengthInSamples, decoded);
        const double theirs = audiotest::levelDb(reference.data() + 2 * (decoded - 2205), 2 * 2205);
        EXPECT_GT(theirs, -30.0);
        EXPECT_NEAR(audiotest::levelDb(got[0].data() + end - 2205, 2205), theirs, 3.0) << "the end is lost";
        EXPECT_LT(audiotest::levelDb(got[0].data() + reader.lengthInSamples, 4410), -100.0);
    }
}

// A raw MP3 too long to be decoded at every open (over ten minutes) is counted from its packets,
// whatever its LAME tag's music CRC says: the whole one lasts what its decoding gives, the damaged
// one (its CRC fails) what its packets give, the whole file's length, though its decoder refuses
// some of its six damaged frames.
TEST(SoundThatChangesTest, ALongMp3IsCountedFromItsPacketsWholeOrDamaged) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::makeLongMp3s(dir));
    int64_t decoded[2] = {};
    for (int damaged = 0; damaged < 2; ++damaged) {
        const std::string path = dir.file(damaged != 0 ? "mp3-long-damaged.mp3" : "mp3-long.mp3");
        std::string bytes;
        ASSERT_EQ(kytest::runCommand("ffmpeg -nostdin -v quiet -i '" + path + "' -ac 1 -f u8 - | wc -c", &bytes), 0);
        decoded[damaged] = std::atoll(bytes.c_str());
    }
    ASSERT_GT(decoded[0], 22050 * 600);
    // Some of the six damaged MPEG-2 frames of 576 samples are refused.
    const int64_t refused = decoded[0] - decoded[1];
    ASSERT_GE(refused, 576);
    ASSERT_LE(refused, 6 * 576);
    for (int damaged = 0; damaged < 2; ++damaged) {
        const std::string path = dir.file(damaged != 0 ? "mp3-long-damaged.mp3" : "mp3-long.mp3");
        SCOPED_TRACE(path);
        AudioFFmpegReader reader(path);
        ASSERT_TRUE(reader.valid()) << reader.error();
        EXPECT_EQ(reader.sampleRate, 22050);
        EXPECT_EQ(reader.lengthInSamples, decoded[0]);
        // The sound plays up to where its decoding ends.
        const auto got = readAll(reader, decoded[damaged] - 2205, 2205);
        EXPECT_GT(audiotest::levelDb(got[0].data(), 2205), -30.0);
    }
}
