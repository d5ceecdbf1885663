#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "source/MediaFixtures.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSamples = std::string(KY_SOURCE_DIR) + "/examples/templates/";

// A 160x120 template of 5 frames at 25 fps whose one media slot fills it (a grey placeholder).
bool writeOneSlotTemplate(const std::string& folder) {
    std::filesystem::create_directories(folder + "/assets");
    return kytest::writeText(folder + "/config.json", R"({"version":"2.4.0","type":1,"fps":25,"main":"main",
        "assets":[{"key":"clip","type":1,"name":"clip.jpg","size":[160,120],"ui":{"type":1},"ui_key":"clip"}],
        "comps":[{"name":"main","size":[160,120],"fps":25,"duration":5,"layers":[
          {"type":1,"source":"clip","ui_key":"clip","range":[0,0,5],"transform":{"a":[80,60],"p":[80,60]}}]}]})") &&
           kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=gray:size=160x120 -frames:v 1 '" + folder +
                              "/assets/clip.jpg'") == 0;
}

// Black media for the example templates' slots, under their white titles: a 720x1280 photo and a
// 360x640 clip of 1 s.
bool makeBlackMedia(const std::string& photo, const std::string& clip) {
    return kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=black:size=720x1280 -frames:v 1 '" + photo +
                              "' && ffmpeg -v error -y -f lavfi -i color=black:size=360x640:rate=25:duration=1 "
                              "-c:v libx264 -pix_fmt yuv420p '" +
                              clip + "'") == 0;
}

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

// A video in a template's slot counts from its picture's start: a clip whose timestamps start 1.5 s
// late plays its first frame at once, and so does one whose picture starts 1 s after its sound
// (the sound before the picture is cut), then every frame at its time (as ffmpeg plays them),
// frame by frame against ffmpeg's decode.
TEST(KyhostExportTest, AVideoInASlotCountsFromItsPicturesStart) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    // A 160x120 template of 3 s at 30 fps: one media slot filling it.
    const std::string folder = dir.file("slot");
    std::filesystem::create_directories(folder + "/assets");
    ASSERT_TRUE(kytest::writeText(folder + "/config.json", R"({"version":"2.4.0","type":1,"fps":30,"main":"main",
        "assets":[{"key":"clip","type":1,"name":"clip.jpg","size":[160,120],"ui":{"type":1},"ui_key":"clip"}],
        "comps":[{"name":"main","size":[160,120],"fps":30,"duration":90,"layers":[
          {"type":1,"source":"clip","ui_key":"clip","range":[0,0,90],"transform":{"a":[80,60],"p":[80,60]}}]}]})"));
    const std::string pattern = dir.file("pattern.mp4");
    const std::string sound = dir.file("sound.m4a");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=3 -c:v libx264 "
                                 "-pix_fmt yuv420p -g 30 '" +
                                 pattern + "' -f lavfi -i sine=duration=3 '" + sound +
                                 "' -f lavfi -i "
                                 "color=gray:size=160x120 -frames:v 1 '" +
                                 folder + "/assets/clip.jpg'"),
              0);
    const std::string media = dir.file("media.mp4");
    const std::vector<int> frames{0, 1, 2, 29, 30, 31, 38, 45, 60, 89};
    for (const kytest::StartOffsetClip& c : kytest::startOffsetClips(pattern, sound)) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y " + c.remux + " '" + media + "'"), 0);
        const std::string output = dir.file("export.mp4");
        ASSERT_EQ(kytest::runCommand(kKyhost + " export -y '" + folder + "' '" + output + "' '" + media +
                                     "' >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(kytest::nearestSourceFrames(output, frames, media, 90), frames);
    }
}

