// kyhost text against ImageMagick: the text centred both ways as a centred label, a colour emoji
// font taken as a font, font families taken and what is no font refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "support/TextReference.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// ImageMagick's ink box of a picture: x0, y0, x1, y1 (exclusive).
std::vector<int> magickInk(const std::string& picture) {
    std::string out;
    if (kytest::runCommand("convert '" + picture + "' -format '%@' info:", &out) != 0) return {};
    int w = 0, h = 0, x = 0, y = 0;
    if (std::sscanf(out.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4) return {};
    return {x, y, x + w, y + h};
}

}  // namespace

TEST(KyhostTextTest, HelloWorldSitsWhereImageMagicksCentredLabelDoes) {
    KY_REQUIRE_TOOLS("convert", kSans);
    kytest::TempDir dir;
    const std::string ours = dir.file("ours.png");
    const std::string magick = dir.file("magick.png");
    ASSERT_EQ(
        kytest::runCommand("'" + kKyhost + "' text 'Hello World' '" + ours + "' --font '" + kSans + "' 2>/dev/null"),
        0);
    ASSERT_EQ(kytest::runCommand("convert -background none -fill white -font '" + kSans +
                                 "' -pointsize 96 -size 1080x200 -gravity center label:'Hello World' '" + magick + "'"),
              0);
    const std::vector<int> a = magickInk(ours), b = magickInk(magick);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 3) << "edge " << i;
}

TEST(KyhostTextTest, AColourEmojiFontIsAFont) {
    KY_REQUIRE_TOOLS("convert", kEmoji);
    kytest::TempDir dir;
    const std::string out = dir.file("emoji.png");
    ASSERT_EQ(kytest::runCommand("'" + kKyhost + "' text '\xF0\x9F\x8D\x95' '" + out + "' --font '" + kEmoji +
                                 "' 2>/dev/null"),
              0);
    const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
    ASSERT_EQ(rgba.size(), 1080u * 200u * 4u);
    const int coloured = kytest::colouredPixels(rgba);
    EXPECT_GT(coloured, 1000);
}

// --font takes a font file or a font family; a folder, a file that is no font and a name no font
// has are refused with exit status 1 and a one-line message naming them, and no picture is written.
TEST(KyhostTextTest, FontIsAFileOrAFamilyOrRefused) {
    KY_REQUIRE_TOOLS(kSans);
    kytest::TempDir dir;
    const std::string notAFont = dir.file("notes.ttf");
    ASSERT_TRUE(kytest::writeText(notAFont, "not a font"));
    const std::string byFile = dir.file("file.png");
    ASSERT_EQ(kytest::runCommand("'" + kKyhost + "' text Ag '" + byFile + "' --font '" + kSans + "' 2>/dev/null"), 0);
    const std::vector<uint8_t> fileRgba = kytest::magickRGBA(byFile);
    ASSERT_FALSE(fileRgba.empty());
    // The family drawn from its regular face, as the file names it.
    for (const std::string family : {"DejaVu Sans", "dejavu sans"}) {
        const std::string out = dir.file("family.png");
        ASSERT_EQ(kytest::runCommand("'" + kKyhost + "' text -y Ag '" + out + "' --font '" + family + "' 2>/dev/null"),
                  0)
            << family;
        EXPECT_TRUE(kytest::magickRGBA(out) == fileRgba) << family;
    }
    for (const std::string& font : {dir.path(), notAFont, std::string("No Such Family"), dir.file("missing.ttf")}) {
        const std::string out = dir.file("refused.png");
        std::string err;
        EXPECT_EQ(
            kytest::runCommand("'" + kKyhost + "' text Ag '" + out + "' --font '" + font + "' 2>&1 >/dev/null", &err),
            1)
            << font;
        EXPECT_NE(err.find(font), std::string::npos) << err;
        // One line, the refusal: no word of a font that would be used instead.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("system font"), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(out)) << font;
    }
}
