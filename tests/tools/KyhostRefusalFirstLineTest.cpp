// A refusal's first line names the file and the true reason, whatever the verb and the file: no
// engine warning before it, no failure of a later step said instead of it; and FFmpeg's own lines
// about a file that is read well are the log's, never kyhost's errors after a command that
// succeeded. The files are made here: ffmpeg clips and pictures, ImageMagick pictures, an
// opj_compress codestream of five components.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kBasic = std::string(KY_SOURCE_DIR) + "/examples/templates/basic";

std::string q(const std::string& path) { return "'" + path + "'"; }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct HostRun {
    int status = -1;
    std::string err;
};

HostRun kyhost(const kytest::TempDir& dir, const std::string& args) {
    HostRun run;
    run.status = kytest::runCommand(kKyhost + " " + args + " >/dev/null 2>" + q(dir.file("err.txt")));
    run.err = kytest::readText(dir.file("err.txt"));
    return run;
}

// The media tools (reverse, compose, gif2mp4) of an input that is none of what they take: an empty
// file, an MP4 cut before its index (its moov written last), a HEIC, a PNG and an MP4 as gif2mp4's.
TEST(KyhostRefusalFirstLineTest, MediaToolsNameAnInputTheyDoNotTake) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string empty = dir.file("empty.mp4");
    ASSERT_TRUE(kytest::writeText(empty, ""));
    const std::string whole = dir.file("whole.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(whole, "160x120", "30", "1"));
    const std::vector<uint8_t> bytes = kytest::readBytes(whole);
    ASSERT_GT(bytes.size(), 2000u);
    // ffmpeg writes the index (moov) after the samples: half the file holds none of it.
    const std::string cut = dir.file("cut.mp4");
    ASSERT_TRUE(kytest::writeBytes(cut, bytes.data(), bytes.size() / 2));
    const std::string heic = dir.file("photo.heic");
    ASSERT_EQ(kytest::runCommand("convert -size 64x48 xc:red " + q(heic)), 0);
    const std::string png = dir.file("photo.png");
    ASSERT_EQ(kytest::runCommand("convert -size 64x48 xc:red " + q(png)), 0);
    const std::string out = dir.file("out.mp4");
    const struct {
        std::string verb;
        std::string input;
        std::string reason;  // after "<input>: "
    } cases[] = {
        {"reverse", empty, "an empty file"},
        {"reverse", cut, "no video that can be read"},
        {"reverse", heic, "a picture of a kind that is not read"},
        {"reverse", png, "a PNG picture, not a video"},
        {"compose", empty, "an empty file"},
        {"compose", cut, "neither a video nor a GIF that can be read"},
        {"compose", png, "a PNG picture, neither a video nor a GIF"},
        {"gif2mp4", empty, "an empty file"},
        {"gif2mp4", cut, "not a GIF"},
        {"gif2mp4", whole, "not a GIF"},
    };
    for (const auto& c : cases) {
        const std::string args = c.verb + " -y " + q(c.input) + " " + q(out);
        SCOPED_TRACE(args);
        const HostRun run = kyhost(dir, args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(firstLine(run.err).rfind("kyhost " + c.verb + ": " + c.input + ": " + c.reason, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("Output URL not set"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("file type error"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// An APNG and a JPEG 2000 codestream that the picture loader reads well: FFmpeg's probe names
// them as kinds its whitelist refuses ("apng", "j2k_pipe"), which is no error of the edit.
TEST(KyhostRefusalFirstLineTest, FfmpegsLinesOfAPictureReadWellStayInTheLog) {
    KY_REQUIRE_TOOLS("ffmpeg", "opj_compress");
    kytest::TempDir dir;
    const std::string apng = dir.file("moving.png");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc=s=64x48:r=10 -frames:v 3 -plays 0 -f apng " + q(apng)),
        0);
    const std::string ppm = dir.file("still.ppm");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames:v 1 " + q(ppm)), 0);
    const std::string j2k = dir.file("still.j2k");
    ASSERT_EQ(kytest::runCommand("opj_compress -i " + q(ppm) + " -o " + q(j2k) + " >/dev/null"), 0);
    for (const std::string& picture : {apng, j2k}) {
        SCOPED_TRACE(picture);
        ASSERT_TRUE(kytest::writeText(dir.file("project.json"), kytest::onePictureProject(picture)));
        std::filesystem::remove(dir.file("frame.png"));
        const HostRun run = kyhost(dir, "edit -y " + q(dir.file("project.json")) + " 5 " + q(dir.file("frame.png")));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("frame.png")));
        EXPECT_EQ(run.err.find("kyhost: error"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("whitelist"), std::string::npos) << run.err;
    }
}

// A JPEG 2000 of five components (opj_compress from raw samples, three resolutions for its size) is a picture the loader refuses
// for its components, said as such, not as a file nothing can read.
TEST(KyhostRefusalFirstLineTest, APictureTheLoaderRefusesIsRefusedForItsReason) {
    KY_REQUIRE_TOOLS("opj_compress");
    kytest::TempDir dir;
    const std::string raw = dir.file("five.raw");
    std::vector<uint8_t> samples(64 * 64 * 5);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(kytest::writeBytes(raw, samples.data(), samples.size()));
    const std::string five = dir.file("five.j2k");
    ASSERT_EQ(kytest::runCommand("opj_compress -i " + q(raw) + " -o " + q(five) + " -F 64,64,5,8,u -n 3 >/dev/null"),
              0);
    const HostRun run = kyhost(dir, "render -y " + q(kBasic) + " 10 " + q(dir.file("out.png")) + " " + q(five));
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string line = firstLine(run.err);
    EXPECT_EQ(line.rfind("kyhost render: " + five + ": a picture that cannot be read (", 0), 0u) << run.err;
    EXPECT_NE(line.find("5 components"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
}

// A template's own picture in the slot no file fills, whose header reads and whose pixels are cut:
// the export's first line is the failure naming it, not the note that the template's own picture
// stays in its slot.
TEST(KyhostRefusalFirstLineTest, ATemplatesUndecodableAssetIsTheFirstLine) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string folder = dir.file("basic");
    const std::string photo = kytest::templateWithCutPhoto(kBasic, folder);
    ASSERT_FALSE(photo.empty());
    const HostRun run = kyhost(dir, "export -y " + q(folder) + " " + q(dir.file("out.mp4")));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(firstLine(run.err).find(photo + ": cannot be drawn (PNG: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("this template takes"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
}

}  // namespace
