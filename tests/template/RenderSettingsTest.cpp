#include "template/RenderSettings.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "foundation/StringUtil.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/SystemFont.h"

using namespace Orrin::Core;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";

TEST(RenderSettingsTest, Defaults) {
    RenderSettings s;
    EXPECT_FALSE(s.isNeedInterpolate());
    EXPECT_TRUE(s.isAudioEnabled());
    EXPECT_FALSE(s.isSourceCacheEnabled());
    EXPECT_EQ(s.getSourceCacheSize(), 314572800);
    EXPECT_FALSE(s.isLoopAsset());
    EXPECT_EQ(s.resolutionRatio(), 100);
}

TEST(RenderSettingsTest, IntConversion) {
    struct Case {
        int ratio, value, expected;
    } cases[] = {{100, 1081, 1081}, {50, 1080, 540}, {50, 1081, 540}, {33, 3, 0}, {33, 100, 33},
                 {50, -3, -2},      {75, 1280, 960}, {25, 1, 0},      {50, 0, 0}, {200, 7, 14}};
    RenderSettings s;
    for (const Case& c : cases) {
        s.setResolutionRatio(c.ratio);
        EXPECT_EQ(s.convertByResolutionRatio(c.value), c.expected) << c.value << " at " << c.ratio;
    }
}

TEST(RenderSettingsTest, FloatVectorAndAffineConversions) {
    RenderSettings s;
    const Affine affine(2, 0.5f, -0.5f, 3, 40, -20);
    EXPECT_TRUE(s.convertByResolutionRatio(affine) == affine);
    EXPECT_EQ(s.convertByResolutionRatio(Vec2i(3, 5)).x, 3);
    EXPECT_FLOAT_EQ(s.convertByResolutionRatio(2.5f), 2.5f);

    s.setResolutionRatio(50);
    EXPECT_FLOAT_EQ(s.convertByResolutionRatio(3.0f), 1.5f);
    const Vec2 v = s.convertByResolutionRatio(Vec2(10.0f, -3.0f));
    EXPECT_FLOAT_EQ(v.x, 5.0f);
    EXPECT_FLOAT_EQ(v.y, -1.5f);
    const Vec2i vi = s.convertByResolutionRatio(Vec2i(3, 5));
    EXPECT_EQ(vi.x, 1);
    EXPECT_EQ(vi.y, 2);
    const Vec2i neg = s.convertByResolutionRatio(Vec2i(-3, -5));
    EXPECT_EQ(neg.x, -1);  // truncated toward zero
    EXPECT_EQ(neg.y, -2);
    const Affine half = s.convertByResolutionRatio(affine);
    EXPECT_FLOAT_EQ(half.a, 2);
    EXPECT_FLOAT_EQ(half.b, 0.5f);
    EXPECT_FLOAT_EQ(half.c, -0.5f);
    EXPECT_FLOAT_EQ(half.d, 3);
    EXPECT_FLOAT_EQ(half.tx, 20);
    EXPECT_FLOAT_EQ(half.ty, -10);
}

Mat4 fromGlm(const glm::mat4& m) {
    Mat4 out(true);
    const float* p = glm::value_ptr(m);
    for (int k = 0; k < 16; ++k) out.elements[k] = p[k];
    return out;
}

glm::mat4 aeToGl(float w, float h) {
    glm::mat4 c(1.0f);
    c[1][1] = -1.0f;
    c[2][2] = -1.0f;
    c[3] = glm::vec4(-w / 2, h / 2, 0, 1);
    return c;
}

void expectMat(const Mat4& actual, const glm::mat4& expected, float tolerance) {
    const float* e = glm::value_ptr(expected);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(actual.elements[k], e[k], tolerance) << "element " << k;
}

TEST(RenderSettingsTest, MatrixConversion) {
    // A layer at (300, 200) in a 1280x720 composition, rotated and scaled, in GL coordinates.
    const float w = 1280, h = 720;
    glm::mat4 ae = glm::translate(glm::mat4(1.0f), glm::vec3(300, 200, 10));
    ae = glm::rotate(ae, 0.4f, glm::vec3(0, 0, 1));
    ae = glm::scale(ae, glm::vec3(1.5f, 0.5f, 1));
    const glm::mat4 gl = aeToGl(w, h) * ae * glm::inverse(aeToGl(w, h));
    const Mat4 input = fromGlm(gl);

    RenderSettings s;
    expectMat(s.convertByResolutionRatio(input, w, h, false), gl, 1e-4f);
    expectMat(s.convertByResolutionRatio(input, w, h, true), gl, 1e-4f);

    s.setResolutionRatio(50);
    // Translation only: elements 12..14 halved, the rest kept.
    glm::mat4 halfTranslation = gl;
    halfTranslation[3] = glm::vec4(gl[3].x * 0.5f, gl[3].y * 0.5f, gl[3].z * 0.5f, gl[3].w);
    expectMat(s.convertByResolutionRatio(input, w, h, true), halfTranslation, 1e-3f);

    // Full form: the pixel translation is halved and the matrix re-expressed for 640x360.
    glm::mat4 aeHalf = ae;
    aeHalf[3] = glm::vec4(ae[3].x * 0.5f, ae[3].y * 0.5f, ae[3].z * 0.5f, 1);
    const glm::mat4 expected = aeToGl(w / 2, h / 2) * aeHalf * glm::inverse(aeToGl(w / 2, h / 2));
    expectMat(s.convertByResolutionRatio(input, w, h, false), expected, 1e-3f);
}

