// Every file a kyhost verb reads is checked before any work, and a file that cannot be used is a
// refused request: exit 1, one line naming the file as given and the reason, nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/FolderFiles.h"
#include "support/OtherUser.h"
#include "support/TemplateFixture.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSource = std::string(KY_SOURCE_DIR);

std::string q(const std::string& path) { return "'" + path + "'"; }

struct Outcome {
    int status = -1;
    std::string out;
    std::string lastLine;  // of standard error
};

// Runs kyhost in dir (so that paths may be given relative to it), prefixed by as (another user).
// `as`: what runs kyhost, the build's own by default.
Outcome kyhostIn(const kytest::TempDir& dir, const std::string& as, const std::string& args) {
    Outcome run;
    const std::string kyhost = as.empty() ? q(kKyhost) : as;
    run.status = kytest::runCommand(
        "cd " + q(dir.path()) + " && " + kyhost + " " + args + " 2>" + q(dir.file("err.txt")), &run.out);
    std::string err = kytest::readText(dir.file("err.txt"));
    while (!err.empty() && err.back() == '\n') err.pop_back();
    run.lastLine = err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
    return run;
}

using kytest::filesIn;

// Files of another user's (mode 600) given to each verb, and a template whose own picture is
// such a file: "<path as given>: permission denied", never that the file is no video, picture
// or sound; the template's asset named by its key as config.json writes it. Run as root, kyhost runs as nobody (root reads any file); otherwise the files are
// made unreadable to their owner.
TEST(KyhostInputCheckTest, FilesThisUserMayNotReadAreSaidToBeDenied) {
    const bool root = geteuid() == 0;
    if (root) KY_REQUIRE_TOOLS("setpriv");
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(kytest::makeTestsrcClipWithTone(dir.file("clip.mp4"), "64x48", "10", "1", 440));
    ASSERT_TRUE(kytest::makeTestsrcClipWithTone(dir.file("locked.mp4"), "64x48", "10", "1", 440));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i sine=d=1 " + q(dir.file("music.wav"))), 0);
    ASSERT_TRUE(kytest::makeGif("-size 16x16 -delay 10 xc:red xc:blue", dir.file("anim.gif")));
    ASSERT_EQ(kytest::runCommand("convert -size 16x16 xc:red " + q(dir.file("mark.png"))), 0);
    std::filesystem::copy_file(kSource + "/examples/edit/project.json", dir.file("project.json"));
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir.file("font.ttf"));
    std::filesystem::copy(kSource + "/examples/templates/basic", dir.file("tpl"),
                          std::filesystem::copy_options::recursive);
    ASSERT_EQ(kytest::runCommand("chmod -R a+rX " + q(dir.path())), 0);
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    const std::vector<std::string> locked = {
        "locked.mp4", "music.wav", "anim.gif", "mark.png", "project.json", "font.ttf", "tpl/assets/photo.jpg"};
    for (const std::string& name : locked) ASSERT_EQ(chmod(dir.file(name).c_str(), root ? 0600 : 0), 0) << name;
    std::string as;
    if (root) {
        const std::optional<kytest::OtherUser> other = kytest::otherUser(kKyhost);
        if (!other) GTEST_SKIP() << kytest::otherUserUnavailable(kKyhost);
        as = other->prefix + q(other->program);
    }

    const struct {
        std::string args;
        std::string line;  // the last line on standard error
    } cases[] = {
        {"compose locked.mp4 out/a.mp4", "kyhost compose: locked.mp4: permission denied"},
        {"compose clip.mp4 out/b.mp4 --watermark mark.png@0,0", "kyhost compose: mark.png: permission denied"},
        {"compose clip.mp4 out/c.mp4 --music music.wav", "kyhost compose: music.wav: permission denied"},
        {"gif2mp4 anim.gif out/d.mp4", "kyhost gif2mp4: anim.gif: permission denied"},
        {"reverse locked.mp4 out/e.mp4", "kyhost reverse: locked.mp4: permission denied"},
        {"edit project.json out/f.mp4", "kyhost edit: project.json: permission denied"},
        {"edit project.json 0 out/g.png", "kyhost edit: project.json: permission denied"},
        {"text hi out/h.png --font font.ttf", "kyhost text: --font font.ttf: permission denied"},
        {"export tpl out/i.mp4",
         "kyhost export: tpl/assets/photo.jpg: permission denied (asset \"photo\" of config.json)"},
        {"render tpl 0 out/j.png",
         "kyhost render: tpl/assets/photo.jpg: permission denied (asset \"photo\" of config.json)"},
        {"play tpl --frames 1 --snapshot-every 1 out/k",
         "kyhost play: tpl/assets/photo.jpg: permission denied (asset \"photo\" of config.json)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = kyhostIn(dir, as, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lastLine, c.line);
        EXPECT_EQ(run.out, "");
    }
    const std::vector<std::string> written = filesIn(out);
    EXPECT_TRUE(written.empty()) << written.front();
}

