// kyhost edit: one frame of the sample edit project as PNG, checked against FFmpeg's picture of its
// video; bad command lines and projects fail with a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSample = std::string(KY_SOURCE_DIR) + "/examples/edit";

int edit(const kytest::TempDir& dir, const std::string& args, std::string* err = nullptr) {
    const int status = kytest::runCommand(kKyhost + " edit " + args + " >/dev/null 2>'" + dir.file("err.txt") + "'");
    if (err != nullptr) {
        const std::vector<uint8_t> bytes = kytest::readBytes(dir.file("err.txt"));
        err->assign(bytes.begin(), bytes.end());
    }
    return status;
}

}  // namespace

TEST(KyhostEditTest, SampleFrameShowsTheVideoUprightUnderTheLogo) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert", "identify");
    kytest::TempDir dir;
    const std::string frame = dir.file("frame45.png");
    ASSERT_EQ(edit(dir, "'" + kSample + "/project.json' 45 '" + frame + "'"), 0);
    std::string size;
    kytest::runCommand("identify -format '%wx%h' '" + frame + "'", &size);
    EXPECT_EQ(size, "1280x720");
    const std::string reference = dir.file("reference.png");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + kSample + "/media/clip.mp4' -vf 'select=eq(n\\,45)," +
                                 "scale=1280:720:flags=bilinear' -frames:v 1 '" + reference + "'"),
              0);
    // The logo covers the lower right; the rest is the video alone.
    const std::string window = "-crop 800x480+0+0 +repage";
    const std::vector<uint8_t> shown = kytest::magickRGBA(frame, window);
    const std::vector<uint8_t> expected = kytest::magickRGBA(reference, window);
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_GE(kytest::psnr(shown, expected), 30.0);
    EXPECT_LT(kytest::psnr(kytest::magickRGBA(frame, "-flip " + window), expected), 20.0);
}

TEST(KyhostEditTest, BadFramesAndProjectsFailWithAReason) {
    kytest::TempDir dir;
    std::string err;
    EXPECT_EQ(edit(dir, "'" + kSample + "/project.json' x1 '" + dir.file("a.png") + "'", &err), 2);
    EXPECT_NE(err.find("not a frame number"), std::string::npos) << err;
    EXPECT_EQ(edit(dir, "'" + kSample + "/project.json' 120 '" + dir.file("a.png") + "'", &err), 1);
    EXPECT_NE(err.find("past the end"), std::string::npos) << err;
    ASSERT_TRUE(kytest::writeText(dir.file("bad.json"), "{\"options\":{}}"));
    EXPECT_EQ(edit(dir, "'" + dir.file("bad.json") + "' 0 '" + dir.file("a.png") + "'", &err), 1);
    EXPECT_NE(err.find("options"), std::string::npos) << err;
    EXPECT_EQ(edit(dir, "'" + dir.file("missing.json") + "' 0 '" + dir.file("a.png") + "'", &err), 1);
}

TEST(KyhostEditTest, SampleProjectExportsToMp4) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string output = dir.file("sample.mp4");
    ASSERT_EQ(edit(dir, "'" + kSample + "/project.json' '" + output + "'"), 0);
    const auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height,nb_read_frames");
    EXPECT_EQ(video.at("width"), "1280");
    EXPECT_EQ(video.at("height"), "720");
    EXPECT_EQ(video.at("nb_read_frames"), "120");
    EXPECT_NEAR(std::stod(kytest::ffprobeValues(output, "a:0", "stream=duration").at("duration")), 4.0, 0.05);
    // The exported frame is the one the PNG verb draws.
    const std::string frame = dir.file("frame45.png");
    ASSERT_EQ(edit(dir, "'" + kSample + "/project.json' 45 '" + frame + "'"), 0);
    const std::vector<uint8_t> exported = kytest::ffmpegFrame(output, 45, "rgba");
    const std::vector<uint8_t> drawn = kytest::magickRGBA(frame);
    ASSERT_EQ(exported.size(), drawn.size());
    EXPECT_GE(kytest::psnr(exported, drawn), 32.0);
    // An existing file is kept without -y; a broken project fails with a reason and leaves nothing.
    std::string err;
    EXPECT_EQ(edit(dir, "'" + kSample + "/project.json' '" + output + "'", &err), 1);
    EXPECT_NE(err.find("exists"), std::string::npos) << err;
    ASSERT_TRUE(kytest::writeText(dir.file("bad.json"), "{oops"));
    EXPECT_EQ(edit(dir, "'" + dir.file("bad.json") + "' '" + dir.file("bad.mp4") + "'", &err), 1);
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mp4")));
}