TEST(RenderSettingsTest, MetadataCache) {
    RenderSettings s;
    EXPECT_EQ(s.findMetadataByName("/x.mp4"), nullptr);
    VideoSourceMetadata m;
    m.width = 64;
    m.frameRate = 25;
    s.addVideoSourceMetadata("/x.mp4", m);
    VideoSourceMetadata* found = s.findMetadataByName("/x.mp4");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->width, 64);
    m.width = 128;
    s.addVideoSourceMetadata("/x.mp4", m);  // replaces
    EXPECT_EQ(s.findMetadataByName("/x.mp4")->width, 128);
    // A cached entry answers the probe without opening the file.
    EXPECT_EQ(s.findVideoMetaData("/x.mp4")->width, 128);

    // Copies carry the cache.
    RenderSettings copy;
    copy = s;
    EXPECT_NE(copy.findMetadataByName("/x.mp4"), nullptr);

    s.removeVideoSourceMetadata("/x.mp4");
    EXPECT_EQ(s.findMetadataByName("/x.mp4"), nullptr);

    // A missing file is probed once and its empty record is cached.
    VideoSourceMetadata* missing = s.findVideoMetaData("/no/such/file.mp4");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->hasVideo);
    EXPECT_EQ(s.findMetadataByName("/no/such/file.mp4"), missing);
    VideoSourceMetadata* gif = s.findGifMetaData("/no/such/file.gif");
    ASSERT_NE(gif, nullptr);
    EXPECT_FALSE(gif->hasMedia());
    s.clearVideoSourceMetadata();
    EXPECT_EQ(s.findMetadataByName("/no/such/file.mp4"), nullptr);
}

// fc-query's first family and style and its PostScript name of every font file in a folder.
struct FontNames {
    std::string family, style, postScript;
};

std::map<std::string, FontNames> fcQuery(const std::string& folder) {
    std::string out;
    kytest::runCommand("fc-query -f '%{file}|%{family[0]}|%{style[0]}|%{postscriptname}\\n' " + folder + "/*", &out);
    std::map<std::string, FontNames> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = StringUtil::split(line, '|');
        if (f.size() == 4) names[f[0]] = {f[1], f[2], f[3]};
    }
    return names;
}

class FontRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RenderSettings::clearFonts(); }
    void TearDown() override { RenderSettings::clearFonts(); }
};

TEST_F(FontRegistryTest, DejaVuFolderMatchesFcQuery) {
    KY_REQUIRE_TOOLS("fc-query");
    const std::map<std::string, FontNames> expected = fcQuery(kDejaVu);
    ASSERT_FALSE(expected.empty());

    RenderSettings::loadFontFromFolder(kDejaVu);
    EXPECT_EQ(RenderSettings::getFontLength(), expected.size());
    for (const auto& [file, names] : expected) {
        // Family and style find the file; the PostScript name finds it whatever the style.
        EXPECT_EQ(RenderSettings::findFontByFontName(names.family, names.style, ""), file) << file;
        EXPECT_EQ(RenderSettings::findFontByFontName(names.family, "No Such Style", names.postScript), file) << file;
        const std::string fileName = file.substr(file.rfind('/') + 1);
        EXPECT_EQ(RenderSettings::findFontByFileName(fileName), file);
    }
    // Registering again adds nothing.
    for (const auto& entry : expected) EXPECT_FALSE(RenderSettings::loadFontFile(entry.first)) << entry.first;
    EXPECT_EQ(RenderSettings::getFontLength(), expected.size());
}

