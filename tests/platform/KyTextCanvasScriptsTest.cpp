// The text canvas with complex scripts, font fallback and colour emoji, against PIL's HarfBuzz
// layout (raqm); and its vertical centring and fitting of long words against ImageMagick.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/KyTextCanvasInside.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "support/TextReference.h"
#include "template/RenderSettings.h"
#include "text/TextBuilder.h"

using Orrin::Core::Color;
using Orrin::Core::KyTextCanvasInside;
using Orrin::Core::RenderSettings;
using Orrin::Core::Vec2;
using Orrin::Core::Vec4;

namespace {

// This path serves the requirement check, the font registration and the reference drawing, so the
// canvas and PIL or ImageMagick work from one font file.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kDevanagari = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
// The CJK and emoji files are not passed to loadFontFile in these tests: a canvas reaches them
// through the "system" font, which is the fallback under test.
const std::string kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// White text of the font (a registered name; "system" for none) on a width x height canvas.
std::unique_ptr<KyTextCanvasInside> canvas(const std::string& text, const std::string& font, int size, int width,
                                           int height) {
    // The text area covers the whole canvas, so ink boxes read from the buffer are in canvas
    // pixels. Alignment and line breaking keep their defaults; a test that needs others sets them
    // on the returned canvas before it reads pixels or lines.
    auto c = std::make_unique<KyTextCanvasInside>();
    c->setFont(font);
    c->setFontSize(size);
    c->setCanvasSize(Vec2(static_cast<float>(width), static_cast<float>(height)));
    c->setTextArea(Vec4(0, 0, static_cast<float>(width), static_cast<float>(height)));
    c->setFillColor(Color(1, 1, 1, 1));
    c->setContent(text);
    return c;
}

}  // namespace

