#include "source/GifSourceProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Frames that ffprobe decodes from a file.
int ffprobeFrameCount(const std::string& path) {
    std::string out;
    kytest::runCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of csv=p=0 '" +
            path + "'",
        &out);
    return std::atoi(out.c_str());
}

class GifSourceProviderTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("convert", "ffprobe"); }
    kytest::TempDir dir;
};

TEST_F(GifSourceProviderTest, FrameCountMatchesFfprobe) {
    const std::string gif = dir.file("testsrc.gif");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1.2 '" + gif + "'"),
              0);
    GifSourceProvider provider(gif, true);
    ASSERT_TRUE(provider.isValid());
    VideoSourceMetadata& m = provider.getMetadata();
    const int frames = ffprobeFrameCount(gif);
    ASSERT_GT(frames, 1);
    EXPECT_EQ(m.frameCount, frames);
    EXPECT_EQ(m.getFrameCount(), frames);
    EXPECT_EQ(m.width, 64);
    EXPECT_EQ(m.height, 48);
    EXPECT_EQ(m.colorFormat, ColorFormatRGBA);
    EXPECT_TRUE(m.hasVideo);
    EXPECT_FALSE(m.hasAudio);
    EXPECT_NEAR(m.getDurationInSeconds(), frames * 0.1, 1e-9);
    EXPECT_NEAR(m.getFrameRate(), 10.0, 1e-9);
    EXPECT_EQ(provider.getFilePath(), gif);
}

TEST_F(GifSourceProviderTest, DelaysLoopsAndTimeMap) {
    // Delays of 0, 50 and 0 hundredths: frames start at 0, 100 and 600 ms; a pass lasts 700 ms.
    const std::string gif = dir.file("delays.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 8x8 -delay 0 xc:red -delay 50 xc:green -delay 0 xc:blue -loop 0 '" +
                                 gif + "'"),
              0);
    GifSourceProvider provider(gif, true);
    const std::map<uint64_t, int32_t> expected{{0, 0}, {100, 1}, {600, 2}};
    EXPECT_EQ(provider.getTimeMap(), expected);
    EXPECT_EQ(provider.getLoops(), 1u);
    EXPECT_EQ(provider.getTotalMs(), 700);
    EXPECT_EQ(provider.getMetadata().frameCount, 3);
    EXPECT_DOUBLE_EQ(provider.getMetadata().duration, 0.7);

    // Loop count 2: three passes, three times the frames, three times as long. The count is
    // written into the NETSCAPE2.0 block directly (ImageMagick stores its -loop value minus one).
    const std::string looped = dir.file("looped.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 8x8 -delay 50 xc:red xc:green -loop 5 '" + looped + "'"), 0);
    std::vector<uint8_t> bytes = kytest::readBytes(looped);
    const std::string text(bytes.begin(), bytes.end());
    const size_t block = text.find("NETSCAPE2.0");
    ASSERT_NE(block, std::string::npos);
    ASSERT_EQ(bytes[block + 11], 3);
    ASSERT_EQ(bytes[block + 12], 1);
    bytes[block + 13] = 2;
    bytes[block + 14] = 0;
    ASSERT_TRUE(kytest::writeBytes(looped, bytes.data(), bytes.size()));
    GifSourceProvider three(looped, true);
    EXPECT_EQ(three.getLoops(), 3u);
    EXPECT_EQ(three.getMetadata().frameCount, 6);
    EXPECT_DOUBLE_EQ(three.getMetadata().duration, 3.0);
    EXPECT_EQ(three.getTotalMs(), 3000);
    // The position spreads over all passes: 1.5 s of 3 s shows what 0.5 s of one pass shows, the
    // second frame's start.
    three.readFrame(nullptr, TimeUnit(1.4, 30.0));
    EXPECT_EQ(three.getCurrentFrame(), 0);
    three.readFrame(nullptr, TimeUnit(1.5, 30.0));
    EXPECT_EQ(three.getCurrentFrame(), 1);
}

// Read at a project's frame times, a GIF shows the frame whose span holds each time, as ffmpeg's
// fps filter picks them: a 10 fps GIF at 30 fps gives 0, 0, 0, 1, 1, 1, 2, ...
TEST_F(GifSourceProviderTest, FramesAtOutputTimesAreThoseFfmpegsFpsFilterPicks) {
    // Twelve frames of 10 cs, each a grey of its own level (index * 20).
    std::string pictures = "-size 8x8 -delay 10";
    for (int i = 0; i < 12; ++i) pictures += " xc:'gray(" + std::to_string(i * 20) + ")'";
    const std::string gif = dir.file("grey.gif");
    ASSERT_TRUE(kytest::makeGif(pictures, gif));
    std::string raw;
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -i '" + gif + "' -vf fps=30 -pix_fmt gray -f rawvideo -", &raw), 0);
    const size_t frameBytes = 64;
    ASSERT_EQ(raw.size() % frameBytes, 0u);
    std::vector<int> expected;
    for (size_t at = 0; at < raw.size(); at += frameBytes) {
        expected.push_back(static_cast<int>(std::lround(static_cast<uint8_t>(raw[at]) / 20.0)));
    }
    ASSERT_GE(expected.size(), 36u);
    GifSourceProvider provider(gif, true);
    ASSERT_TRUE(provider.isValid());
    std::vector<int> shown;
    for (size_t n = 0; n < expected.size(); ++n) {
        provider.readFrame(nullptr, TimeUnit(static_cast<int64_t>(n), 30.0));
        shown.push_back(provider.getCurrentFrame());
    }
    EXPECT_EQ(shown, expected);
}

