// kyhost edit: one frame of the sample edit project as PNG, checked against FFmpeg's picture of its
// video; bad command lines and projects fail with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "source/MediaFixtures.h"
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

// Projects from outside: what cannot be drawn as the file says exits 1 with one line naming the
// file (or the composite) and the reason, for the frame and the export alike.
TEST(KyhostEditTest, UntrustedProjectsFailWithOneLine) {
    kytest::TempDir dir;
    const std::string media = kSample + "/media/";
    std::string sample;
    {
        const std::vector<uint8_t> bytes = kytest::readBytes(kSample + "/project.json");
        sample.assign(bytes.begin(), bytes.end());
    }
    // The sample with its clip's path replaced.
    auto withClip = [&](const std::string& path) {
        std::string text = sample;
        const size_t at = text.find("media/clip.mp4");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, std::string("media/clip.mp4").size(), path);
        return text;
    };
    ASSERT_TRUE(kytest::writeText(dir.file("notes.mp4"), "no video here"));
    ASSERT_TRUE(kytest::makeLyingSampleTableMp4(dir.file("lying.mp4")));
    ASSERT_TRUE(kytest::writePngHeader(dir.file("huge.png"), 20000, 20000));
    ASSERT_EQ(kytest::runCommand("mkdir -p '" + dir.file("folder.mp4") + "'"), 0);
    const std::string cycle =
        R"({"options":{"width":64,"height":64,"fps":30},"composite":[{"name":"a","width":64,"height":64,)"
        R"("dur_f":30,"fps":30.0,"tracks":[{"type":0,"base":{"id":"t","t_sta":0,"t_off":0,"t_dur":1},)"
        R"("media":{"pack":"a"}}],"groups":[{"id":"g","tracks":["t"]}]}],"base":{"dur_f":30,"fps":30.0,)"
        R"("tracks":[{"type":0,"base":{"id":"r","t_sta":0,"t_off":0,"t_dur":1},"media":{"pack":"a"}}],)"
        R"("groups":[{"id":"g0","tracks":["r"]}]},"resources":[{"type":2,"link_id":"a","comp":"a"}]})";
    struct Case {
        const char* name;
        std::string text;  // written to <name>.json; empty: the name is the path itself
        std::string named;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", withClip(dir.file("gone.mp4")), dir.file("gone.mp4"), "no such file"},
        {"folder", withClip(dir.file("folder.mp4")), dir.file("folder.mp4"), "a folder"},
        {"notmedia", withClip(dir.file("notes.mp4")), dir.file("notes.mp4"), "not a picture, GIF or video"},
        {"lying", withClip(dir.file("lying.mp4")), dir.file("lying.mp4"), "its sample table claims 1000000000 samples"},
        {"huge", withClip(dir.file("huge.png")), dir.file("huge.png"), "a picture of 20000x20000 is larger"},
        {"cycle", cycle, "\"a\"", "would contain itself"},
        {"deep", "{\"options\":" + std::string(200000, '[') + std::string(200000, ']') + "}", "", "nested deeper"},
        {"long", R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":1000000000000,"fps":30.0}})", "",
         "too long"},
        // A track no listed resource backs, and one of no kind, used to be left out with exit 0.
        {"unlisted",
         R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[{"type":0,)"
         R"("base":{"id":"r","t_sta":0,"t_off":0,"t_dur":1},"media":{"pack":"m"}}],)"
         R"("groups":[{"id":"g0","tracks":["r"]}]}})",
         "track 1 (\"r\")", "the member \"pack\" names the resource \"m\""},
        // A media track that names no resource was left out with exit 0 as well.
        {"nopack",
         R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[{"type":0,)"
         R"("base":{"id":"r","t_sta":0,"t_off":0,"t_dur":1},"media":{"speed":1}}],)"
         R"("groups":[{"id":"g0","tracks":["r"]}]}})",
         "track 1 (\"r\")", "the member \"pack\" of \"media\" is missing"},
        {"nullpack",
         R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[{"type":0,)"
         R"("base":{"id":"r","t_sta":0,"t_off":0,"t_dur":1},"media":{"pack":null}}],)"
         R"("groups":[{"id":"g0","tracks":["r"]}]}})",
         "track 1 (\"r\")", "the member \"pack\" of \"media\" is null"},
        {"nomedia",
         R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[{"type":0,)"
         R"("base":{"id":"r","t_sta":0,"t_off":0,"t_dur":1}}],"groups":[{"id":"g0","tracks":["r"]}]}})",
         "track 1 (\"r\")", "the member \"media\" is missing"},
        {"kind",
         R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[{"type":9,)"
         R"("base":{"id":"k","t_sta":0,"t_off":0,"t_dur":1}}],"groups":[{"id":"g0","tracks":["k"]}]}})",
         "track 1 (\"k\")", "the member \"type\" is 9"},
    };
    for (const Case& c : cases) {
        const std::string project = dir.file(std::string(c.name) + ".json");
        ASSERT_TRUE(kytest::writeText(project, c.text));
        for (const std::string& out : {dir.file("out.png"), dir.file("out.mp4")}) {
            const std::string frame = out.find(".png") != std::string::npos ? " 0 " : " ";
            std::string err;
            EXPECT_EQ(edit(dir, "'" + project + "'" + frame + "'" + out + "'", &err), 1) << c.name << " " << out;
            size_t lines = 0;
            for (size_t at = err.find("kyhost edit:"); at != std::string::npos; at = err.find("kyhost edit:", at + 1)) {
                ++lines;
            }
            EXPECT_EQ(lines, 1u) << c.name << ": " << err;
            EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
            EXPECT_NE(err.find(c.named), std::string::npos) << c.name << ": " << err;
            EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
            // Only the real reason: a refused project is no edit of size 0x0.
            EXPECT_EQ(err.find("cannot be drawn"), std::string::npos) << c.name << ": " << err;
        }
    }
}

// A picture the loader refuses is an unusable resource like any other (it used to export black
// with exit 0): the frame and the export exit 1 with one line naming it and the reason; a picture
// 16,384 pixels wide is within the bound.
TEST(KyhostEditTest, PicturesPastTheLoadersBoundFailWithOneLine) {
    KY_REQUIRE_TOOLS("python3");
    kytest::TempDir dir;
    std::string sample;
    {
        const std::vector<uint8_t> bytes = kytest::readBytes(kSample + "/project.json");
        sample.assign(bytes.begin(), bytes.end());
    }
    struct Case {
        int width;
        int height;
        const char* reason;  // null: usable
    };
    const Case cases[] = {
        {16385, 16, "at most 16384 pixels a side"},
        {16384, 16384, "over the budget of 512 MiB"},
        {16384, 16, nullptr},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string picture = dir.file(size + ".png");
        ASSERT_TRUE(kytest::writeWhitePng(picture, c.width, c.height)) << size;
        std::string text = sample;
        const size_t at = text.find("media/clip.mp4");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string("media/clip.mp4").size(), picture);
        // The logo from the sample's folder.
        const size_t logo = text.find("media/logo.png");
        ASSERT_NE(logo, std::string::npos);
        text.replace(logo, 0, kSample + "/");
        const std::string project = dir.file(size + ".json");
        ASSERT_TRUE(kytest::writeText(project, text));
        for (const std::string& out : {dir.file("out.png"), dir.file("out.mp4")}) {
            const std::string frame = out.find(".png") != std::string::npos ? " 0 " : " ";
            // The usable picture is drawn once (the sample's whole export takes long).
            if (c.reason == nullptr && frame == " ") continue;
            std::string err;
            const int status = edit(dir, "'" + project + "'" + frame + "'" + out + "'", &err);
            if (c.reason == nullptr) {
                EXPECT_EQ(status, 0) << size << " " << out << ": " << err;
                EXPECT_TRUE(std::filesystem::exists(out)) << size;
                std::filesystem::remove(out);
                continue;
            }
            EXPECT_EQ(status, 1) << size << " " << out;
            EXPECT_EQ(err.find("kyhost edit:"), err.rfind("kyhost edit:")) << "one line: " << err;
            EXPECT_NE(err.find(picture + ": a picture of " + size + " is larger than the loader accepts"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            EXPECT_FALSE(std::filesystem::exists(out)) << size;
        }
    }
}

// The project is read as untrusted files are: a regular file of bounded size, else a clear error
// (a device used to be read until the memory ran out).
TEST(KyhostEditTest, ProjectFileIsARegularFileOfBoundedSize) {
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand("truncate -s 65M '" + dir.file("huge.json") + "'"), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/zero", "not a regular file"},
        {dir.path(), "not a regular file"},
        {dir.file("huge.json"), "larger than 64 MiB"},
        {dir.file("none.json"), "no such file"},
    };
    for (const Case& c : cases) {
        for (const std::string& rest : {std::string(" 0 '") + dir.file("o.png") + "'", "'" + dir.file("o.mp4") + "'"}) {
            std::string err;
            EXPECT_EQ(edit(dir, "'" + c.path + "' " + rest, &err), 1) << c.path;
            EXPECT_NE(err.find(c.reason), std::string::npos) << c.path << ": " << err;
            EXPECT_NE(err.find(c.path), std::string::npos) << c.path << ": " << err;
        }
    }
}

// A one-frame edit of the sample says nothing amiss: no parse failure of an empty session, and a
// video without sound is no error.
TEST(KyhostEditTest, GoodProjectsLogNoErrors) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::string err;
    ASSERT_EQ(edit(dir, "'" + kSample + "/project.json' 45 '" + dir.file("f.png") + "'", &err), 0) << err;
    EXPECT_EQ(err.find("parse json failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("[ERROR]"), std::string::npos) << err;
    // The sample's clip without its sound.
    ASSERT_EQ(kytest::runCommand("mkdir -p '" + dir.file("media") + "' && cp '" + kSample + "/media/logo.png' '" +
                                 dir.file("media") + "/' && ffmpeg -v error -y -i '" + kSample +
                                 "/media/clip.mp4' -an -c copy '" + dir.file("media/clip.mp4") + "'"),
              0);
    ASSERT_EQ(kytest::runCommand("cp '" + kSample + "/project.json' '" + dir.file("project.json") + "'"), 0);
    ASSERT_EQ(edit(dir, "'" + dir.file("project.json") + "' 45 '" + dir.file("g.png") + "'", &err), 0) << err;
    EXPECT_EQ(err.find("[ERROR]"), std::string::npos) << err;
}

namespace {

// A project of 160x120 at 30 fps, 3 s long, showing media.mp4 (beside it) through the root's track
// as the given composites and resources lay it; track is the root's track.
std::string smallProject(const std::string& composites, const std::string& track, const std::string& resources) {
    return R"({"options":{"width":160,"height":120,"fps":30,"audio":false},"composite":[)" + composites +
           R"(],"base":{"name":"ky_edit_manager_2021","width":160,"height":120,"dur_f":90,"fps":30.0,"tracks":[)" +
           track + R"(],"groups":[{"id":"g","tracks":["root"]}]},"resources":[)" +
           R"({"type":4,"link_id":"clip","w":160,"h":120,"path":"media.mp4"})" + resources + "]}";
}

// A test pattern with a frame counter, 160x120 at 30 fps: every frame differs from its neighbours.
std::string testPattern(const std::string& path, int seconds) {
    return "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=" + std::to_string(seconds) +
           " -c:v libx264 -pix_fmt yuv420p -g 30 '" + path + "'";
}

std::string mediaTrack(const std::string& id, const std::string& pack, const std::string& media = R"("speed":1)") {
    return R"({"type":0,"base":{"id":")" + id + R"(","t_sta":0,"t_off":0,"t_dur":3,"mat":[80,60,1,1,0,1]},)" +
           R"("media":{)" + media + R"(,"pack":")" + pack + "\"}}";
}

// Each exported frame is the frame the PNG verb draws alone at that index: closer to it than to
// its neighbours'.
void expectExportedFramesAsDrawnAlone(const kytest::TempDir& dir, const std::string& project,
                                      const std::vector<int>& frames) {
    const std::string output = dir.file("export.mp4");
    ASSERT_EQ(edit(dir, "-y '" + project + "' '" + output + "'"), 0);
    std::map<int, std::vector<uint8_t>> alone;
    for (int frame : frames) {
        const std::string png = dir.file("alone" + std::to_string(frame) + ".png");
        ASSERT_EQ(edit(dir, "-y '" + project + "' " + std::to_string(frame) + " '" + png + "'"), 0);
        alone[frame] = kytest::magickRGBA(png);
    }
    std::map<int, std::vector<uint8_t>> decoded = kytest::ffmpegFrames(output, frames, "rgba");
    for (int frame : frames) {
        const std::vector<uint8_t>& exported = decoded[frame];
        ASSERT_EQ(exported.size(), alone[frame].size()) << "frame " << frame;
        const double same = kytest::psnr(exported, alone[frame]);
        EXPECT_GE(same, 30.0) << "frame " << frame;
        for (int other : frames) {
            if (other != frame) {
                EXPECT_GT(same, kytest::psnr(exported, alone[other])) << frame << " vs " << other;
            }
        }
    }
}

}  // namespace

// A clip inside nested composites is exported as the PNG verb draws its frames: it plays, it does
// not hold the first frame.
TEST(KyhostEditTest, NestedCompositesExportAsTheirFramesDrawnAlone) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand(testPattern(dir.file("media.mp4"), 3)), 0);
    for (int depth : {2}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        std::string composites;
        std::string resources;
        std::string inner = "clip";
        for (int i = 0; i < depth; ++i) {
            const std::string name = "c" + std::to_string(i);
            composites += std::string(i > 0 ? "," : "") + R"({"name":")" + name +
                          R"(","width":160,"height":120,"dur_f":90,"fps":30.0,"tracks":[)" +
                          mediaTrack("t" + name, inner) + R"(],"groups":[{"id":"g","tracks":["t)" + name + "\"]}]}";
            resources += R"(,{"type":2,"link_id":")" + name + R"(","comp":")" + name + "\"}";
            inner = name;
        }
        const std::string project = dir.file("nested.json");
        ASSERT_TRUE(kytest::writeText(project, smallProject(composites, mediaTrack("root", inner), resources)));
        expectExportedFramesAsDrawnAlone(dir, project, {0, 1, 61});
    }
}