TEST(KyTextCanvasScriptsTest, ComplexScriptsMatchPilsShapedLayout) {
    KY_REQUIRE_TOOLS(kSans, kDevanagari);
    KY_REQUIRE_PIL_RAQM();
    RenderSettings::loadFontFile(kSans);
    RenderSettings::loadFontFile(kDevanagari);
    // Each case needs more than placing glyphs in stored order: Arabic letters join, digits run
    // left to right inside Hebrew, and Devanagari signs combine with their consonants or move
    // around them.
    const struct {
        const char* what;
        std::string path;
        std::string font;
        std::string text;
    } cases[] = {
        {"Arabic", kSans, "DejaVuSans",
         "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85"},
        {"Hebrew with digits", kSans, "DejaVuSans",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 2024 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
        {"Devanagari", kDevanagari, "Lohit-Devanagari",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
         "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The size of 48 must equal the one given to PIL below, and 700 pixels leave room for one
        // line, as PIL does not wrap.
        auto text = canvas(c.text, c.font, 48, 700, 100);
        const kytest::Plane ours = kytest::alphaOf(text->getCanvasData(), 700, 100);
        const kytest::Plane shaped = kytest::pilTextAlpha(c.path, 0, 48, c.text, true);
        ASSERT_FALSE(shaped.pixels.empty());
        const double withShaping = kytest::inkCorrelation(ours, shaped);
        EXPECT_GE(withShaping, 0.9);
        // A high score alone could also come from unshaped text that looks much alike. The margin
        // rules that out: with 0.95 against the shaped reference, the unshaped one must score
        // below 0.90.
        EXPECT_GT(withShaping, kytest::inkCorrelation(ours, kytest::pilTextAlpha(c.path, 0, 48, c.text, false)) + 0.05);
    }
}

TEST(KyTextCanvasScriptsTest, RightToLeftParagraphsAlignRightWhenNatural) {
    KY_REQUIRE_TOOLS(kSans);
    RenderSettings::loadFontFile(kSans);
    // The box holds left, top, right and bottom in that order, so [0] is the left edge of the ink
    // and [2] the right.
    auto draw = [](const std::string& text) {
        auto c = canvas(text, "DejaVuSans", 20, 300, 40);
        c->setAlignment(KyTextCanvasInside::AlignNatural);
        return kytest::alphaBox(c->getCanvasData(), 300, 40);
    };
    EXPECT_LE(draw("abc")[0], 3) << "left to right: left";
    // The text ends in Latin letters but begins with Hebrew: the first strong letter sets the
    // paragraph's direction, and the whole line moves to the right edge.
    EXPECT_GE(draw("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc")[2], 296) << "right to left: right";
}

TEST(KyTextCanvasScriptsTest, ChineseWithTheSystemFontMatchesTheCjkFace) {
    KY_REQUIRE_TOOLS(kCjk);
    KY_REQUIRE_PIL_RAQM();
    const std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";
    auto c = canvas(text, "system", 48, 400, 100);
    const kytest::Plane ours = kytest::alphaOf(c->getCanvasData(), 400, 100);
    // The canvas was given no CJK font by name, so a score this high shows that the fallback
    // picked this very face, not another one or boxes for absent glyphs.
    EXPECT_GE(kytest::inkCorrelation(ours, kytest::pilTextAlpha(kCjk, 0, 48, text, true)), 0.9);
}

TEST(KyTextCanvasScriptsTest, EmojiAreColoured) {
    KY_REQUIRE_TOOLS(kEmoji);
    auto c = canvas("\xF0\x9F\x8D\x95\xF0\x9F\x98\x80", "system", 48, 200, 80);
    const std::vector<uint8_t> rgba = c->getCanvasData();
    ASSERT_EQ(rgba.size(), 200u * 80u * 4u);
    // The fill is white, so coloured pixels can come only from the glyphs' own colours; emoji
    // drawn as plain filled outlines would give none.
    const int coloured = kytest::colouredPixels(rgba);
    EXPECT_GT(coloured, 600);
}

TEST(KyTextCanvasScriptsTest, LinesAreCentredVerticallyAsImageMagicksLabel) {
    KY_REQUIRE_TOOLS("convert", kSans);
    RenderSettings::loadFontFile(kSans);
    // The ink's top row and height in ImageMagick's centred label of the same font and size.
    std::string magick;
    // '%@' prints the box of the ink as WxH+X+Y, without the empty margin around it.
    ASSERT_EQ(kytest::runCommand("convert -background none -fill white -font '" + kSans +
                                     "' -pointsize 96 -size 1080x200 -gravity center label:'Hello World' "
                                     "-format '%@' info:",
                                 &magick),
              0);
    // For "540x88+270+56", stoi reads 88 after the 'x' and stops at the '+'; the number after the
    // second '+' is the top, 56. The ink's bottom is then expected near 56 + 88 = 144.
    const size_t plus = magick.find('+'), x = magick.find('x');
    ASSERT_NE(plus, std::string::npos);
    const int height = std::stoi(magick.substr(x + 1));
    const int top = std::stoi(magick.substr(magick.find('+', plus + 1) + 1));
    auto c = canvas("Hello World", "DejaVuSans", 96, 1080, 200);
    c->setAlignment(KyTextCanvasInside::AlignCenter);
    const std::vector<int> box = kytest::alphaBox(c->getCanvasData(), 1080, 200);
    EXPECT_NEAR(box[1], top, 2);
    EXPECT_NEAR(box[3], top + height, 2);
}

TEST(KyTextCanvasScriptsTest, FittingShrinksALongWordBeforeBreakingIt) {
    KY_REQUIRE_TOOLS("convert", kSans);
    RenderSettings::loadFontFile(kSans);
    const std::string word = "Supercalifragilisticexpialidocious";
    auto c = canvas(word, "DejaVuSans", 96, 1080, 200);
    c->adjustSize();
    EXPECT_EQ(c->layoutLines(), std::vector<std::string>{word}) << "kept whole at size " << c->fontSize();
    // As wide as ImageMagick's caption, which shrinks the size to keep the word whole.
    std::string magick;
    // No -pointsize is given, so caption chooses the size that fills the box. The output "1080
    // 1040x70+20+65" gives 1040, the number after the space.
    ASSERT_EQ(kytest::runCommand("convert -background none -fill white -font '" + kSans +
                                     "' -size 1080x200 -gravity center caption:" + word + " -format '%w %@' info:",
                                 &magick),
              0);
    const int magickWidth = std::stoi(magick.substr(magick.find(' ') + 1));
    c->setAlignment(KyTextCanvasInside::AlignCenter);
    const std::vector<int> box = kytest::alphaBox(c->getCanvasData(), 1080, 200);
    // The tolerance below is not enough by itself: for a reference 1060 wide, 4% would let through
    // ink of 1102, wider than the canvas.
    EXPECT_LE(box[2] - box[0], 1080);
    EXPECT_NEAR(box[2] - box[0], magickWidth, magickWidth * 0.04);
    // At the smallest size a word wider than the line is still broken; character wrapping never shrinks.
    auto narrow = canvas(word, "DejaVuSans", 96, 60, 200);
    narrow->adjustSize();
    EXPECT_EQ(narrow->fontSize(), KyTextCanvasInside::kMinFittedFontSize);
    // Ten letters at size 20 are wider than 40 pixels, but breaking between letters makes them
    // fit, so adjustSize has no reason to touch the size. The mode must be set before adjustSize
    // is called.
    auto chars = canvas("aaaaaaaaaa", "DejaVuSans", 20, 40, 200);
    chars->setLineBreak(KyTextCanvasInside::BreakByCharWrapping);
    chars->adjustSize();
    EXPECT_EQ(chars->fontSize(), 20);
}

TEST(KyTextCanvasScriptsTest, HostileBidiTextIsBoundedAndDrawn) {
    KY_REQUIRE_TOOLS(kSans);
    RenderSettings::loadFontFile(kSans);
    // A megabyte of Arabic: only the characters that can be drawn are shaped.
    std::string arabic;
    while (arabic.size() < (1u << 20)) arabic += "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ";
    // Each round adds 9 bytes, four letters of two bytes and a space, so the text ends at
    // 1,048,581 bytes, or 582,545 characters.
    auto big = canvas(arabic, "DejaVuSans", 12, 400, 400);
    size_t characters = 0;
    // Bytes are halved because the letters take two each; a round of 9 bytes counts as about 4.
    for (const std::string& line : big->layoutLines()) characters += line.size() / 2;
    EXPECT_LE(characters, size_t{Orrin::Core::TextBuilder::kMaxCharacters});
    // alphaBox leaves INT_MAX as the left edge when it finds no ink, so this checks that the
    // shortened text is still drawn.
    EXPECT_NE(kytest::alphaBox(big->getCanvasData(), 400, 400)[0], INT_MAX);
    // Unbalanced embeddings, isolates and overrides, cut sequences and stray continuation bytes.
    for (const std::string& text : {std::string("\xE2\x80\xAB\xE2\x80\xAB\xE2\x80\xAE abc \xD7\x90"),
                                    std::string("\xE2\x81\xA7\xD7\x90 (1 2] \xE2\x81\xA9"), std::string("\xD8\xB3\xD8"),
                                    std::string("\x80\x80\xD7\x90\xBF"), std::string("\xE2\x80\xAC\xE2\x80\xAC")}) {
        auto c = canvas(text, "DejaVuSans", 20, 200, 60);
        // Only the buffer's size, 48,000 bytes, is checked: how such text looks is not fixed, but
        // it must yield a full canvas even when there is little or nothing to draw.
        EXPECT_EQ(c->getCanvasData().size(), 200u * 60u * 4u);
    }
}
