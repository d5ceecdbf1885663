#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

}  // namespace

// A watermark over a range and looped music: the output is written, its path said on standard
// output, the progress on standard error in plain lines up to 100 %.
TEST(KyhostComposeTest, ComposesWithWatermarkMusicRangeAndRate) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=4 -c:v libx264 "
                                 "-pix_fmt yuv420p '" +
                                 clip + "'"),
              0);
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=1 '" + dir.file("t.m4a") + "'"),
        0);
    ASSERT_EQ(kytest::runCommand("convert -size 20x20 xc:'rgba(0,0,255,1)' '" + dir.file("wm.png") + "'"), 0);
    const std::string output = dir.file("out.mp4");
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " compose '" + clip + "' '" + output + "' --watermark '" +
                                     dir.file("wm.png") + "@10,10,1,1' --music '" + dir.file("t.m4a") +
                                     "' --loop --range 1,2 --fps 15 --meta hello 2>'" + dir.file("err.txt") + "'",
                                 &out),
              0)
        << kytest::readText(dir.file("err.txt"));
    EXPECT_EQ(out, output + "\n");
    const std::string err = kytest::readText(dir.file("err.txt"));
    EXPECT_NE(err.find("composed 100%\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    auto video = kytest::ffprobeValues(output, "v:0", "stream=avg_frame_rate,nb_read_frames:format=duration");
    EXPECT_EQ(video["avg_frame_rate"], "15/1");
    EXPECT_EQ(video["nb_read_frames"], "30");
    EXPECT_NEAR(std::atof(video["duration"].c_str()), 2.0, 0.05);
    EXPECT_EQ(kytest::ffprobeValues(output, "a:0", "stream=codec_name")["codec_name"], "aac");
    EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "format_tags=description")["TAG:description"], "hello");
    // Output frame 22 (1.47 s into the output) shows the watermark at (20, 20).
    const auto frame = kytest::ffmpegFrame(output, 22, "rgb24");
    ASSERT_GE(frame.size(), size_t(160 * 120 * 3));
    const size_t at = (20 * 160 + 20) * 3;
    EXPECT_LT(frame[at], 60);
    EXPECT_GT(frame[at + 2], 200);
}

TEST(KyhostComposeTest, ConvertsAGif) {
    KY_REQUIRE_TOOLS("ffprobe", "convert");
    kytest::TempDir dir;
    const std::string gif = dir.file("a.gif");
    ASSERT_EQ(
        kytest::runCommand("convert -size 32x24 -delay 10 xc:red -delay 20 xc:lime -delay 30 xc:blue '" + gif + "'"),
        0);
    const std::string output = dir.file("a.mp4");
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " gif2mp4 '" + gif + "' '" + output + "' 2>/dev/null", &out), 0);
    EXPECT_EQ(out, output + "\n");
    auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height:format=duration");
    EXPECT_EQ(video["width"], "32");
    EXPECT_EQ(video["height"], "24");
    EXPECT_NEAR(std::atof(video["duration"].c_str()), 0.6, 0.02);
}

TEST(KyhostComposeTest, RefusesWhatItCannotCompose) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand("convert -size 16x16 xc:red '" + dir.file("p.png") + "'"), 0);
    ASSERT_TRUE(kytest::writeText(dir.file("kept.mp4"), "kept"));
    const struct {
        const char* what;
        std::string args;
        int status;
    } cases[] = {
        {"a picture", "compose '" + dir.file("p.png") + "' '" + dir.file("x.mp4") + "'", 1},
        {"a picture as GIF", "gif2mp4 '" + dir.file("p.png") + "' '" + dir.file("x.mp4") + "'", 1},
        {"missing input", "compose '" + dir.file("none.mp4") + "' '" + dir.file("x.mp4") + "'", 1},
        {"missing output", "compose '" + dir.file("p.png") + "'", 2},
        {"bad watermark", "compose a.mp4 '" + dir.file("x.mp4") + "' --watermark p.png@1", 2},
        {"bad range", "compose a.mp4 '" + dir.file("x.mp4") + "' --range 1", 2},
        {"bad rate", "compose a.mp4 '" + dir.file("x.mp4") + "' --fps 2.5", 2},
        {"loop without music", "compose a.mp4 '" + dir.file("x.mp4") + "' --loop", 2},
        {"an existing output", "compose '" + dir.file("p.png") + "' '" + dir.file("kept.mp4") + "'", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kytest::runCommand(kKyhost + " " + c.args + " >/dev/null 2>&1"), c.status) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.mp4")));
    EXPECT_EQ(kytest::readText(dir.file("kept.mp4")), "kept");
}
