/*
 * Runs the built kyhost program through the shell on a clip made by ffmpeg, then checks its exit
 * status, its standard output and, through ffprobe, the recorded file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

}  // namespace

// play --record: the preview recorded into the output, its path said on standard output; a
// missing value is refused.
TEST(KyhostRecordTest, RecordsThePreview) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4"), output = dir.file("rec.mp4");
    // Two seconds at 25 fps give 50 frames, so the clip outlasts the 20 frames played below.
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p "
                                 "-c:v libx264 '" +
                                 clip + "'"),
              0);
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " play '" + clip + "' --frames 20 --snapshot-every 100 --record '" + output +
                                     "' '" + dir.file("out") + "' 2>/dev/null",
                                 &out),
              0);
    // The newline makes the path match only where it ends a line.
    EXPECT_NE(out.find(output + "\n"), std::string::npos) << out;
    const auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height,nb_read_frames");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    // A count of 19 to 21 passes; text that is no number becomes 0 and fails.
    EXPECT_NEAR(std::atoi(video.at("nb_read_frames").c_str()), 20, 1);
    // --record comes last, after the output folder, so no argument is left for it to take as its
    // value.
    EXPECT_NE(kytest::runCommand(kKyhost + " play '" + clip + "' --frames 2 --snapshot-every 1 '" + dir.file("o") +
                                 "' --record >/dev/null 2>&1"),
              0);
}
