#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

TEST(KyhostPlayTest, PreviewsAVideoIntoPicturesAndSound) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p "
                                 "-c:v libx264 '" +
                                 clip + "'"),
              0);
    std::string out;
    ASSERT_EQ(kytest::runCommand(
                  kKyhost + " play '" + clip + "' --frames 10 --snapshot-every 5 '" + dir.file("out") + "' 2>/dev/null",
                  &out),
              0);
    EXPECT_NE(out.find("played 10 frames (10 reported), 2 snapshots"), std::string::npos) << out;

    // The snapshot of frame 5, read back through ImageMagick, against ffmpeg's picture of it.
    const std::vector<uint8_t> reference = kytest::ffmpegFrame(clip, 5, "rgb24");
    const std::vector<uint8_t> rgba = kytest::magickRGBA(dir.file("out/frame_00005.png"));
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    EXPECT_GE(kytest::psnr(rgb, reference, 3), 35.0);
    EXPECT_TRUE(kytest::readBytes(dir.file("out/frame_00000.png")).size() > 0);

    // The sound sink wrote a WAV file that ffprobe reads.
    std::string probed;
    ASSERT_EQ(kytest::runCommand("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" +
                                     dir.file("out/sound.wav") + "'",
                                 &probed),
              0);
    EXPECT_NE(probed.find("44100,2"), std::string::npos) << probed;
}

TEST(KyhostPlayTest, RefusesMissingCountsAndNonTemplates) {
    kytest::TempDir dir;
    EXPECT_NE(kytest::runCommand(kKyhost + " play '" + dir.path() + "' '" + dir.file("o") + "' >/dev/null 2>&1"), 0);
    EXPECT_NE(kytest::runCommand(kKyhost + " play '" + dir.path() + "' --frames 0 --snapshot-every 1 '" +
                                 dir.file("o") + "' >/dev/null 2>&1"),
              0);
    EXPECT_NE(kytest::runCommand(kKyhost + " play '" + dir.file("nothing.mp4") + "' --frames 3 --snapshot-every 1 '" +
                                 dir.file("o") + "' >/dev/null 2>&1"),
              0);
}

}  // namespace
