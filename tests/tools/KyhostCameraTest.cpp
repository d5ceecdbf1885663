// kyhost play --camera: a camera template previewed over a looped video file as the camera shows
// the template's own layer over the camera picture; a folder that is no camera template, a camera
// that does not open and a missing camera are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "source/MediaFixtures.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

// An orange 120 × 120 badge centred at (100, 100) over the camera, which fills 480 × 640.
const char* kCameraTemplate = R"({"version": "2.4.0", "type": 256, "fps": 25, "main": "main", "description": "badge",
  "camera": {"camera_Key": "cam", "filling": 0, "loop_type": 1},
  "assets": [{"key": "badge", "type": 4, "name": "#FFFF8000", "size": [120, 120]}],
  "comps": [{"name": "main", "size": [480, 640], "fps": 25, "duration": 50, "bg": "#FF000000", "layers": [
    {"type": 1, "source": "cam", "range": [0, 0, 50], "transform": {"a": [0, 0], "p": [0, 0]}},
    {"type": 1, "source": "badge", "range": [0, 0, 50], "transform": {"a": [60, 60], "p": [100, 100]}}]}]})";

}  // namespace

TEST(KyhostCameraTest, PreviewsACameraTemplateOverAVideoAsTheCamera) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("camera.mp4");
    // A solid blue camera picture.
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=blue:size=480x640:rate=25 -t 1 "
                                 "-pix_fmt yuv420p '" +
                                 clip + "'"),
              0);
    ASSERT_TRUE(kytest::writeText(dir.file("config.json"), kCameraTemplate));
    std::string out;
    ASSERT_EQ(kytest::runCommand(kKyhost + " play --camera '" + clip + "' '" + dir.path() +
                                     "' --frames 12 --snapshot-every 11 '" + dir.file("shots") + "' 2>/dev/null",
                                 &out),
              0);
    EXPECT_NE(out.find("played 12 camera frames of badge"), std::string::npos) << out;
    // The second snapshot is drawn after the camera template was put in.
    const std::vector<uint8_t> shot = kytest::magickRGBA(dir.file("shots/camera_00011.png"));
    ASSERT_EQ(shot.size(), size_t(480) * 640 * 4);
    const uint8_t* badge = &shot[(size_t(100) * 480 + 100) * 4];
    EXPECT_GT(badge[0], 200);
    EXPECT_NEAR(badge[1], 128, 30);
    EXPECT_LT(badge[2], 50);
    const uint8_t* feed = &shot[(size_t(500) * 480 + 300) * 4];
    EXPECT_LT(feed[0], 50);
    EXPECT_GT(feed[2], 200) << "the camera's blue";
}

TEST(KyhostCameraTest, RefusesWhatIsNoCameraTemplateOrNoCamera) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("config.json"), kCameraTemplate));
    EXPECT_NE(kytest::runCommand(kKyhost + " play --camera pattern '" + dir.file("nowhere") + "' >/dev/null 2>&1"), 0);
    EXPECT_NE(kytest::runCommand(kKyhost + " play --camera '" + dir.file("missing.mp4") + "' '" + dir.path() +
                                 "' >/dev/null 2>&1"),
              0);
    EXPECT_EQ(kytest::runCommand(kKyhost + " play --camera >/dev/null 2>&1"), 2);
}

// The first frame of a recording over a camera already shows the camera's picture (the test
// pattern's bars), not the black drawn before the camera's first picture arrives.
TEST(KyhostCameraTest, TheFirstRecordedFrameShowsTheCamerasFirstPicture) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("config.json"), kCameraTemplate));
    const std::string out = dir.file("rec.mp4"), first = dir.file("first.png");
    std::string printed;
    ASSERT_EQ(kytest::runCommand(kKyhost + " play --camera pattern '" + dir.path() + "' --frames 10 --record '" + out +
                                     "' 2>/dev/null",
                                 &printed),
              0)
        << printed;
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + out + "' -frames:v 1 '" + first + "'"), 0);
    const std::vector<uint8_t> shot = kytest::magickRGBA(first);
    ASSERT_EQ(shot.size(), size_t(480) * 640 * 4);
    // The pattern's left bar is white: bright at the left edge, half-way down, away from the badge.
    const uint8_t* left = &shot[(size_t(400) * 480 + 4) * 4];
    EXPECT_GT(left[0] + left[1] + left[2], 600) << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
}

