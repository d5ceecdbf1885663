// Media whose header reads but whose contents do not decode, through every verb that draws them:
// pictures of each kind read, cut at several points before their pixels end; pictures of kinds
// that are not read (SVG, AVIF), which FFmpeg would open as one-frame videos; a video whose first
// chunk lies past its end. A picture decodes only when it is first drawn, after every check made
// before the work; its failure must still fail the job (exit 1, the first line of standard error
// naming the file) and leave nothing at the output, never draw an empty slot in a job that
// succeeds. ImageMagick and ffmpeg write the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kBasic = std::string(KY_SOURCE_DIR) + "/examples/templates/basic";

std::string q(const std::string& path) { return "'" + path + "'"; }

// Where a JPEG's first scan starts (its SOS marker), or 0.
size_t firstScan(const std::vector<uint8_t>& bytes) {
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) return i;
    }
    return 0;
}

// The first line of standard error: a job that fails before its first frame shows no progress
// line ("exported 0%") before its failure.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct CutPicture {
    std::string path;
    size_t length;
};

// Where a JPEG's frame header (SOF0 to SOF2) starts, or 0.
size_t frameHeader(const std::vector<uint8_t>& bytes) {
    for (size_t i = 2; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) return i;
    }
    return 0;
}

// One picture of each kind (a GIF in a slot is drawn by its own animation reader, as a watermark
// by the picture loader), cut where its pixels are not all there: within the pixel data for
// every kind, before the first scan for a JPEG (one cut after it may be drawn as far as it reads);
// and pictures whose samples their decoder does not take.
std::vector<CutPicture> cutPictures(const kytest::TempDir& dir) {
    struct Kind {
        std::string name;
        std::string convertOptions;
    };
    const std::vector<Kind> kinds = {
        {"png", ""},
        {"jpg", "-quality 90"},
        {"webp", "-quality 80"},
        {"bmp", "-type TrueColor"},
        {"tga", "-compress RLE"},
        {"gif", ""},
        {"tif", "-compress LZW"},
    };
    const std::string source = dir.file("source.png");
    EXPECT_EQ(kytest::runCommand("convert -size 96x64 -seed 7 plasma:red-blue " + q(source)), 0);
    std::vector<CutPicture> cut;
    for (const Kind& kind : kinds) {
        const std::string whole = dir.file("whole." + kind.name);
        EXPECT_EQ(kytest::runCommand("convert " + q(source) + " " + kind.convertOptions + " " + q(whole)), 0);
        const std::vector<uint8_t> bytes = kytest::readBytes(whole);
        if (bytes.size() < 512) {
            ADD_FAILURE() << whole << " is too short to cut";
            continue;
        }
        std::vector<size_t> points;
        if (kind.name == "jpg") {
            const size_t scan = firstScan(bytes);
            EXPECT_GT(scan, 100u) << "no scan in " << whole;
            points = {scan / 2, scan + 4};
        } else if (kind.name == "tif") {
            // ImageMagick writes its directory after the strips: a cut keeps the directory and
            // drops the strip's tail, as a file whose strip lies past its end.
            points = {bytes.size() / 3, bytes.size() / 2};
        } else {
            points = {bytes.size() / 3, bytes.size() / 2, bytes.size() * 4 / 5};
        }
        for (const size_t at : points) {
            CutPicture picture{dir.file("cut" + std::to_string(at) + "." + kind.name), at};
            std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_TRUE(kytest::writeBytes(picture.path, head.data(), head.size()));
            cut.push_back(picture);
        }
    }
    // Whole files of samples the decoders do not take: a TIFF of 32-bit floating-point samples
    // (ImageMagick), a lossless JPEG (ffmpeg's ljpeg; ffmpeg reads it, libjpeg does not).
    const std::string floats = dir.file("float.tif");
    // (ImageMagick says it wrote a tag libtiff does not know, and exits 1, the file written.)
    kytest::runCommand("convert -size 64x48 gradient: -define quantum:format=floating-point -depth 32 " + q(floats) +
                       " 2>/dev/null");
    EXPECT_GT(kytest::readBytes(floats).size(), 64u * 48u * 4u);
    cut.push_back({floats, kytest::readBytes(floats).size()});
    const std::string lossless = dir.file("lossless.jpg");
    EXPECT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames:v 1 -c:v ljpeg -pix_fmt bgr24 " +
                                 q(lossless)),
              0);
    cut.push_back({lossless, kytest::readBytes(lossless).size()});
    // A JPEG of 12-bit samples: no tool of the system writes one, so an 8-bit one says 12 in its
    // frame header (ffmpeg reads it as 12-bit; libjpeg as built takes 8-bit samples only).
    std::vector<uint8_t> jpeg = kytest::readBytes(dir.file("whole.jpg"));
    const size_t frame = frameHeader(jpeg);
    EXPECT_GT(frame, 0u);
    if (frame > 0) {
        jpeg[frame + 4] = 12;
        const std::string twelve = dir.file("twelve.jpg");
        EXPECT_TRUE(kytest::writeBytes(twelve, jpeg.data(), jpeg.size()));
        cut.push_back({twelve, jpeg.size()});
    }
    // A progressive JPEG of more than 500 scans (its last scan repeated; libjpeg warns that the
    // repeats refine nothing and reads on), which the loader refuses rather than spend the time.
    const std::string progressive = dir.file("progressive.jpg");
    EXPECT_EQ(kytest::runCommand("convert -size 16x16 -seed 3 plasma: -interlace Plane -quality 90 " + q(progressive)),
              0);
    std::vector<uint8_t> scans = kytest::readBytes(progressive);
    size_t lastScan = 0;
    for (size_t i = 2; i + 1 < scans.size(); ++i) {
        if (scans[i] == 0xFF && scans[i + 1] == 0xDA) lastScan = i;
    }
    EXPECT_GT(lastScan, firstScan(scans));
    if (lastScan > 0 && scans.size() >= 2) {
        const std::vector<uint8_t> repeated(scans.begin() + static_cast<std::ptrdiff_t>(lastScan), scans.end() - 2);
        for (int n = 0; n < 600; ++n) scans.insert(scans.end() - 2, repeated.begin(), repeated.end());
        const std::string many = dir.file("scans.jpg");
        EXPECT_TRUE(kytest::writeBytes(many, scans.data(), scans.size()));
        cut.push_back({many, scans.size()});
    }
    return cut;
}