// A clip whose display matrix mirrors the picture (a front camera's, an editor's) fills a slot as
// ffmpeg's autorotate shows it, for the four mirrors; the stored picture and its plain turns are
// far from it.
TEST(KyhostExportTest, AMirroredClipInASlotIsShownAsFfmpegShowsIt) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string folder = dir.file("slot");
    ASSERT_TRUE(writeOneSlotTemplate(folder));
    for (const kytest::MirroringMatrix& m : kytest::mirroringMatrices()) {
        SCOPED_TRACE(m.name);
        const std::string media = dir.file(std::string(m.name) + ".mp4");
        ASSERT_TRUE(kytest::makeMirroredClip(m, "25", media));
        const std::string output = dir.file(std::string(m.name) + "-export.mp4");
        ASSERT_EQ(kytest::runCommand(kKyhost + " export -y '" + folder + "' '" + output + "' '" + media +
                                     "' >/dev/null 2>&1"),
                  0);
        // The luma: the export's 4:2:0 chroma blurs the pattern's colour edges.
        const std::vector<uint8_t> shown = kytest::ffmpegFrame(output, 0, "gray");
        const std::vector<uint8_t> expected = kytest::ffmpegFrame(media, 0, "gray");
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_GE(kytest::psnr(shown, expected, 3), 30.0);  // every byte counted
    }
}

// A VP9 or VP8 WebM with alpha (an overlay as editors export it) in a slot over a coloured
// background shows the background where it is transparent: its pixels as libvpx decodes them,
// composited over the background, not the colour stored under the transparent half.
TEST(KyhostExportTest, AVp9OrVp8ClipWithAlphaInASlotShowsTheBackgroundThroughIt) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string folder = dir.file("overlay");
    std::filesystem::create_directories(folder + "/assets");
    ASSERT_TRUE(kytest::writeText(folder + "/config.json", R"({"version":"2.4.0","type":1,"fps":25,"main":"main",
        "assets":[{"key":"background","type":4,"name":"#FF406080","size":[160,120]},
          {"key":"clip","type":1,"name":"clip.jpg","size":[160,120],"ui":{"type":1},"ui_key":"clip"}],
        "comps":[{"name":"main","size":[160,120],"fps":25,"duration":5,"layers":[
          {"type":1,"source":"background","range":[0,0,5],"transform":{"a":[80,60],"p":[80,60]}},
          {"type":1,"source":"clip","ui_key":"clip","range":[0,0,5],"transform":{"a":[80,60],"p":[80,60]}}]}]})"));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=gray:size=160x120 -frames:v 1 '" + folder +
                                 "/assets/clip.jpg'"),
              0);
    for (const std::string codec : {"libvpx-vp9", "libvpx"}) {
        SCOPED_TRACE(codec);
        // Magenta, its left half transparent.
        const std::string clip = dir.file(codec + ".webm");
        ASSERT_EQ(
            kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=0xFE00FB:size=160x120:rate=25:duration=0.2 "
                               "-vf \"format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
                               "a='if(lt(X,80),0,255)'\" -c:v " +
                               codec + " -pix_fmt yuva420p -auto-alt-ref 0 '" + clip + "'"),
            0);
        std::string decoded;
        ASSERT_EQ(kytest::runCommand(
                      "ffmpeg -v error -c:v " + codec + " -i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt rgba -",
                      &decoded),
                  0);
        ASSERT_EQ(decoded.size(), 160u * 120 * 4);
        const std::string output = dir.file(codec + "-export.mp4");
        std::string err;
        ASSERT_EQ(kytest::runCommand(
                      kKyhost + " export -y '" + folder + "' '" + output + "' '" + clip + "' 2>&1 >/dev/null", &err),
                  0)
            << err;
        const std::vector<uint8_t> shown = kytest::ffmpegFrame(output, 0, "rgb24");
        ASSERT_EQ(shown.size(), 160u * 120 * 3);
        const int background[3] = {64, 96, 128};
        // The middle of each half, away from the edge between them and the chroma's blur of it.
        for (const int x : {30, 130}) {
            const size_t at = (60u * 160 + x) * 4;
            const int alpha = static_cast<uint8_t>(decoded[at + 3]);
            for (int k = 0; k < 3; ++k) {
                const int over = static_cast<uint8_t>(decoded[at + k]);
                const int expected = (over * alpha + background[k] * (255 - alpha) + 127) / 255;
                EXPECT_NEAR(shown[(60u * 160 + x) * 3 + k], expected, 6) << "x " << x << " channel " << k;
            }
        }
    }
}

