#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

}  // namespace

// The video played backwards: the output's path on standard output, the progress in plain lines
// up to 100 % on standard error, the first output frame the last input frame.
TEST(KyhostReverseTest, ReversesAVideo) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264 "
                                 "-pix_fmt yuv420p '" +
                                 clip + "'"),
              0);
    std::string out;
    ASSERT_EQ(
        kytest::runCommand(kKyhost + " reverse '" + clip + "' '" + output + "' 2>'" + dir.file("err.txt") + "'", &out),
        0)
        << kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(out, output + "\n");
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_NE(err.find("reversed 100%\n"), std::string::npos) << err;
    EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames")["nb_read_frames"], "25");
    // The first output frame is nearer the last input frame than the one before it.
    const auto first = kytest::ffmpegFrame(output, 0, "rgb24");
    const auto distance = [&](int index) {
        const auto frame = kytest::ffmpegFrame(clip, index, "rgb24");
        EXPECT_EQ(frame.size(), first.size());
        double sum = 0;
        for (size_t i = 0; i < first.size() && i < frame.size(); ++i) sum += std::abs(int(first[i]) - int(frame[i]));
        return sum / static_cast<double>(first.size());
    };
    const double last = distance(24);
    EXPECT_LT(last, 8.0);
    EXPECT_LT(last, distance(23));
    // Something that is not a video: a failure, no output.
    ASSERT_TRUE(kytest::writeText(dir.file("text.mp4"), "text"));
    EXPECT_EQ(kytest::runCommand(kKyhost + " reverse '" + dir.file("text.mp4") + "' '" + dir.file("bad.mp4") +
                                 "' 2>/dev/null"),
              1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mp4")));
}

// A sound file has no picture: exit 1 with one line that says so, and no output.
TEST(KyhostReverseTest, SoundFileSaysItHasNoVideoStream) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.m4a"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + input + "'"), 0);
    EXPECT_EQ(kytest::runCommand(kKyhost + " reverse '" + input + "' '" + output + "' 2>'" + dir.file("err.txt") + "'"),
              1);
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_NE(err.find("no video stream in " + input + " "), std::string::npos) << err;
    EXPECT_EQ(err.find("Output URL not set"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(output));
}
