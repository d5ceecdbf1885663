// A JPEG whose EXIF block claims 65535 entries and holds none, through every door a picture comes
// in by: a watermark, a template's user photo, an edit project's picture, a played file. It once
// killed the process (FreeImage's EXIF reader read past the block); ImageMagick and ffmpeg read it
// as a 64 x 64 red picture, and so must kyhost: the picture shows where it is placed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kBasic = std::string(KY_SOURCE_DIR) + "/examples/templates/basic";

std::string q(const std::string& path) { return "'" + path + "'"; }

// Pixels of an RGBA picture (4 bytes each) or RGB picture (3) that are the picture's red.
int redPixels(const std::vector<uint8_t>& pixels, size_t channels) {
    int red = 0;
    for (size_t i = 0; i + channels <= pixels.size(); i += channels) {
        if (pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] < 60) ++red;
    }
    return red;
}

TEST(KyhostHostilePictureTest, HostileExifJpegIsReadThroughEveryDoor) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string bad = dir.file("bad.jpg");
    ASSERT_TRUE(kytest::writeHostileExifJpeg(bad));
    // What the outside readers see: the 64 x 64 red picture.
    const std::vector<uint8_t> magick = kytest::magickRGBA(bad);
    ASSERT_EQ(magick.size(), size_t(64 * 64 * 4));
    ASSERT_EQ(redPixels(magick, 4), 64 * 64);
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "160x120", "30", "1"));
    ASSERT_TRUE(kytest::writeText(dir.file("project.json"), kytest::onePictureProject(bad)));

    struct Door {
        std::string name;
        std::string args;
        // Checks the result.
        std::function<void()> check;
    };
    // The picture shows: at least `least` of its red pixels in the PNG.
    const auto shows = [&](const std::string& path, int least) {
        return [path, least] { EXPECT_GE(redPixels(kytest::magickRGBA(path), 4), least); };
    };
    const std::vector<Door> doors = {
        // The watermark at (0, 0) of a 160 x 120 clip covers 64 x 64 pixels of every frame.
        {"watermark", "compose -y " + q(clip) + " " + q(dir.file("marked.mp4")) + " --watermark " + q(bad) + "@0,0",
         [&] { EXPECT_GE(redPixels(kytest::ffmpegFrame(dir.file("marked.mp4"), 10, "rgb24"), 3), 60 * 60); }},
        // The sample template's photo slot, filled with the picture.
        {"user photo", "render -y " + q(kBasic) + " 40 " + q(dir.file("render.png")) + " " + q(bad),
         shows(dir.file("render.png"), 1000)},
        // The project's one picture fills its 64 x 64 frame.
        {"edit project", "edit -y " + q(dir.file("project.json")) + " 5 " + q(dir.file("edit.png")),
         shows(dir.file("edit.png"), 60 * 60)},
        // Played as the template's user photo, and as the input itself (played at its size).
        {"play template",
         "play " + q(kBasic) + " " + q(bad) + " --frames 41 --snapshot-every 40 " + q(dir.file("playt")),
         shows(dir.file("playt/frame_00040.png"), 1000)},
        {"play input", "play " + q(bad) + " --frames 1 --snapshot-every 1 " + q(dir.file("play")),
         [&] { EXPECT_EQ(kytest::magickRGBA(dir.file("play/frame_00000.png")).size(), size_t(64 * 64 * 4)); }},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        const int status = kytest::runCommand(kKyhost + " " + door.args + " >/dev/null 2>" + q(dir.file("err.txt")));
        ASSERT_EQ(status, 0) << kytest::readText(dir.file("err.txt"));
        door.check();
    }
}

}  // namespace