TEST_F(FontRegistryTest, LookupRules) {
    EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Book", ""), "");  // empty registry
    const std::string book = std::string(kDejaVu) + "/DejaVuSans.ttf";
    const std::string bold = std::string(kDejaVu) + "/DejaVuSans-Bold.ttf";
    ASSERT_TRUE(RenderSettings::loadFontFile(book));
    ASSERT_TRUE(RenderSettings::loadFontFile(bold));
    EXPECT_FALSE(RenderSettings::loadFontFile(book));
    EXPECT_EQ(RenderSettings::getFontLength(), 2u);
    // A style the family lacks: the family's first style in byte order ("Bold" < "Book").
    EXPECT_EQ(RenderSettings::findFontByFontName("DejaVu Sans", "Italic", ""), bold);
    // A PostScript name alone finds nothing.
    EXPECT_EQ(RenderSettings::findFontByFontName("", "", "DejaVuSans"), "");
    EXPECT_EQ(RenderSettings::findFontByFontName("No Family", "Book", ""), "");
    EXPECT_EQ(RenderSettings::findFontByFontName("No Family", "Book", "DejaVuSans-Bold"), bold);
    EXPECT_EQ(RenderSettings::findFontByFileName("DejaVuSans"), "");  // the extension is part of the name
    // Not fonts: refused, nothing registered.
    kytest::TempDir dir;
    kytest::writeText(dir.file("notes.ttf"), "not a font");
    EXPECT_FALSE(RenderSettings::loadFontFile(dir.file("notes.ttf")));
    EXPECT_FALSE(RenderSettings::loadFontFile(dir.file("missing.ttf")));
    std::string log = kytest::captureLog([&] { EXPECT_FALSE(RenderSettings::loadFontFile(dir.path())); });
    EXPECT_NE(log.find(dir.path()), std::string::npos) << "the log line names the folder";
    EXPECT_EQ(RenderSettings::getFontLength(), 2u);
}

TEST_F(FontRegistryTest, DefaultFont) {
    const std::string book = std::string(kDejaVu) + "/DejaVuSans.ttf";
    const std::string bold = std::string(kDejaVu) + "/DejaVuSans-Bold.ttf";
    // Folder first, then a default from it: the host's normal order keeps the default.
    RenderSettings::loadFontFromFolder(kDejaVu);
    RenderSettings::setDefaultFont(bold);
    EXPECT_EQ(RenderSettings::getDefaultFont(), bold);
    RenderSettings::setDefaultFont(book);
    EXPECT_EQ(RenderSettings::getDefaultFont(), book);
    // A file that is no font leaves the default.
    RenderSettings::setDefaultFont("/no/such/font.ttf");
    EXPECT_EQ(RenderSettings::getDefaultFont(), book);
    // clearFonts keeps the default path.
    RenderSettings::clearFonts();
    EXPECT_EQ(RenderSettings::getDefaultFont(), book);
    EXPECT_EQ(RenderSettings::getFontLength(), 0u);
}

}  // namespace

namespace {

// With no font from the host the default is the system's sans-serif face, the file fc-match names.
TEST_F(FontRegistryTest, SystemFontWhenTheHostSetsNone) {
    KY_REQUIRE_TOOLS("fc-match");
    std::string expected;
    ASSERT_EQ(kytest::runCommand("fc-match -f '%{file}' sans-serif", &expected), 0);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Orrin::Core::SystemFont::sansSerifFile(), expected);
    ASSERT_EQ(RenderSettings::getFontLength(), 0u);
    const std::string fallback = RenderSettings::getDefaultFont();
    EXPECT_FALSE(fallback.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(fallback)) << fallback;
}

// An installed family is the face fc-match names for it (its regular style), in any case; a family
// nobody has is none (fontconfig's stand-in for it does not count).
TEST(SystemFontTest, FamiliesAreTheFacesFcMatchNames) {
    KY_REQUIRE_TOOLS("fc-match", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    std::string expected;
    ASSERT_EQ(kytest::runCommand("fc-match -f '%{file}|%{style[0]}' 'DejaVu Sans'", &expected), 0);
    for (const std::string family : {"DejaVu Sans", "dejavu sans"}) {
        Orrin::Core::SystemFont::Face face;
        ASSERT_TRUE(Orrin::Core::SystemFont::familyFace(family, face)) << family;
        EXPECT_EQ(face.path + "|" + face.style, expected);
        EXPECT_EQ(face.family, "DejaVu Sans");
        EXPECT_EQ(face.index, 0);
    }
    Orrin::Core::SystemFont::Face none;
    EXPECT_FALSE(Orrin::Core::SystemFont::familyFace("No Such Family", none));
    EXPECT_TRUE(none.path.empty());
    EXPECT_FALSE(Orrin::Core::SystemFont::familyFace("", none));
    EXPECT_FALSE(Orrin::Core::SystemFont::familyFace(std::string("DejaVu\0Sans", 11), none));
}

}  // namespace