// The example templates' title slots hold the 24 characters their hints promise at their own
// sizes: over black media, the title's white ink stays inside the frame (showcase) and no line
// says the text is cut (basic, a text box).
TEST(KyhostExportTest, TheExampleTitlesHoldTheCharactersTheirHintsPromise) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string photo = dir.file("black.jpg"), clip = dir.file("black.mp4");
    ASSERT_TRUE(makeBlackMedia(photo, clip));
    const std::string title = "Summer Days at the Beach";
    ASSERT_EQ(title.size(), 24u);
    const struct {
        const char* name;
        std::string media;
    } templates[] = {{"showcase", "'" + photo + "' '" + clip + "'"}, {"basic", "'" + photo + "'"}};
    for (const auto& [name, media] : templates) {
        SCOPED_TRACE(name);
        const std::string config = kytest::readText(kSamples + name + "/config.json");
        EXPECT_NE(config.find("Title, up to 24 characters"), std::string::npos);
        const std::string png = dir.file(std::string(name) + ".png");
        std::string err;
        ASSERT_EQ(kytest::runCommand(kKyhost + " render -y --text title='" + title + "' '" + kSamples + name +
                                         "' 60 '" + png + "' " + media + " 2>&1 >/dev/null",
                                     &err),
                  0)
            << err;
        EXPECT_EQ(err.find("does not fit"), std::string::npos) << err;
        std::string size;
        kytest::runCommand("identify -format '%w %h' '" + png + "'", &size);
        const int width = std::atoi(size.c_str());
        const int height = std::atoi(size.c_str() + size.find(' ') + 1);
        const std::vector<uint8_t> rgba = kytest::magickRGBA(png);
        ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
        // The columns that hold white ink (the title, the only light thing drawn).
        int left = width, right = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                if (p[0] > 160 && p[1] > 160 && p[2] > 160) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0) << "no title drawn";
        EXPECT_GT(left, 2);
        EXPECT_LT(right, width - 3);
    }
}

// A user's title that the template cannot show whole is said once, naming its slot: longer than
// the characters the slot takes (showcase and basic as shipped), wider than the frame where the
// layer puts it (showcase's line without its most), more lines than its box holds (basic's box
// without its most). The 24 characters the hints promise say nothing.
TEST(KyhostExportTest, AUserTitleThatIsCutIsSaidNamingItsSlot) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string photo = dir.file("black.jpg"), clip = dir.file("black.mp4");
    ASSERT_TRUE(makeBlackMedia(photo, clip));
    // The templates with a title of any length: their "max" taken out.
    for (const char* name : {"showcase", "basic"}) {
        const std::string copy = dir.file(std::string(name) + "-any");
        std::filesystem::copy(kSamples + name, copy, std::filesystem::copy_options::recursive);
        std::string title = kytest::readText(copy + "/datas/title.json");
        const std::string most = "\"max\": 24,";
        ASSERT_NE(title.find(most), std::string::npos) << name;
        title.erase(title.find(most), most.size());
        ASSERT_TRUE(kytest::writeText(copy + "/datas/title.json", title));
    }
    const std::string hinted = "Summer Days at the Beach";
    std::string sixty;
    while (sixty.size() < 60) sixty += hinted + " ";
    sixty.resize(60);
    std::string long140;
    while (long140.size() < 140) long140 += hinted + " ";
    long140.resize(140);
    const std::string named = "slot title: the text \"Summer Days at the Beach Summer \xE2\x80\xA6\" ";
    const std::string showcaseMedia = "'" + photo + "' '" + clip + "'", basicMedia = "'" + photo + "'";
    const struct {
        std::string folder, media, title;
        std::string said;  // empty: nothing said of the title
    } cases[] = {
        {kSamples + "showcase", showcaseMedia, sixty,
         named + "is longer than the 24 characters it takes: its last 36 characters are cut"},
        {kSamples + "basic", basicMedia, sixty,
         named + "is longer than the 24 characters it takes: its last 36 characters are cut"},
        {kSamples + "showcase", showcaseMedia, hinted, ""},
        {kSamples + "basic", basicMedia, hinted, ""},
        {dir.file("showcase-any"), showcaseMedia, sixty, named + "reaches past the 720 x 1280 frame"},
        {dir.file("basic-any"), basicMedia, long140, named + "does not fit its box: 65 of its 140 characters are cut"},
        {dir.file("basic-any"), basicMedia, sixty, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + std::to_string(c.title.size()));
        std::string err;
        ASSERT_EQ(kytest::runCommand(kKyhost + " render -y --text title='" + c.title + "' '" + c.folder + "' 60 '" +
                                         dir.file("frame.png") + "' " + c.media + " 2>&1 >/dev/null",
                                     &err),
                  0)
            << err;
        if (c.said.empty()) {
            EXPECT_EQ(err.find("slot title"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("kyhost: warning: " + c.said), std::string::npos) << err;
            EXPECT_EQ(err.find("slot title", err.find("slot title") + 1), std::string::npos) << "said once: " << err;
        }
        EXPECT_EQ(err.find("TextBuilder"), std::string::npos) << err;
    }
    // Once in a whole export, though the title is drawn on 80 frames.
    std::string err;
    ASSERT_EQ(kytest::runCommand(kKyhost + " export -y --text title='" + sixty + "' '" + kSamples + "basic' '" +
                                     dir.file("basic.mp4") + "' " + basicMedia + " 2>&1 >/dev/null",
                                 &err),
              0)
        << err;
    const size_t first = err.find("slot title: ");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("slot title: ", first + 1), std::string::npos) << err;
}