// The first picture shown and the first recorded are the stand-in's first frame (as ffmpeg decodes
// it), never the black drawn before the camera's first picture arrives: a small and a large camera.
TEST(KyhostCameraTest, TheFirstPictureShownAndRecordedIsTheStandInsFirstFrame) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{480, 640}, Case{1080, 1920}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        kytest::TempDir dir;
        const std::string clip = dir.file("camera.mp4"), rec = dir.file("rec.mp4");
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // Ten frames: more than the three played, so that the camera's file does not loop meanwhile.
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                                     ":rate=25 -t 0.4 -pix_fmt yuv420p -crf 10 '" + clip + "'"),
                  0);
        std::string config = kCameraTemplate;
        const std::string small = "\"size\": [480, 640]";
        config.replace(config.find(small), small.size(),
                       "\"size\": [" + std::to_string(c.width) + ", " + std::to_string(c.height) + "]");
        ASSERT_TRUE(kytest::writeText(dir.file("config.json"), config));
        std::string out;
        // One snapshot, of the first picture shown (every third of three frames).
        ASSERT_EQ(kytest::runCommand(kKyhost + " play --camera '" + clip + "' '" + dir.path() +
                                         "' --frames 3 --snapshot-every 3 '" + dir.file("shots") + "' --record '" +
                                         rec + "' 2>/dev/null",
                                     &out),
                  0)
            << out;
        std::vector<std::string> shots;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("shots"))) {
            shots.push_back(entry.path().string());
        }
        ASSERT_FALSE(shots.empty());
        std::sort(shots.begin(), shots.end());
        const std::vector<uint8_t> first = kytest::ffmpegFrame(clip, 0, "rgba");
        const size_t bytes = size_t(c.width) * c.height * 4;
        ASSERT_EQ(first.size(), bytes);
        // The lower half, away from the badge the camera template adds once it is put in.
        const size_t half = bytes / 2;
        const std::vector<uint8_t> expected(first.begin() + half, first.end());
        // The snapshot as ImageMagick reads it, the recording's first frame as ffmpeg decodes it.
        const std::pair<std::string, std::vector<uint8_t>> pictures[] = {
            {shots.front(), kytest::magickRGBA(shots.front())}, {rec, kytest::ffmpegFrame(rec, 0, "rgba")}};
        for (const auto& [picture, shown] : pictures) {
            ASSERT_EQ(shown.size(), bytes) << picture;
            EXPECT_GT(kytest::psnr(std::vector<uint8_t>(shown.begin() + half, shown.end()), expected), 30.0)
                << picture << " is not the stand-in's first frame";
        }
    }
}

// A camera file whose display matrix mirrors it (a front camera's recording) is shown as ffmpeg's
// autorotate shows it, for the four mirrors: the first snapshot's lower half, away from the badge.
TEST(KyhostCameraTest, AMirroredCameraFileIsShownAsFfmpegShowsIt) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("config.json"), kCameraTemplate));
    for (const kytest::MirroringMatrix& m : kytest::mirroringMatrices()) {
        SCOPED_TRACE(m.name);
        const std::string clip = dir.file(std::string(m.name) + ".mp4"), shots = dir.file(std::string(m.name));
        ASSERT_TRUE(kytest::makeMirroredClip(m, "25", clip, 480, 640));
        std::string out;
        ASSERT_EQ(kytest::runCommand(kKyhost + " play --camera '" + clip + "' '" + dir.path() +
                                         "' --frames 3 --snapshot-every 3 '" + shots + "' 2>/dev/null",
                                     &out),
                  0)
            << out;
        std::vector<std::string> taken;
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            if (entry.path().extension() == ".png") taken.push_back(entry.path().string());
        }
        ASSERT_FALSE(taken.empty());
        std::sort(taken.begin(), taken.end());
        const std::vector<uint8_t> expected = kytest::ffmpegFrame(clip, 0, "rgba");
        const std::vector<uint8_t> shown = kytest::magickRGBA(taken.front());
        const size_t bytes = size_t(480) * 640 * 4;
        ASSERT_EQ(expected.size(), bytes);
        ASSERT_EQ(shown.size(), bytes);
        EXPECT_GE(kytest::psnr(std::vector<uint8_t>(shown.begin() + bytes / 2, shown.end()),
                               std::vector<uint8_t>(expected.begin() + bytes / 2, expected.end())),
                  30.0);
    }
}