// A clip whose speed rises from 1 to 3 along a curve ends when its source does (6 s of source in
// about 3.46 s), whatever average speed the file states; its frames are exported as drawn alone.
TEST(KyhostEditTest, ASpeedCurveClipEndsWithItsSource) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand(testPattern(dir.file("media.mp4"), 6)), 0);
    std::string text =
        smallProject("", mediaTrack("root", "clip", R"("speed":1,"speed_r":1,"speed_c":{"points":[[0,1],[1,3]]})"), "");
    text.replace(text.find(R"("dur_f":90)"), 10, R"("dur_f":180)");
    text.replace(text.find(R"("t_dur":3)"), 9, R"("t_dur":6)");
    const std::string project = dir.file("curve.json");
    ASSERT_TRUE(kytest::writeText(project, text));
    expectExportedFramesAsDrawnAlone(dir, project, {1, 103});
    const std::string output = dir.file("export.mp4");
    // The last frame shown is the source's last; after it the background.
    EXPECT_GE(
        kytest::psnr(kytest::ffmpegFrame(output, 103, "rgba"), kytest::ffmpegFrame(dir.file("media.mp4"), 179, "rgba")),
        30.0);
    std::map<int, std::vector<uint8_t>> after = kytest::ffmpegFrames(output, {105, 150, 179}, "rgb24");
    for (int frame : {105, 150, 179}) {
        const std::vector<uint8_t>& rgb = after[frame];
        ASSERT_FALSE(rgb.empty());
        EXPECT_LT(*std::max_element(rgb.begin(), rgb.end()), 24) << "frame " << frame;
    }
}