TEST_F(GifSourceProviderTest, NoLoopBlockIsOnePass) {
    // A GIF without a NETSCAPE2.0 block plays once, like one whose count is 0.
    const std::string gif = dir.file("once.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 8x8 -delay 20 xc:red xc:green '" + gif + "'"), 0);
    // Cut the application extension: 21 FF 0B "NETSCAPE2.0" 03 01 lo hi 00.
    std::vector<uint8_t> bytes = kytest::readBytes(gif);
    const size_t name = std::string(bytes.begin(), bytes.end()).find("NETSCAPE2.0");
    ASSERT_NE(name, std::string::npos);
    ASSERT_GE(name, 3u);
    bytes.erase(bytes.begin() + static_cast<long>(name) - 3, bytes.begin() + static_cast<long>(name) + 16);
    ASSERT_TRUE(kytest::writeBytes(gif, bytes.data(), bytes.size()));
    ASSERT_EQ(kytest::runCommand("ffprobe -v error '" + gif + "'"), 0);
    GifSourceProvider provider(gif, true);
    EXPECT_EQ(provider.getLoops(), 1u);
    EXPECT_EQ(provider.getMetadata().frameCount, 2);
    EXPECT_DOUBLE_EQ(provider.getMetadata().duration, 0.4);
}

TEST_F(GifSourceProviderTest, SingleFrameHeaderOnlyAndBrokenFiles) {
    const std::string still = dir.file("still.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 5x7 xc:red '" + still + "'"), 0);
    GifSourceProvider single(still, true);
    EXPECT_EQ(single.getMetadata().frameCount, 1);
    EXPECT_DOUBLE_EQ(single.getMetadata().duration, 0.1);
    EXPECT_EQ(single.getTimeMap(), (std::map<uint64_t, int32_t>{{0, 0}}));

    GifSourceProvider header(still, false);
    EXPECT_TRUE(header.isValid());
    EXPECT_EQ(header.getMetadata().width, 5);
    EXPECT_EQ(header.getMetadata().height, 7);
    EXPECT_EQ(header.getMetadata().frameCount, 0);
    EXPECT_EQ(header.getMetadata().duration, 0);

    GifSourceProvider missing(dir.file("missing.gif"), true);
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(missing.getMetadata().width, 0);
    EXPECT_TRUE(missing.getFilePath().empty());

    // A truncated file: the header opens, the frames do not.
    std::vector<uint8_t> bytes = kytest::readBytes(still);
    bytes.resize(bytes.size() / 2);
    kytest::writeBytes(dir.file("cut.gif"), bytes.data(), bytes.size());
    GifSourceProvider cut(dir.file("cut.gif"), true);
    EXPECT_FALSE(cut.isValid());

    kytest::writeText(dir.file("text.gif"), "GIF89a but not really");
    GifSourceProvider text(dir.file("text.gif"), true);
    EXPECT_FALSE(text.isValid());
}

TEST(VideoSourceMetadataTest, DerivedQuantities) {
    // Each quantity left at 0 comes from the other two.
    struct Case {
        int64_t frameCount;
        double frameRate, duration;
        int64_t expectedCount;
        double expectedRate, expectedDuration;
    } cases[] = {
        {0, 30, 2.0, 60, 30, 2.0}, {0, 30, 2.0001, 61, 30, 2.0001}, {50, 25, 0, 50, 25, 2.0}, {50, 0, 2, 50, 25, 2}};
    for (const Case& c : cases) {
        VideoSourceMetadata m;
        m.frameCount = c.frameCount;
        m.frameRate = c.frameRate;
        m.duration = c.duration;
        EXPECT_EQ(m.getFrameCount(), c.expectedCount);
        EXPECT_DOUBLE_EQ(m.getFrameRate(), c.expectedRate);
        EXPECT_DOUBLE_EQ(m.getDurationInSeconds(), c.expectedDuration);
    }
    VideoSourceMetadata empty;
    EXPECT_FALSE(empty.hasMedia());
    EXPECT_TRUE(std::isnan(empty.getDurationInSeconds()));
    EXPECT_FLOAT_EQ(empty.pixelAspectRatio, 1.0f);
}

}  // namespace
