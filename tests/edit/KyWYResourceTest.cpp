/*
 * Checks what a KyWYResource finds out about the file, folder or texture behind it, and how
 * resources are built from project entries. Media files are generated on the spot, and some of the
 * results are held against ffprobe. Other tests cover the rule that tells a path from a
 * description, side swapping by rotation, kinds that are refused, and relative paths joined to a
 * session's base path. In the failing cases the resource object still exists, but is invalid or
 * has no usable file type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyMediaFilePackage.h"
#include "edit/KyPackage.h"
#include "edit/public/KyWYEditManager.h"
#include "edit/public/KyWYResource.h"
#include "support/GLTestContext.h"

using namespace KyEdit;

namespace {

// Returns the values of the first video stream separated by commas, with ffprobe's closing line
// break still on; the caller has to allow for it.
std::string probe(const std::string& path, const std::string& entries) {
    std::string out;
    kytest::runCommand("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv=p=0 '" + path + "'",
                       &out);
    return out;
}

}  // namespace

// What the probe reports for files made by ffmpeg and ImageMagick, against ffprobe.
TEST(KyWYResourceTest, ProbesMediaAudioAndMissingFiles) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "convert");
    kytest::TempDir dir;
    const std::string plain = dir.file("plain.mp4"), rotated = dir.file("rotated.mp4");
    edittest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2.5 -pix_fmt yuv420p '" +
                  plain + "'");
    // Copies the stream without encoding and adds only a rotation tag, so the stored picture is
    // still 320x240.
    edittest::run("ffmpeg -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + rotated + "'");
    const std::string png = dir.file("still.png"), gif = dir.file("anim.gif");
    edittest::run("convert -size 64x48 xc:red '" + png + "'");
    edittest::run("convert -delay 20 -size 40x30 xc:red xc:blue xc:green '" + gif + "'");
    const std::string wav = edittest::sineWav(dir, "tone.wav", 1000, 48000, 2, 1.5);

    KyWYResource video(KyWYResourceTypeMediaFile, rotated);
    ASSERT_TRUE(video.isValid());
    EXPECT_EQ(video.fileType(), KyWYFileTypeVideo);
    // A quarter turn swaps the sides: the resource reports the size as shown, 240x320, not as
    // stored.
    EXPECT_EQ(video.width(), 240);
    EXPECT_EQ(video.height(), 320);
    std::string ffDuration;
    ASSERT_EQ(
        kytest::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + rotated + "'", &ffDuration),
        0);
    // May differ by one frame, which at 25 fps is 0.04 s.
    EXPECT_NEAR(video.duration(), std::stod(ffDuration), 1.0 / 25);
    EXPECT_EQ(video.description(), "rotated.mp4");

    KyWYResource still(KyWYResourceTypeMediaFile, png);
    EXPECT_TRUE(still.isValid());
    EXPECT_EQ(still.fileType(), KyWYFileTypeImage);
    // A still picture has no length of its own and gets three seconds.
    EXPECT_DOUBLE_EQ(still.duration(), 3.0);
    EXPECT_EQ(still.width(), 64);

    KyWYResource animated(KyWYResourceTypeMediaFile, gif);
    EXPECT_TRUE(animated.isValid());
    EXPECT_EQ(animated.fileType(), KyWYFileTypeGif);
    // Put together in ffprobe's own format, "40,30" and a line break, so that the two texts can be
    // compared directly.
    EXPECT_EQ(std::to_string(animated.width()) + "," + std::to_string(animated.height()) + "\n",
              probe(gif, "stream=width,height"));

    KyWYResource audio(KyWYResourceTypeAudioFile, wav);
    EXPECT_TRUE(audio.isValid());
    EXPECT_EQ(audio.fileType(), KyWYFileTypeAudio);
    EXPECT_DOUBLE_EQ(audio.sampleRate(), 48000.0);
    EXPECT_EQ(audio.channels(), 2);
    // A millisecond of slack around the 1.5 s the tone was made with.
    EXPECT_NEAR(audio.duration(), 1.5, 1e-3);

    // Whatever the kind, a missing file must leave the resource invalid with no file type and no
    // size, even though its name ends in .mp4.
    for (int type : {KyWYResourceTypeMediaFile, KyWYResourceTypeAudioFile, KyWYResourceTypeFontFile}) {
        KyWYResource missing(type, dir.file("missing.mp4"));
        EXPECT_FALSE(missing.isValid()) << type;
        EXPECT_EQ(missing.fileType(), KyWYFileTypeNone) << type;
        EXPECT_EQ(missing.width(), 0) << type;
    }
    // A folder is not a file, whatever its name.
    EXPECT_FALSE(KyWYResource(KyWYResourceTypeMediaFile, dir.path()).isValid());
    EXPECT_FALSE(KyWYResource(KyWYResourceTypeFontFile, dir.path()).isValid());
}

// A file whose name ends in "}" is a file, not a video-sequence description.
TEST(KyWYResourceTest, FileNameEndingInBraceIsAFile) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string png = dir.file("shot{1}");
    // The png: prefix names the format for ImageMagick, as the file name has no extension to tell
    // it.
    edittest::run("convert -size 8x6 xc:blue 'png:" + png + "'");
    KyWYResource still(KyWYResourceTypeMediaFile, png);
    EXPECT_TRUE(still.isValid());
    EXPECT_EQ(still.fileType(), KyWYFileTypeImage);
    struct Case {
        const char* text;
        bool description;
    } table[] = {{"", true}, {"{", true}, {"a}", false}, {"{\"list\":[]}", true}, {" {\"w\":1}", true}, {"x{}", false}};
    // What decides is the first character after leading blanks: " {" is a description, "a}" and
    // "x{}" are paths. An empty text counts as a description too.
    for (const Case& c : table) {
        EXPECT_EQ(KyMediaFilePackage::looksLikeDescription(c.text), c.description) << c.text;
    }
    // Taken as a path because it does not begin with a brace, and no such file exists.
    KyWYResource notJson(KyWYResourceTypeMediaFile, "abc}");
    EXPECT_FALSE(notJson.isValid());
    EXPECT_EQ(notJson.fileType(), KyWYFileTypeNone);
}

TEST(KyWYResourceTest, RotationQuarters) {
    struct Case {
        double degrees;
        bool swaps;
    } table[] = {{0, false},   {45, false}, {46, true},  {90, true},   {-270, true},
                 {180, false}, {270, true}, {-90, true}, {316, false}, {NAN, false}};
    for (const Case& c : table) EXPECT_EQ(KyMediaFilePackage::rotationSwapsSides(c.degrees), c.swaps) << c.degrees;
}

TEST(KyWYResourceTest, KindsTemplatesAndCopies) {
    KyWYResource none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.resourceType(), 0);
    // Both calls report success on an empty resource, where there is nothing to apply or flip.
    EXPECT_TRUE(none.applyResourceSettings());
    EXPECT_TRUE(none.flip());
    // This constructor does not take the composite kind, and the resource is left with kind 0,
    // like an empty one.
    EXPECT_EQ(KyWYResource(KyWYResourceTypeComposite, "x").resourceType(), 0);
    // A texture cannot be named by a path; the constructor with an id and a size, used below, is
    // the way to one.
    EXPECT_FALSE(KyWYResource(KyWYResourceTypeTexture, "x").isValid());
    EXPECT_FALSE(KyWYResource(15, "x").isValid());
    KyWYResource texture(0u, 16, 9, false);
    EXPECT_TRUE(texture.isValid());
    EXPECT_DOUBLE_EQ(texture.duration(), 3.0);

    kytest::TempDir dir;
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the resources open the folder.
    std::ofstream(dir.file("config.json"))
        << R"({"version":"1.0","mod_type":2,"uuid":"u-1","description":"blue","width":100,"height":50,)"
           R"("fps":25,"duration":50,"comps":[]})";
    KyWYResource asSticker(KyWYResourceTypeSticker, dir.path());
    KyWYResource asFilter(KyWYResourceTypeFilter, dir.path());
    // The same folder is valid as a filter but not as a sticker: the requested kind has to fit the
    // package.
    EXPECT_FALSE(asSticker.isValid());
    EXPECT_EQ(asFilter.fileType(), KyWYFileTypeTemplate);
    EXPECT_TRUE(asFilter.isValid());
    EXPECT_EQ(asFilter.packageUUid(), "u-1");
    KyWYResource noFolder(KyWYResourceTypeFilter, dir.file("none"));
    EXPECT_FALSE(noFolder.isValid());
    EXPECT_EQ(noFolder.fileType(), KyWYFileTypeNone);

    KyWYResource b;
    b = asFilter;
    // After the assignment the two have separate fields: what is set on b must not show up in
    // asFilter.
    b.setField("k", "v");
    EXPECT_EQ(asFilter.getField("k"), "");
    EXPECT_EQ(b.getField("k"), "v");
}

// A project entry cannot hand the session a raw GL texture name.
TEST(KyWYResourceTest, TextureEntriesAreRefused) {
    rapidjson::Document entry;
    entry.Parse(R"({"type":1,"link_id":"t","w":16,"h":9,"tex":7,"flip":true})");
    // Both calls are made without a session.
    KyWYResource loaded = KyPackage::createResourceFromJson(entry, nullptr);
    EXPECT_FALSE(loaded.isValid());
    EXPECT_NE(loaded.textureId(), 7u);
    // Refusal carries on to the next step, which returns null and builds no package around the
    // entry.
    EXPECT_EQ(KyPackage::createPackageFromResource(loaded, nullptr), nullptr);
}

namespace {
// Adds nothing to GLTest; it gives the test that builds whole sessions the GL fixture and a suite
// name of its own.
class KyWYResourceProjectTest : public kytest::GLTest {};
}  // namespace

// A project's relative media paths are taken from the session's base path (a host passes the
// project's folder), whatever the working directory; absolute paths stay as they are.
TEST_F(KyWYResourceProjectTest, RelativeProjectPathsAreTakenFromTheBasePath) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    edittest::run("convert -size 64x48 xc:red '" + dir.file("still.png") + "'");
    struct Case {
        const char* name;
        std::string base;
        std::string path;      // as the project writes it
        std::string expected;  // the resource's path; "" for a file that is not found
    };
    // The second row's base folder does not exist, so the path would not be found if an absolute
    // path were joined to it.
    const std::vector<Case> cases = {
        {"relative, with a base", dir.path(), "still.png", dir.file("still.png")},
        {"absolute, with a base", dir.file("elsewhere"), dir.file("still.png"), dir.file("still.png")},
        {"relative, without a base", "", "still.png", ""},
    };
    // Every row gets a new session, because the base path goes in through the options it is built
    // from.
    for (const Case& c : cases) {
        KyWYOptions options(64, 48, 25);
        options.setEnableAudio(false);
        options.setBasePath(c.base);
        KyWYEditManager session(options, false, 0u, -1);
        rapidjson::Document entry;
        entry.SetObject();
        entry.AddMember("type", KyWYResourceTypeMediaFile, entry.GetAllocator());
        entry.AddMember("link_id", "m", entry.GetAllocator());
        // The path is copied into the document with its allocator, while the literals around it
        // are only referred to.
        entry.AddMember("path", rapidjson::Value(c.path.c_str(), entry.GetAllocator()), entry.GetAllocator());
        const KyWYResource loaded = KyPackage::createResourceFromJson(entry, session.internal());
        if (c.expected.empty()) {
            // Without a base the name is left to the working directory, so this row relies on
            // there being no still.png where the tests run.
            EXPECT_NE(loaded.fileType(), KyWYFileTypeImage) << c.name << ": the working directory has no such file";
        } else {
            EXPECT_EQ(loaded.resourcePath(), c.expected) << c.name;
            EXPECT_EQ(loaded.fileType(), KyWYFileTypeImage) << c.name;
        }
    }
}