// A clip cut short (a copy broken off half-way) holds its last good frame for the rest of the
// track: said once, naming the file, besides FFmpeg's own lines.
TEST(KyhostEditTest, AClipCutShortIsSaidOnce) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string whole = dir.file("whole.mp4");
    ASSERT_EQ(kytest::runCommand(testPattern(whole, 3) + " && ffmpeg -v error -y -i '" + whole +
                                 "' -c copy -movflags +faststart '" + dir.file("full.mp4") + "'"),
              0);
    const std::vector<uint8_t> bytes = kytest::readBytes(dir.file("full.mp4"));
    ASSERT_GT(bytes.size(), 1000u);
    ASSERT_TRUE(kytest::writeBytes(dir.file("media.mp4"), bytes.data(), bytes.size() / 2));
    const std::string project = dir.file("cut.json");
    ASSERT_TRUE(kytest::writeText(project, smallProject("", mediaTrack("root", "clip"), "")));
    std::string err;
    ASSERT_EQ(edit(dir, "-y '" + project + "' '" + dir.file("out.mp4") + "'", &err), 0) << err;
    const std::string said = dir.file("media.mp4") + " ends early";
    const size_t at = err.find(said);
    EXPECT_NE(at, std::string::npos) << err;
    if (at != std::string::npos) {
        EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
    }
    // The whole file says nothing of the kind.
    ASSERT_EQ(kytest::runCommand("cp '" + dir.file("full.mp4") + "' '" + dir.file("media.mp4") + "'"), 0);
    ASSERT_EQ(edit(dir, "-y '" + project + "' '" + dir.file("out.mp4") + "'", &err), 0) << err;
    EXPECT_EQ(err.find("ends early"), std::string::npos) << err;
}

