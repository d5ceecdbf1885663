// An output that is one of the files a verb reads (through another spelling of its path, a hard
// link or a symbolic link) is refused before any work, as ffmpeg refuses it: exit 1, one line
// naming the output and the input, the input as it was and nothing left beside it; -y does not
// change that.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FolderFiles.h"
#include "support/TestUtil.h"

namespace {

// Builds one temporary folder holding small clips, pictures, links and copies of the examples,
// then runs kyhost in it once for each command line of a table. The bytes of the input files and
// the folder's listing are taken after the last fixture is made and before the first run. Each run
// is then held against the expected message and that baseline. The runs share the folder, so a
// file one case damages stays damaged for the cases after it, and the first failing trace is the
// one to read.
const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSource = std::string(KY_SOURCE_DIR);

// Single quotes make the shell take a path with spaces as one word; a path that itself holds a
// single quote would end the quoting early.
std::string q(const std::string& path) { return "'" + path + "'"; }

// Added to each case's line when it is compared, so the table leaves it out; the leading space
// belongs to it.
const char* const kSame = " (an output never replaces what it reads)";

TEST(KyhostSameFileTest, AnOutputThatIsAnInputIsRefusedBeforeWork) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::makeTestsrcClipWithTone(dir.file("s.mp4"), "64x48", "10", "1", 440));
    ASSERT_TRUE(kytest::makeTestsrcClipWithTone(dir.file("music.mp4"), "64x48", "10", "1", 660));
    // A hard link is a second name for the same inode: resolving hard.mp4 never leads to the name
    // s.mp4, so comparing paths cannot find this match.
    ASSERT_EQ(link(dir.file("s.mp4").c_str(), dir.file("hard.mp4").c_str()), 0);
    // The relative target is resolved from the link's own folder, not from the working directory.
    std::filesystem::create_symlink("s.mp4", dir.file("soft.mp4"));
    // Copied, since the edit cases name files inside the project as outputs under -y.
    std::filesystem::copy(kSource + "/examples/edit", dir.file("edit"), std::filesystem::copy_options::recursive);
    std::filesystem::copy(kSource + "/examples/templates/framed", dir.file("framed"),
                          std::filesystem::copy_options::recursive);
    // The folder sub has to exist for sub/..//photo.png to resolve. p.png has the bytes of
    // photo.png but is a file of its own, so in the framed case only the template's picture can
    // match the output.
    ASSERT_EQ(kytest::runCommand("cd " + q(dir.path()) +
                                 " && ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 photo.png && mkdir "
                                 "sub shots && cp photo.png p.png && cp photo.png shots/frame_00000.png"),
              0);
    const std::vector<uint8_t> photo = kytest::readBytes(dir.file("photo.png"));
    const std::vector<uint8_t> shot = kytest::readBytes(dir.file("shots/frame_00000.png"));
    const std::vector<uint8_t> frame = kytest::readBytes(dir.file("framed/assets/frame.png"));
    const std::vector<uint8_t> clip = kytest::readBytes(dir.file("s.mp4"));
    const std::vector<uint8_t> music = kytest::readBytes(dir.file("music.mp4"));
    const std::vector<uint8_t> editClip = kytest::readBytes(dir.file("edit/media/clip.mp4"));
    const std::vector<uint8_t> logo = kytest::readBytes(dir.file("edit/media/logo.png"));
    // Taken once every fixture exists; a file added later would make each case's listing differ.
    const std::vector<std::string> before = kytest::filesIn(dir.path());
    // Left unquoted, unlike basic: the cases quote it themselves.
    const std::string dynamic = kSource + "/examples/templates/dynamic";
    const std::string basic = q(kSource + "/examples/templates/basic");

    const struct {
        std::string args;
        std::string line;  // the last line on standard error
    } cases[] = {
        {"compose -y s.mp4 s.mp4", "kyhost compose: s.mp4: the same file as the input s.mp4"},
        {"compose -y s.mp4 ./s.mp4", "kyhost compose: ./s.mp4: the same file as the input s.mp4"},
        {"compose -y ./s.mp4 " + q(dir.file("s.mp4")),
         "kyhost compose: " + dir.file("s.mp4") + ": the same file as the input ./s.mp4"},
        {"compose -y s.mp4 hard.mp4", "kyhost compose: hard.mp4: the same file as the input s.mp4"},
        {"compose -y s.mp4 soft.mp4", "kyhost compose: soft.mp4: the same file as the input s.mp4"},
        {"compose -y s.mp4 music.mp4 --music music.mp4",
         "kyhost compose: music.mp4: the same file as the input music.mp4"},
        {"reverse -y s.mp4 s.mp4", "kyhost reverse: s.mp4: the same file as the input s.mp4"},
        {"reverse -y s.mp4 hard.mp4", "kyhost reverse: hard.mp4: the same file as the input s.mp4"},
        {"export -y s.mp4 ./s.mp4", "kyhost export: ./s.mp4: the same file as the input s.mp4"},
        {"export -y " + q(dynamic) + " soft.mp4 s.mp4", "kyhost export: soft.mp4: the same file as the input s.mp4"},
        {"play -y s.mp4 --frames 1 --snapshot-every 1 shots --record s.mp4",
         "kyhost play: s.mp4: the same file as the input s.mp4"},
        {"play -y " + q(dynamic) + " s.mp4 --frames 1 --snapshot-every 1 shots --record hard.mp4",
         "kyhost play: hard.mp4: the same file as the input s.mp4"},
        {"edit -y edit/project.json edit/media/clip.mp4",
         "kyhost edit: edit/media/clip.mp4: the same file as the input " + dir.file("edit/media/clip.mp4")},
        {"edit -y edit/project.json 0 edit/media/logo.png",
         "kyhost edit: edit/media/logo.png: the same file as the input " + dir.file("edit/media/logo.png")},
        // A picture drawn over the user's photo, by any spelling of its path, or over the
        // template's own picture.
        {"render -y " + basic + " 10 photo.png photo.png",
         "kyhost render: photo.png: the same file as the input photo.png"},
        {"render -y " + basic + " 10 sub/..//photo.png photo.png",
         "kyhost render: sub/..//photo.png: the same file as the input photo.png"},
        {"render -y " + basic + " 10 /proc/self/fd/3 photo.png 3<photo.png",
         "kyhost render: /proc/self/fd/3: the same file as the input photo.png"},
        {"render -y framed 0 framed/assets/frame.png p.png",
         "kyhost render: framed/assets/frame.png: the same file as the input framed/assets/frame.png"},
        // A snapshot of a play over the user's file that the play shows.
        {"play -y " + basic + " shots/frame_00000.png --frames 1 --snapshot-every 1 shots",
         "kyhost play: shots/frame_00000.png: the same file as the input shots/frame_00000.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        // The arguments go to the shell as written, so relative paths start from the temporary
        // folder and 3<photo.png opens the photo as descriptor 3, which /proc/self/fd/3 then
        // names.
        const int status =
            kytest::runCommand("cd " + q(dir.path()) + " && " + q(kKyhost) + " " + c.args + " 2>err.txt", &out);
        std::string err = kytest::readText(dir.file("err.txt"));
        // err.txt lies in the folder under test, so it has to go before the listing is compared.
        std::filesystem::remove(dir.file("err.txt"));
        EXPECT_EQ(status, 1) << err;
        // The whole of standard error is compared, so an extra line before or after the message
        // fails the case.
        EXPECT_EQ(err, c.line + kSame + "\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(kytest::readBytes(dir.file("s.mp4")), clip);
        EXPECT_EQ(kytest::readBytes(dir.file("music.mp4")), music);
        EXPECT_EQ(kytest::readBytes(dir.file("edit/media/clip.mp4")), editClip);
        EXPECT_EQ(kytest::readBytes(dir.file("edit/media/logo.png")), logo);
        EXPECT_EQ(kytest::readBytes(dir.file("photo.png")), photo);
        EXPECT_EQ(kytest::readBytes(dir.file("shots/frame_00000.png")), shot);
        EXPECT_EQ(kytest::readBytes(dir.file("framed/assets/frame.png")), frame);
        // Checks the link itself: a file renamed over soft.mp4 would replace the link and leave
        // the bytes of s.mp4 unchanged.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("soft.mp4")));
        // Nothing beside the output: no part file, no snapshot folder.
        EXPECT_EQ(kytest::filesIn(dir.path()), before);
    }
}

}  // namespace
