#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSamples = std::string(KY_SOURCE_DIR) + "/examples/templates/";

}  // namespace

// Not on a terminal: standard output holds only the delivered path, progress comes as plain
// lines on standard error, the last one at the full frame count.
TEST(KyhostExportTest, ExportsTheSampleWithPlainProgressLines) {
    KY_REQUIRE_TOOLS("ffprobe");
    kytest::TempDir dir;
    const std::string output = dir.file("basic.mp4");
    std::string out;
    ASSERT_EQ(kytest::runCommand(
                  kKyhost + " export '" + kSamples + "basic' '" + output + "' 2>'" + dir.file("err.txt") + "'", &out),
              0);
    EXPECT_EQ(out, output + "\n");
    const auto errBytes = kytest::readBytes(dir.file("err.txt"));
    const std::string err(errBytes.begin(), errBytes.end());
    // The time left is said only once a few frames are measured.
    EXPECT_NE(err.find("exported 1/100 frames, estimating time left\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" s left\n"), std::string::npos) << err;
    EXPECT_NE(err.find("exported 100/100 frames"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << "no bar drawing when not on a terminal";
    std::string frames;
    kytest::runCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
            output + "'",
        &frames);
    EXPECT_EQ(frames, "100\n");
}

// A video file is exported as a video template: every frame of the file, at its own size.
TEST(KyhostExportTest, ExportsAVideoFileAsAVideoTemplate) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                                 "-c:v libx264 -pix_fmt yuv420p '" +
                                 clip + "'"),
              0);
    const std::string output = dir.file("video.mp4");
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " export '" + clip + "' '" + output + "' 2>/dev/null", &out), 0);
    EXPECT_EQ(out, output + "\n");
    auto video = kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames,width,height");
    EXPECT_EQ(video["nb_read_frames"], "25");
    EXPECT_EQ(video["width"], "160");
    EXPECT_EQ(video["height"], "120");
}

TEST(KyhostExportTest, RefusesWhatItCannotExport) {
    kytest::TempDir dir;
    struct Case {
        const char* what;
        std::string args;
        int status;
    } cases[] = {
        {"missing output", "export '" + kSamples + "basic'", 2},
        {"not a template", "export '" + dir.path() + "' '" + dir.file("x.mp4") + "'", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kytest::runCommand(kKyhost + " " + c.args + " >/dev/null 2>&1"), c.status) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.mp4")));
}