// A clip's time 0 is its picture's start: a clip whose timestamps start 1.5 s late plays its first
// frame at once, and so does a clip whose picture starts 1 s after its sound (the sound before the
// picture is cut), then every frame at its time; frame by frame against ffmpeg's decode.
TEST(KyhostEditTest, AClipCountsFromItsPicturesStart) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string pattern = dir.file("pattern.mp4");
    const std::string sound = dir.file("sound.m4a");
    ASSERT_EQ(kytest::runCommand(testPattern(pattern, 3) + " && ffmpeg -v error -y -f lavfi -i sine=duration=3 '" +
                                 sound + "'"),
              0);
    const std::string media = dir.file("media.mp4");
    const std::string project = dir.file("late.json");
    ASSERT_TRUE(kytest::writeText(project, smallProject("", mediaTrack("root", "clip"), "")));
    const std::vector<int> frames{0, 1, 2, 29, 30, 31, 45, 60, 89};
    for (const kytest::StartOffsetClip& c : kytest::startOffsetClips(pattern, sound)) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y " + c.remux + " '" + media + "'"), 0);
        const std::string output = dir.file("export.mp4");
        std::string err;
        ASSERT_EQ(edit(dir, "-y '" + project + "' '" + output + "'", &err), 0) << err;
        EXPECT_EQ(kytest::nearestSourceFrames(output, frames, media, 90), frames);
    }
}