// A file in a picture or video slot that is neither (music with its album art among them), and a
// template's own picture that is there but cannot be decoded (a slot's placeholder left to show,
// a plain layer's asset): export, render and play refuse it as they refuse a plain MP3, naming
// it. A placeholder the user's photo replaces is not read.
TEST(KyhostInputCheckTest, FilesThatAreNeitherPictureNorVideoAreRefused) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::makeMp3WithCover(dir.file("cover.mp3")));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i sine=d=1 " + q(dir.file("plain.mp3"))), 0);
    ASSERT_EQ(kytest::runCommand("convert -size 54x96 xc:red " + q(dir.file("photo.png"))), 0);
    std::filesystem::copy(kSource + "/examples/templates/basic", dir.file("tpl"),
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(kytest::writeText(dir.file("tpl/assets/photo.jpg"), "not a picture at all, though named one"));
    ASSERT_TRUE(kytest::writeSolidUnderPictureTemplate(dir.file("layered")));
    // The PNG cut short inside its header.
    ASSERT_EQ(kytest::runCommand("truncate -s 20 " + q(dir.file("layered/assets/asset.png"))), 0);
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const std::string basic = q(kSource + "/examples/templates/basic");
    const std::string neither = ": neither a picture nor a video that can be read";
    // Named as pictures, they are refused as pictures, with the loader's reason.
    const std::string placeholder =
        "tpl/assets/photo.jpg: a picture that cannot be read (JPEG: not a JPEG that can be read: no start-of-image "
        "marker) (asset \"photo\" of config.json)";
    const std::string asset =
        "layered/assets/asset.png: a picture that cannot be read (PNG: the file ends early) (asset \"picture\" of "
        "config.json)";
    const struct {
        std::string args;
        std::string line;  // the last line on standard error; empty: the verb succeeds
    } cases[] = {
        {"export " + basic + " out/a.mp4 plain.mp3", "kyhost export: plain.mp3" + neither},
        {"export " + basic + " out/b.mp4 cover.mp3", "kyhost export: cover.mp3" + neither},
        {"render " + basic + " 0 out/c.png cover.mp3", "kyhost render: cover.mp3" + neither},
        {"play " + basic + " cover.mp3 --frames 1 --snapshot-every 1 out/d", "kyhost play: cover.mp3" + neither},
        {"export tpl out/e.mp4", "kyhost export: " + placeholder},
        {"render tpl 0 out/f.png", "kyhost render: " + placeholder},
        {"play tpl --frames 1 --snapshot-every 1 out/g", "kyhost play: " + placeholder},
        {"render layered 0 out/h.png", "kyhost render: " + asset},
        {"export layered out/i.mp4", "kyhost export: " + asset},
        {"render tpl 0 out/j.png photo.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = kyhostIn(dir, "", c.args);
        if (c.line.empty()) {
            EXPECT_EQ(run.status, 0) << run.lastLine;
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lastLine, c.line);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(filesIn(out), std::vector<std::string>{"j.png"});
}

// An MP4 whose sample sizes claim 1 MiB each in a file of a few tens of kilobytes (the first
// video track's sample size table rewritten), with where its first sample starts and the file's
// size.
struct DamagedClip {
    uint64_t firstSample = 0, bytes = 0;
};
bool makeOversizedSamplesMp4(const std::string& path, DamagedClip& clip) {
    if (!kytest::makeTestsrcClip(path, "320x240", "25", "8")) return false;
    std::vector<uint8_t> bytes = kytest::readBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const auto word = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
               static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    const size_t stsz = text.find("stsz"), stco = text.find("stco");
    if (stsz == std::string::npos || stco == std::string::npos || word(stsz + 8) != 0) return false;
    const uint32_t count = word(stsz + 12);
    for (uint32_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) bytes[stsz + 16 + 4 * i + b] = b == 1 ? 0x10 : 0;  // 0x00100000
    }
    clip.firstSample = word(stco + 12);
    clip.bytes = bytes.size();
    return kytest::writeBytes(path, bytes.data(), bytes.size());
}

// One rule for damaged media, the same in every verb: a file whose sample sizes claim more than it
// holds is refused before any work, exit 1, a last line naming it as given and saying what it
// claims; nothing is written. (The decoder would otherwise be fed its neighbours' bytes, and draw
// most frames damaged.)
TEST(KyhostInputCheckTest, DamagedMediaIsRefusedByEveryVerbBeforeWork) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    DamagedClip damage;
    ASSERT_TRUE(makeOversizedSamplesMp4(dir.file("bad.mp4"), damage));
    std::filesystem::copy(kSource + "/examples/edit", dir.file("edit"), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(dir.file("bad.mp4"), dir.file("edit/media/clip.mp4"),
                               std::filesystem::copy_options::overwrite_existing);
    const std::string out = dir.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    const std::string problem =
        ": its sample table claims 1048576 bytes at byte " + std::to_string(damage.firstSample) +
        " for a stream's first sample, past the end of its " + std::to_string(damage.bytes) + " bytes";
    const std::string dynamic = q(kSource + "/examples/templates/dynamic");
    const std::string editClip = dir.file("edit/media/clip.mp4");
    const struct {
        std::string args;
        std::string line;  // the last line on standard error
    } cases[] = {
        {"export " + dynamic + " out/a.mp4 bad.mp4", "kyhost export: bad.mp4" + problem},
        {"export bad.mp4 out/b.mp4", "kyhost export: bad.mp4" + problem},
        {"render " + dynamic + " 0 out/c.png bad.mp4", "kyhost render: bad.mp4" + problem},
        {"play bad.mp4 --frames 1 --snapshot-every 1 out/d", "kyhost play: bad.mp4" + problem},
        {"play " + dynamic + " bad.mp4 --frames 1 --snapshot-every 1 out/e", "kyhost play: bad.mp4" + problem},
        {"compose bad.mp4 out/f.mp4", "kyhost compose: bad.mp4" + problem},
        {"reverse bad.mp4 out/g.mp4", "kyhost reverse: bad.mp4" + problem},
        {"edit edit/project.json out/h.mp4", "kyhost edit: " + editClip + problem},
        {"edit edit/project.json 0 out/i.png", "kyhost edit: " + editClip + problem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = kyhostIn(dir, "", c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lastLine, c.line);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> written = filesIn(out);
        EXPECT_TRUE(written.empty()) << written.front();
    }
}

}  // namespace