// 10-bit BT.2020 video in a slot, PQ and HLG as phones record it and SDR, is drawn as FFmpeg's
// zscale and tonemap filters (Hable's curve) take it to BT.709 SDR: each of four flat patches
// within 3 levels (drawn as if it were BT.709, it is 29-36 levels off).
TEST(KyhostExportTest, Bt2020VideoInASlotIsToneMappedAsFfmpegDoes) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string folder = dir.file("slot");
    ASSERT_TRUE(writeOneSlotTemplate(folder));
    for (const kytest::Bt2020Transfer& c : kytest::bt2020Transfers()) {
        SCOPED_TRACE(c.transfer);
        const kytest::Bt2020Clip made = kytest::makeBt2020Clip(c, dir);
        ASSERT_FALSE(made.clip.empty());
        const std::string output = dir.file(std::string(c.transfer) + "-export.mp4");
        ASSERT_EQ(kytest::runCommand(kKyhost + " export -y '" + folder + "' '" + output + "' '" + made.clip +
                                     "' >/dev/null 2>&1"),
                  0);
        kytest::expectBt2020PatchesNear(kytest::ffmpegFrame(output, 0, "rgb24"),
                                        kytest::ffmpegFrame(made.reference, 0, "rgb24"), 3);
    }
}

// A template whose output size has an odd side is refused before any work, as an edit project of
// such a size is, naming the nearest size that can be exported; a recording of its play too.
// Nothing is left at the output or beside it.
TEST(KyhostExportTest, AnOddSizedTemplateIsRefusedBeforeWork) {
    kytest::TempDir dir;
    const std::string tpl = dir.file("odd");
    std::filesystem::copy(kSamples + "basic", tpl, std::filesystem::copy_options::recursive);
    std::string config = kytest::readText(tpl + "/config.json");
    const std::string size = R"("size": [540, 960],
      "fps")";
    ASSERT_NE(config.find(size), std::string::npos);
    config.replace(config.find(size), size.size(), R"("size": [541, 961],
      "fps")");
    ASSERT_TRUE(kytest::writeText(tpl + "/config.json", config));
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    const std::string line = tpl +
                             ": the size 541x961 has an odd side, and H.264 4:2:0 needs even sides (the nearest "
                             "exportable size is 540x960)\n";
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {"export '" + tpl + "' '" + out + "/a.mp4'", "kyhost export: " + line},
        {"play '" + tpl + "' --frames 2 --snapshot-every 1 --record '" + out + "/b.mp4' '" + out + "/shots'",
         "kyhost play: " + line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string said;
        EXPECT_EQ(kytest::runCommand(kKyhost + " " + c.args + " 2>'" + dir.file("err.txt") + "'", &said), 1);
        EXPECT_EQ(kytest::readText(dir.file("err.txt")), c.err);
        EXPECT_EQ(said, "");
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

// SIGTERM during an export of effect chains (a tile, a blur and a glow on each layer, slow to
// draw): the host exits 143, leaving no file, and the engine stops in the frame it is drawing.
// That frame goes nowhere: the encoder got exactly the frames before it (the engine's -v line
// says which frame was stopped and how many it handed on), and no progress comes after the cancel.
TEST(KyhostExportTest, CancelStopsInTheFrameBeingDrawn) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string tpl = dir.file("chains");
    std::filesystem::create_directories(tpl + "/assets");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + tpl +
                                 "/assets/picture.png'"),
              0);
    std::string layers;
    for (int i = 0; i < 4; ++i) {
        layers += std::string(i > 0 ? "," : "") + R"({"type": 1, "source": "picture", "range": [0, 0, 60],
            "transform": {"a": [160, 120], "p": [)" +
                  std::to_string(100 + 50 * i) + ", " + std::to_string(150 + 100 * i) + R"(], "r": )" +
                  std::to_string(20 * i) + R"(},
            "effects": [{"name": "ADBE Tile", "data": [160, 120, 100, 100, 300, 300, 0, 0, 0]},
              {"name": "ADBE Gaussian Blur 2", "data": )" +
                  std::to_string(20 + 5 * i) + R"(},
              {"name": "WY_Glow", "data": [{"param_index": 1, "type": 5, "frames": 1, "value": 40},
                {"param_index": 2, "type": 5, "frames": 1, "value": 100},
                {"param_index": 3, "type": 5, "frames": 1, "value": 100},
                {"param_index": 4, "type": 10, "frames": 1, "value": 2}]}]})";
    }
    ASSERT_TRUE(kytest::writeText(tpl + "/config.json", R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
        "assets": [{"key": "picture", "type": 1, "name": "picture.png", "size": [320, 240]}],
        "comps": [{"name": "main", "size": [360, 640], "fps": 25, "duration": 60, "layers": [)" +
                                                            layers + "]}]}"));
    const std::string out = dir.file("out.mp4");
    const std::string err = dir.file("err.txt");
    // Waits (bounded) for the first progress line, then sends SIGTERM; a host still running 300 s
    // later is killed, so that a hang fails instead of blocking the suite.
    const std::string script = "'" + kKyhost + "' -v export '" + tpl + "' '" + out + "' 2>'" + err +
                               "' & pid=$!; for i in $(seq 1200); do grep -q '^exported' '" + err +
                               "' 2>/dev/null && break; sleep 0.1; done; kill -TERM $pid; "
                               "for i in $(seq 3000); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
                               "kill -KILL $pid 2>/dev/null; wait $pid; echo $?";
    ASSERT_TRUE(kytest::writeText(dir.file("cancel.sh"), script + "\n"));
    std::string code;
    kytest::runCommand("bash '" + dir.file("cancel.sh") + "'", &code);
    const std::string said = kytest::readText(err);
    EXPECT_EQ(code, "143\n") << said;
    EXPECT_FALSE(std::filesystem::exists(out));
    // The frames done by the last progress line before the cancel.
    const size_t cancelled = said.find("export cancelled\n");
    ASSERT_NE(cancelled, std::string::npos) << said;
    long reported = 0;
    for (size_t at = said.find("exported "); at < cancelled; at = said.find("exported ", at + 1)) {
        reported = std::stol(said.substr(at + 9));
    }
    EXPECT_GT(reported, 0) << said;
    EXPECT_EQ(said.find("exported ", cancelled), std::string::npos) << said;
    const std::string stop = "KyTemplateRender: cancelled in frame ";
    const size_t at = said.find(stop);
    ASSERT_NE(at, std::string::npos) << said;
    long stopped = -1, handed = -1;
    ASSERT_EQ(
        std::sscanf(said.c_str() + at + stop.size(), "%ld; %ld frames were handed to the encoder", &stopped, &handed),
        2)
        << said;
    EXPECT_EQ(handed, stopped) << said;
    EXPECT_GE(handed, reported) << said;
}