// A clip whose display matrix mirrors the picture is drawn on its track as ffmpeg's autorotate
// shows it, for the four mirrors.
TEST(KyhostEditTest, AMirroredClipIsShownAsFfmpegShowsIt) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string project = dir.file("mirrored.json");
    ASSERT_TRUE(kytest::writeText(project, smallProject("", mediaTrack("root", "clip"), "")));
    for (const kytest::MirroringMatrix& m : kytest::mirroringMatrices()) {
        SCOPED_TRACE(m.name);
        const std::string media = dir.file("media.mp4");
        ASSERT_TRUE(kytest::makeMirroredClip(m, "30", media));
        const std::string png = dir.file(std::string(m.name) + ".png");
        std::string err;
        ASSERT_EQ(edit(dir, "-y '" + project + "' 0 '" + png + "'", &err), 0) << err;
        const std::vector<uint8_t> shown = kytest::magickRGBA(png);
        const std::vector<uint8_t> expected = kytest::ffmpegFrame(media, 0, "rgba");
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_GE(kytest::psnr(shown, expected), 30.0);
    }
}

// A project size with an odd side is refused before anything is drawn, saying why; no file is
// left behind.
TEST(KyhostEditTest, AnOddSizeIsRefusedBeforeTheExport) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand(testPattern(dir.file("media.mp4"), 1)), 0);
    for (const char* size : {"159x119", "159x120", "160x119"}) {
        SCOPED_TRACE(size);
        const std::string width = std::string(size).substr(0, 3);
        const std::string height = std::string(size).substr(4);
        std::string text = smallProject("", mediaTrack("root", "clip"), "");
        text.replace(text.find(R"("width":160,"height":120)"), 24, R"("width":)" + width + R"(,"height":)" + height);
        const std::string project = dir.file("odd.json");
        ASSERT_TRUE(kytest::writeText(project, text));
        const std::string output = dir.file("odd.mp4");
        std::string err;
        EXPECT_EQ(edit(dir, "-y '" + project + "' '" + output + "'", &err), 1) << err;
        EXPECT_NE(err.find(std::string("the size ") + size + " has an odd side, and H.264 4:2:0 needs even sides"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("render error"), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// Python and many JSON writers give integers as 30.0: read as 30 wherever an integer is read. A
// fractional rate is drawn at the nearest whole rate, said so; a fractional size is refused, named.
TEST(KyhostEditTest, IntegersWrittenWithAFractionAreRead) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand(testPattern(dir.file("media.mp4"), 1)), 0);
    const std::string plain = smallProject("", mediaTrack("root", "clip"), "");
    auto withOptions = [&plain](const std::string& options) {
        std::string text = plain;
        const std::string was = R"("options":{"width":160,"height":120,"fps":30,"audio":false})";
        text.replace(text.find(was), was.size(), R"("options":{)" + options + R"(,"audio":false})");
        // Every integer of the root composite as Python writes it too.
        const std::string root = R"("width":160,"height":120,"dur_f":90)";
        const size_t at = text.find(root, text.find(R"("base")"));
        text.replace(at, root.size(), R"("width":160.0,"height":120.0,"dur_f":90.0)");
        text.replace(text.find(R"({"type":0,)"), 10, R"({"type":0.0,)");
        return text;
    };
    struct Case {
        const char* name;
        std::string options;
        int status;
        const char* rate;  // the export's, as ffprobe gives it
        const char* said;  // on standard error
    };
    const std::vector<Case> cases{
        {"whole numbers with a fraction", R"("width":160.0,"height":120.0,"fps":30.0)", 0, "30/1", nullptr},
        {"a fractional rate", R"("width":160,"height":120,"fps":29.97)", 0, "30/1",
         "\"fps\": 29.97 is not a whole number of frames a second: it is drawn and exported at 30"},
        {"a fractional width", R"("width":160.5,"height":120,"fps":30)", 1, nullptr,
         "the member \"width\" is 160.5, not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string project = dir.file("python.json");
        ASSERT_TRUE(kytest::writeText(project, withOptions(c.options)));
        const std::string output = dir.file("python.mp4");
        std::filesystem::remove(output);
        std::string err;
        ASSERT_EQ(edit(dir, "-y '" + project + "' '" + output + "'", &err), c.status) << err;
        if (c.said != nullptr) {
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        }
        if (c.status != 0) continue;
        EXPECT_EQ(err.find("cannot open"), std::string::npos) << err;
        auto video = kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames,width,height,r_frame_rate");
        EXPECT_EQ(video["nb_read_frames"], "90");
        EXPECT_EQ(video["width"], "160");
        EXPECT_EQ(video["height"], "120");
        EXPECT_EQ(video["r_frame_rate"], c.rate);
    }
}

// Every member refused is named first, and every member defaulted or rounded is said by name: a
// project without a rate of its own used to fail with three lines blaming a track, a group and the
// length; a rate of 1e20 said only that there were no frames; a rate of 29.97 or "30" and float
// members of the wrong kind were passed over in silence.
TEST(KyhostEditTest, EveryMemberRefusedOrDefaultedIsNamed) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand(testPattern(dir.file("media.mp4"), 3)), 0);
    const std::string plain = smallProject("", mediaTrack("root", "clip"), "");
    auto with = [&plain](const std::string& was, const std::string& now) {
        std::string text = plain;
        const size_t at = text.find(was);
        EXPECT_NE(at, std::string::npos) << was;
        if (at != std::string::npos) text.replace(at, was.size(), now);
        return text;
    };
    const std::string options = R"("options":{"width":160,"height":120,"fps":30,"audio":false})";
    const std::string rootRate = R"("dur_f":90,"fps":30.0,"tracks")";
    struct Case {
        const char* name;
        std::string text;
        int status;
        const char* said;  // on standard error; for a refusal, in its one line
    };
    const std::vector<Case> cases{
        {"options without a rate", with(options, R"("options":{"width":160,"height":120,"audio":false})"), 1,
         "the member \"fps\" of \"options\" is missing: the project has no frame rate"},
        {"options with a rate of another kind", with(options, R"("options":{"width":160,"height":120,"fps":"30"})"), 1,
         "the member \"fps\" of \"options\" is \"30\": the project has no frame rate"},
        {"options without a width", with(options, R"("options":{"height":120,"fps":30})"), 1,
         "the member \"width\" of \"options\" is missing: the project has no size"},
        {"no options", with(options + ",", ""), 1, "the member \"options\" is missing: the project has no size"},
        {"a root rate of 1e20", with(rootRate, R"("dur_f":90,"fps":1e20,"tracks")"), 0,
         "the member \"fps\" is 100000000000000000000.0, out of range where a rate of 1 to 1000 frames a second is "
         "needed"},
        {"a root rate of 29.97", with(rootRate, R"("dur_f":90,"fps":29.97,"tracks")"), 0,
         "\"fps\": 29.97 is not a whole number of frames a second: it is drawn and exported at 30"},
        {"a root rate as a string", with(rootRate, R"("dur_f":90,"fps":"30","tracks")"), 0,
         "the member \"fps\" is \"30\", not a number where a number is needed: its value is not taken"},
        {"a length as a string", with(R"("t_dur":3)", R"("t_dur":"3")"), 0,
         "the member \"t_dur\" is \"3\", not a number where a number is needed"},
        {"a length in an array", with(R"("t_dur":3)", R"("t_dur":[3])"), 0,
         "the member \"t_dur\" is an array, not a number where a number is needed"},
        {"a length of null", with(R"("t_dur":3)", R"("t_dur":null)"), 0,
         "the member \"t_dur\" is null, not a number where a number is needed"},
        {"a flag as a number", with(R"("speed":1)", R"("speed":1,"play_b":1)"), 0,
         "the member \"play_b\" is 1, not true or false where true or false is needed"},
        {"a placement of strings", with(R"("mat":[80,60,1,1,0,1])", R"("mat":"80,60")"), 0,
         "the member \"mat\" is \"80,60\", not six numbers where an array of six numbers is needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string project = dir.file("named.json");
        ASSERT_TRUE(kytest::writeText(project, c.text));
        const std::string output = dir.file("named.mp4");
        std::filesystem::remove(output);
        std::string err;
        ASSERT_EQ(edit(dir, "-y '" + project + "' '" + output + "'", &err), c.status) << err;
        if (c.status != 0) {
            // One line, the member first; nothing blamed on what the missing member broke.
            const size_t line = err.find("kyhost edit: ");
            ASSERT_NE(line, std::string::npos) << err;
            EXPECT_EQ(err.find("kyhost edit: ", line + 1), std::string::npos) << err;
            EXPECT_EQ(err.find("the project cannot be read: the member ", line), line + 13) << err;
            EXPECT_NE(err.find(c.said, line), std::string::npos) << err;
            EXPECT_EQ(err.find("cannot open the media"), std::string::npos) << err;
            EXPECT_EQ(err.find("no frames to export"), std::string::npos) << err;
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        auto video = kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames,r_frame_rate");
        EXPECT_EQ(video["nb_read_frames"], "90");
        EXPECT_EQ(video["r_frame_rate"], "30/1");
    }
}
