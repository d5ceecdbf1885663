/*
 * Checks what VideoSourceProvider reports about media files against ffprobe as an independent
 * reference. Clips are generated with ffmpeg in the fixture's directory, probed into a key/value
 * map, then opened by the provider under test and compared field by field. The cases cover size,
 * rate, duration and frame count, a rotated track, and inputs without usable video. Clip creation
 * is asserted before probing, so an encoding failure ends the test instead of surfacing as a
 * metadata mismatch.
 */
#include "platform/VideoSourceProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// key=value lines of ffprobe for the first video stream.
std::map<std::string, std::string> probeVideo(const std::string& path) {
    std::string out;
    kytest::runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,nb_frames,r_frame_rate,avg_frame_rate,duration:stream_side_data=rotation "
        "-of default=noprint_wrappers=1 '" +
            path + "'",
        &out);
    return kytest::keyValueLines(out);
}

// Evaluates ffprobe's "num/den" text: "30000/1001" gives about 29.97. The slash is required:
// without one, npos + 1 wraps to 0 and the text is divided by itself, so "25" would give 1.
double rate(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    return std::atof(fraction.substr(0, slash).c_str()) / std::atof(fraction.substr(slash + 1).c_str());
}

class VideoSourceProviderTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
    // GoogleTest constructs a new fixture for each test, and providers local to a test body are
    // destroyed before this member.
    kytest::TempDir dir;
};

TEST_F(VideoSourceProviderTest, Mp4MetadataMatchesFfprobe) {
    struct Case {
        const char* size;
        const char* rate;
        const char* duration;
    } cases[] = {{"320x240", "25", "2"}, {"176x144", "30000/1001", "1.5"}, {"64x128", "12", "1"}};
    for (const Case& c : cases) {
        // The durations differ between cases, so each clip gets its own name, such as
        // clip_1.5.mp4.
        const std::string mp4 = dir.file(std::string("clip_") + c.duration + ".mp4");
        ASSERT_EQ(kytest::runCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.size +
                                     ":rate=" + c.rate + ":duration=" + c.duration +
                                     " -f lavfi -i sine=frequency=440:duration=" + c.duration +
                                     " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + mp4 + "'"),
                  0);
        // Not const because operator[] inserts an empty string for an absent key, which atoi and
        // atof then read as 0.
        std::map<std::string, std::string> p = probeVideo(mp4);
        VideoSourceProvider provider(mp4, nullptr);
        ASSERT_TRUE(provider.isValid()) << mp4;
        VideoSourceMetadata& m = provider.getMetadata();
        EXPECT_TRUE(m.hasVideo);
        EXPECT_TRUE(m.hasAudio);
        EXPECT_EQ(m.colorFormat, ColorFormatRGBA);
        EXPECT_EQ(provider.outputColorFormat(), ColorFormatRGBA);
        EXPECT_EQ(m.width, std::atoi(p["width"].c_str())) << c.size;
        EXPECT_EQ(m.height, std::atoi(p["height"].c_str())) << c.size;
        EXPECT_NEAR(m.getFrameRate(), rate(p["avg_frame_rate"]), 1e-6) << c.rate;
        EXPECT_NEAR(m.getDurationInSeconds(), std::atof(p["duration"].c_str()), 1e-6) << c.duration;
        EXPECT_EQ(m.getFrameCount(), std::atoll(p["nb_frames"].c_str())) << c.duration;
        EXPECT_NEAR(m.durationTime.seconds(), m.getDurationInSeconds(), 1e-9);
        EXPECT_GT(m.bitRate, 0);
        EXPECT_DOUBLE_EQ(m.rotation, 0);
        EXPECT_EQ(provider.getFilePath(), mp4);
    }
}

TEST_F(VideoSourceProviderTest, Rotation) {
    const std::string plain = dir.file("plain.mp4");
    const std::string mp4 = dir.file("rotated.mp4");
    // Width and height differ so that swapping them for the rotated track would show up as 48
    // instead of 64.
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -c:v libx264 "
                                 "-pix_fmt yuv420p '" +
                                 plain + "'"),
              0);
    // The rotation tag becomes the track's display matrix when the stream is copied.
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + mp4 + "'"), 0);
    std::map<std::string, std::string> p = probeVideo(mp4);
    // An absent key would read as 0 below, and an unrotated result would then pass: (0 + 0 + 720)
    // mod 360 is 0. With a real tag, 90 and -90 also sum to 720 and give 0.
    ASSERT_FALSE(p["rotation"].empty()) << "ffmpeg wrote no rotation";
    VideoSourceProvider provider(mp4, nullptr);
    // ffprobe reports the counter-clockwise display rotation; frames turn the other way to stand
    // upright (in [0, 360)).
    EXPECT_NEAR(std::fmod(provider.getMetadata().rotation + std::atof(p["rotation"].c_str()) + 720.0, 360.0), 0.0,
                1e-3);
    EXPECT_FALSE(provider.getMetadata().mirrored);
    EXPECT_EQ(provider.getMetadata().width, 64);  // size as decoded, before rotation
}

TEST_F(VideoSourceProviderTest, AudioOnlyMissingAndBrokenFiles) {
    const std::string m4a = dir.file("sound.m4a");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -c:a aac '" + m4a + "'"), 0);
    VideoSourceProvider audio(m4a, nullptr);
    // An audio track alone does not make the provider valid, yet its metadata is still filled in.
    EXPECT_FALSE(audio.isValid());
    EXPECT_TRUE(audio.getMetadata().hasAudio);
    EXPECT_EQ(audio.outputColorFormat(), ColorFormatUnknown);
    EXPECT_EQ(audio.getMetadata().width, 0);

    VideoSourceProvider missing(dir.file("missing.mp4"), nullptr);
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(missing.getMetadata().hasMedia());
    EXPECT_EQ(missing.getFilePath(), dir.file("missing.mp4"));

    // Unlike the missing file, this one exists, so it is the content that has to be rejected.
    kytest::writeText(dir.file("junk.mp4"), "this is not a video");
    VideoSourceProvider junk(dir.file("junk.mp4"), nullptr);
    EXPECT_FALSE(junk.isValid());
}

}  // namespace