// One verb a test, so that the table's runs (every cut kind through every verb) spread over the
// machine's cores.
class KyhostUndecodableMediaVerbTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KyhostUndecodableMediaVerbTest, CutPictureFailsNamingIt) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    const std::string name = GetParam();
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    if (name == "compose") {
        ASSERT_TRUE(kytest::makeTestsrcClip(clip, "160x120", "30", "1"));
    }
    for (const CutPicture& picture : cutPictures(dir)) {
        ASSERT_TRUE(kytest::writeText(dir.file("project.json"), kytest::onePictureProject(picture.path)));
        struct Verb {
            std::string args;
            std::string output;
        };
        const std::map<std::string, Verb> verbs = {
            {"render",
             {"render -y " + q(kBasic) + " 10 " + q(dir.file("out.png")) + " " + q(picture.path), dir.file("out.png")}},
            {"export",
             {"export -y " + q(kBasic) + " " + q(dir.file("out.mp4")) + " " + q(picture.path), dir.file("out.mp4")}},
            {"edit",
             {"edit -y " + q(dir.file("project.json")) + " 5 " + q(dir.file("edit.png")), dir.file("edit.png")}},
            {"editExport",
             {"edit -y " + q(dir.file("project.json")) + " " + q(dir.file("edit.mp4")), dir.file("edit.mp4")}},
            {"compose",
             {"compose -y " + q(clip) + " " + q(dir.file("marked.mp4")) + " --watermark " + q(picture.path) + "@0,0",
              dir.file("marked.mp4")}},
            // (The sound is written while the preview plays; the snapshots only after it.)
            {"play",
             {"play -y " + q(kBasic) + " " + q(picture.path) + " --frames 3 --snapshot-every 1 " + q(dir.file("play")),
              dir.file("play/sound.wav")}},
        };
        const Verb& verb = verbs.at(name);
        SCOPED_TRACE(name + " " + picture.path);
        std::filesystem::remove(verb.output);
        const int status = kytest::runCommand(kKyhost + " " + verb.args + " >/dev/null 2>" + q(dir.file("err.txt")));
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(status, 1) << err;
        // The first line names the file.
        EXPECT_NE(firstLine(err).find(picture.path), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(verb.output)) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVerb, KyhostUndecodableMediaVerbTest,
                         ::testing::Values("render", "export", "edit", "editExport", "compose", "play"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// An animated GIF in a slot is drawn by its own reader, which decodes the frames only when first
// drawn: one cut short is refused before the work, the whole one drawn. So is one as the input of
// compose or gif2mp4, which FFmpeg would read as far as it goes.
TEST(KyhostUndecodableMediaTest, ACutGifInASlotIsRefusedBeforeWork) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string whole = dir.file("whole.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 96x64 -seed 7 plasma:red-blue plasma:green-yellow plasma:blue-white "
                                 "-set delay 10 " +
                                 q(whole)),
              0);
    const std::vector<uint8_t> bytes = kytest::readBytes(whole);
    ASSERT_GT(bytes.size(), 3000u);
    const std::string cut = dir.file("cut.gif");
    ASSERT_TRUE(kytest::writeBytes(cut, bytes.data(), bytes.size() / 2));
    // (As the input of compose and gif2mp4, the GIF goes before the output.)
    for (const std::string& verb :
         {std::string("render -y ") + q(kBasic) + " 10 " + q(dir.file("out.png")) + " " + q(cut),
          std::string("export -y ") + q(kBasic) + " " + q(dir.file("out.mp4")) + " " + q(cut),
          std::string("compose -y ") + q(cut) + " " + q(dir.file("out.mp4")),
          std::string("gif2mp4 -y ") + q(cut) + " " + q(dir.file("out.mp4"))}) {
        SCOPED_TRACE(verb);
        const int status = kytest::runCommand(kKyhost + " " + verb + " >/dev/null 2>" + q(dir.file("err.txt")));
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(firstLine(err).find(cut + ": a GIF that cannot be decoded"), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
    const int status = kytest::runCommand(kKyhost + " render -y " + q(kBasic) + " 10 " + q(dir.file("out.png")) + " " +
                                          q(whole) + " >/dev/null 2>" + q(dir.file("err.txt")));
    EXPECT_EQ(status, 0) << kytest::readText(dir.file("err.txt"));
}

// A template's own picture (the photo slot's placeholder that no user file fills) cut short.
TEST(KyhostUndecodableMediaTest, TemplatesOwnCutPictureFailsTheJob) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string folder = dir.file("basic");
    const std::string photo = kytest::templateWithCutPhoto(kBasic, folder);
    ASSERT_FALSE(photo.empty());
    for (const std::string& args : {"render -y " + q(folder) + " 10 " + q(dir.file("out.png")),
                                    "export -y " + q(folder) + " " + q(dir.file("out.mp4")),
                                    "play -y " + q(folder) + " --frames 3 --snapshot-every 1 " + q(dir.file("play"))}) {
        SCOPED_TRACE(args);
        const int status = kytest::runCommand(kKyhost + " " + args + " >/dev/null 2>" + q(dir.file("err.txt")));
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(status, 1) << err;
        // (export notes first that the template's own picture stays in the slot no file fills.)
        EXPECT_NE(err.find(photo + ": cannot be drawn (PNG: the file ends early)"), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("play/sound.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("play/frame_00000.png")));
}

// A template's music that no sound can be read from, found when the job starts: the failure's one
// line names the file and why without -v (the engine's own lines are held back then), and the
// export is refused as an input is (exit 1), not as the engine's failure.
TEST(KyhostUndecodableMediaTest, TemplatesOwnUndecodableMusicIsNamedInTheOneLine) {
    kytest::TempDir dir;
    const std::string folder = dir.file("basic");
    std::filesystem::copy(kBasic, folder, std::filesystem::copy_options::recursive);
    const std::string music = folder + "/music.aac";
    ASSERT_TRUE(kytest::writeText(music, "no samples here, though named AAC\n"));
    const std::string photo = folder + "/assets/photo.jpg";
    for (const std::string& args :
         {"export -y " + q(folder) + " " + q(dir.file("out.mp4")) + " " + q(photo),
          "play -y " + q(folder) + " " + q(photo) + " --frames 3 --snapshot-every 1 " + q(dir.file("play"))}) {
        SCOPED_TRACE(args);
        const int status = kytest::runCommand(kKyhost + " " + args + " >/dev/null 2>" + q(dir.file("err.txt")));
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(firstLine(err).find(music + ": no sound that can be read"), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("play/sound.wav")));
}

// An SVG and an AVIF as a user's photo: refused before any work as pictures of kinds not read,
// never drawn as a video of one frame or an empty slot.
TEST(KyhostUndecodableMediaTest, PictureKindsNotReadAreRefused) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string svg = dir.file("drawing.svg");
    ASSERT_TRUE(kytest::writeText(
        svg, R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48"><rect width="64" height="48" )"
             R"(fill="red"/></svg>)"));
    const std::string avif = dir.file("photo.avif");
    ASSERT_EQ(kytest::runCommand("convert -size 64x48 xc:red " + q(avif)), 0);
    ASSERT_TRUE(kytest::writeText(dir.file("svg.json"), kytest::onePictureProject(svg)));
    ASSERT_TRUE(kytest::writeText(dir.file("avif.json"), kytest::onePictureProject(avif)));
    const struct {
        std::string args;
        std::string file;
        std::string kind;
    } cases[] = {
        {"render -y " + q(kBasic) + " 10 " + q(dir.file("a.png")) + " " + q(svg), svg, "SVG"},
        {"export -y " + q(kBasic) + " " + q(dir.file("b.mp4")) + " " + q(svg), svg, "SVG"},
        {"edit -y " + q(dir.file("svg.json")) + " 5 " + q(dir.file("c.png")), svg, "SVG"},
        {"render -y " + q(kBasic) + " 10 " + q(dir.file("d.png")) + " " + q(avif), avif, "AVIF"},
        {"export -y " + q(kBasic) + " " + q(dir.file("e.mp4")) + " " + q(avif), avif, "AVIF"},
        {"edit -y " + q(dir.file("avif.json")) + " 5 " + q(dir.file("f.png")), avif, "AVIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const int status = kytest::runCommand(kKyhost + " " + c.args + " >/dev/null 2>" + q(dir.file("err.txt")));
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(firstLine(err).find(c.file + ": a picture of a kind that is not read"), std::string::npos) << err;
        EXPECT_NE(firstLine(err).find(c.kind), std::string::npos) << err;
    }
    for (const char* name : {"a.png", "b.mp4", "c.png", "d.png", "e.mp4", "f.png"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    }
}

// An MP4 whose video track's first chunk lies past the end of the file (its other chunks where
// they are): ffmpeg finds a "partial file" and decodes nothing of the track's start. Refused by
// the damaged-media rule before any work, as a chunk claiming more than the file holds is.
TEST(KyhostUndecodableMediaTest, VideoWhoseFirstChunkLiesPastItsEndIsRefusedBeforeWork) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_EQ(kytest::runCommand(
                  "ffmpeg -v error -f lavfi -i testsrc=s=160x120:r=30:d=1 -f lavfi -i sine=d=1 -c:v libx264 -c:a aac "
                  "-movflags +faststart " +
                  q(clip)),
              0);
    std::vector<uint8_t> bytes = kytest::readBytes(clip);
    const std::string text(bytes.begin(), bytes.end());
    const size_t stco = text.find("stco");
    ASSERT_NE(stco, std::string::npos);
    const auto word = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    ASSERT_GT(word(stco + 8), 1u);  // more than one chunk
    const uint32_t past = word(stco + 12) + uint32_t(bytes.size());
    for (int b = 0; b < 4; ++b) bytes[stco + 12 + size_t(b)] = uint8_t(past >> (24 - 8 * b));
    const std::string bad = dir.file("bad.mp4");
    ASSERT_TRUE(kytest::writeBytes(bad, bytes.data(), bytes.size()));
    ASSERT_TRUE(kytest::writeText(dir.file("project.json"), kytest::onePictureProject(bad)));
    const std::string dynamic = std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic";
    const std::string problem = bad + ": its sample table claims ";
    for (const std::string& args : {
             "export -y " + q(dynamic) + " " + q(dir.file("a.mp4")) + " " + q(bad),
             "render -y " + q(dynamic) + " 0 " + q(dir.file("b.png")) + " " + q(bad),
             "compose -y " + q(bad) + " " + q(dir.file("c.mp4")),
             "reverse -y " + q(bad) + " " + q(dir.file("d.mp4")),
             "edit -y " + q(dir.file("project.json")) + " 0 " + q(dir.file("e.png")),
         }) {
        SCOPED_TRACE(args);
        const int status = kytest::runCommand(kKyhost + " " + args + " >/dev/null 2>" + q(dir.file("err.txt")));
        const std::string err = kytest::readText(dir.file("err.txt"));
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(firstLine(err).find(problem), std::string::npos) << err;
        EXPECT_NE(firstLine(err).find("past the end of its " + std::to_string(bytes.size()) + " bytes"),
                  std::string::npos)
            << err;
    }
    for (const char* name : {"a.mp4", "b.png", "c.mp4", "d.mp4", "e.png"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    }
}

}  // namespace
