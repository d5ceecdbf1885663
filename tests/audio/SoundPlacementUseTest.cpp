// Where a media file's sound starts depends on its use: under its own picture (a template slot, an
// edit media track) time 0 is the picture's start, a sound before it cut there and a later one
// delayed; as a sound of its own (template music, an edit audio track) time 0 is the file's start,
// the earliest of its streams, as ffmpeg's decoding of the sound alone places it. Each clip is
// read by the reader and by the mixer for both uses and held against ffmpeg's decoding placed by
// its timestamps: the same samples from the same first one, and the same length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioTestUtil.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/AudioTrackManager.h"
#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using Orrin::Audio::AudioFFmpegReader;
using Orrin::Audio::AudioTrackManager;
using Orrin::Audio::SoundPlacement;

namespace {

struct Clip {
    const char* name;
    const char* inputs;  // ffmpeg's inputs: picture, then sound
    const char* sound;   // the sound's encoder
    const char* container;
};

// 44.1 kHz tones of 2 s under 2 s of a tiny picture. An MP3 in Matroska is written at 0 with its
// picture at 0.025 s (the encoder's delay); AAC in Matroska 0.5 s before its picture; AAC in MP4
// 0.6 s after it (an empty edit).
const std::vector<Clip> kClips = {
    {"mp3 in matroska", "-f lavfi -i color=black:s=32x24:r=25:d=2 -f lavfi -i sine=f=440:r=44100:d=2", "libmp3lame",
     "mkv"},
    {"aac 0.5 s early in matroska",
     "-f lavfi -i color=black:s=32x24:r=25:d=2 -itsoffset -0.5 -f lavfi -i sine=f=440:r=44100:d=2.5", "aac", "mkv"},
    {"aac 0.6 s late in mp4",
     "-f lavfi -i color=black:s=32x24:r=25:d=2 -itsoffset 0.6 -f lavfi -i sine=f=440:r=44100:d=1", "aac", "mp4"},
};

// ffmpeg's decoding of the clip's sound, left channel, placed from the file's start (aresample's
// async fills from there); the picture's start from the file's, in samples, at *picture.
std::vector<float> ffmpegSound(const std::string& path, size_t* picture) {
    std::string starts;
    kytest::runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=start_time:format=start_time -of "
        "default=nw=1:nk=1 '" +
            path + "'",
        &starts);
    double stream = 0, file = 0;
    std::sscanf(starts.c_str(), "%lf %lf", &stream, &file);
    *picture = static_cast<size_t>(std::llround((stream - file) * 44100));
    const std::vector<float> both = kytest::ffmpegFloats(path, "-map 0:a -af aresample=async=1:first_pts=0 -ac 2");
    std::vector<float> left;
    for (size_t i = 0; i < both.size(); i += 2) left.push_back(both[i]);
    return left;
}

size_t firstSound(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.01f) return i;
    }
    return samples.size();
}

const char* nameOf(SoundPlacement placement) { return placement == SoundPlacement::Picture ? "picture" : "file"; }

}  // namespace

TEST(SoundPlacementUseTest, EachUsePlacesTheSoundAsFfmpegDoesFromItsTimeZero) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    std::string command = "ffmpeg -nostdin -v error -y";
    std::vector<std::string> paths;
    for (size_t i = 0; i < kClips.size(); ++i) {
        paths.push_back(dir.file("clip" + std::to_string(i) + "." + kClips[i].container));
        command += std::string(" ") + kClips[i].inputs;
    }
    for (size_t i = 0; i < kClips.size(); ++i) {
        command += " -map " + std::to_string(2 * i) + ":v -map " + std::to_string(2 * i + 1) +
                   ":a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a " + kClips[i].sound + " '" + paths[i] + "'";
    }
    ASSERT_EQ(kytest::runCommand(command), 0);
    for (size_t i = 0; i < kClips.size(); ++i) {
        size_t picture = 0;
        const std::vector<float> decoded = ffmpegSound(paths[i], &picture);
        for (const SoundPlacement placement : {SoundPlacement::Picture, SoundPlacement::File}) {
            SCOPED_TRACE(std::string(kClips[i].name) + ", placed under the " + nameOf(placement));
            // Under its picture the sound counts from the picture's start, what lies before it cut.
            const size_t skip = placement == SoundPlacement::Picture ? std::min(picture, decoded.size()) : 0;
            const std::vector<float> expected(decoded.begin() + static_cast<std::ptrdiff_t>(skip), decoded.end());
            ASSERT_GT(expected.size(), 44100u);
            // The reader (template music and a slot's sound probe and read through it).
            AudioFFmpegReader reader(paths[i], placement);
            ASSERT_TRUE(reader.valid());
            ASSERT_EQ(reader.sampleRate, 44100.0);
            // Matroska times its blocks and its picture's start in whole milliseconds: a placement
            // is as near as half of one; an MP4's are exact.
            const int near = std::string(kClips[i].container) == "mkv" ? 23 : 2;
            // An encoder's padding (an AAC track's in MP4) is decoded by ffmpeg but is no sound.
            EXPECT_LE(reader.lengthInSamples, static_cast<int64_t>(expected.size()) + near);
            EXPECT_GE(reader.lengthInSamples, static_cast<int64_t>(expected.size()) - 1024 - near);
            const auto length = static_cast<size_t>(reader.lengthInSamples);
            std::vector<float> left(length), right(length);
            int* channels[2] = {reinterpret_cast<int*>(left.data()), reinterpret_cast<int*>(right.data())};
            ASSERT_TRUE(reader.readSamples(channels, 2, 0, 0, static_cast<int>(length)));
            const size_t compared = std::min(length, expected.size()) - 64;
            const std::vector<float> head(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(compared));
            EXPECT_NEAR(static_cast<double>(firstSound(left)), static_cast<double>(firstSound(head)), near);
            EXPECT_LE(std::abs(kytest::lagAgainst(left.data(), head.data(), compared, 256)), near);

            // The mixer (a template's music and slots, an edit session's audio and media tracks)
            // plays the track from the same time 0.
            AudioTrackManager mixer;
            constexpr int kBlock = 1024;
            mixer.prepareToPlay(kBlock, 44100);
            // As an export pulls it: each block waits for the track's read-ahead.
            mixer.setWaitBufferReady(true);
            ASSERT_FALSE(mixer.addTrack(paths[i], 0, placement).empty());
            mixer.start();
            Orrin::Audio::AudioBuffer<float> buffer(2, kBlock);
            std::vector<float> mixed;
            for (int b = 0; b < 44100 / kBlock; ++b) {
                mixer.getNextAudioBlock(Orrin::Audio::AudioSourceChannelInfo(buffer));
                mixed.insert(mixed.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
            }
            float mixWorst = 0;
            for (size_t n = 0; n < mixed.size() && n < head.size(); ++n) {
                mixWorst = std::max(mixWorst, std::fabs(mixed[n] - left[n]));
            }
            // The same samples as the reader's, from the same first one.
            EXPECT_LT(mixWorst, 1e-3f);
        }
    }
}
