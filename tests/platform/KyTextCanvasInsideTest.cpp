// The text canvas: descriptions, line breaking and truncation, fitting, and the drawn picture
// against ImageMagick's own rendering of the same font.

#include "platform/KyTextCanvasInside.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/RenderSettings.h"
#include "text/FontFace.h"
#include "text/TextBuilder.h"

using Orrin::Core::Color;
using Orrin::Core::FontFace;
using Orrin::Core::KyTextCanvasInside;
using Orrin::Core::RenderSettings;
using Orrin::Core::Vec2;
using Orrin::Core::Vec4;

namespace {

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class KyTextCanvasInsideTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS(kSans);
        RenderSettings::loadFontFile(kSans);  // false when already registered
    }

    static std::unique_ptr<KyTextCanvasInside> fromJson(const std::string& json) {
        rapidjson::Document doc;
        doc.Parse(json.c_str());
        return std::make_unique<KyTextCanvasInside>(doc);
    }

    // A canvas of DejaVu Sans with the whole area for the text.
    static std::unique_ptr<KyTextCanvasInside> canvas(const std::string& text, int size, double width, double height) {
        auto c = std::make_unique<KyTextCanvasInside>();
        c->setFont("DejaVuSans");
        c->setFontSize(size);
        c->setCanvasSize(Vec2(static_cast<float>(width), static_cast<float>(height)));
        c->setTextArea(Vec4(0, 0, static_cast<float>(width), static_cast<float>(height)));
        c->setContent(text);
        return c;
    }

    // The height of n lines of DejaVu Sans at size, as the canvas stacks them.
    static double linesHeight(size_t n, int size) {
        auto face = Orrin::Core::TextBuilder::loadFontFaceFromFile(kSans, "", "", "");
        const FontFace::Metrics m = face->metrics(static_cast<float>(size));
        return static_cast<double>(n) *
               (m[FontFace::kAscent] + m[FontFace::kDescent] + std::max(0.0f, m[FontFace::kLineGap]));
    }
};

TEST_F(KyTextCanvasInsideTest, DescriptionsReadInOrderAndSkipWhatIsMalformed) {
    struct Case {
        const char* json;
        Vec2 canvas;
        Vec4 area;
    };
    const Case cases[] = {
        // "editSize" first: the later "area" and "size" are ignored.
        {R"({"ui": {"editSize": [300, 100], "area": [1, 2, 3, 4]}, "size": [50, 60]})", {300, 100}, {0, 0, 300, 100}},
        // "area" first: "editSize" still replaces it.
        {R"({"size": [50, 60], "ui": {"area": [1, 2, 3, 4], "editSize": [300, 100]}})", {300, 100}, {0, 0, 300, 100}},
        {R"({"size": [50, 60], "ui": {"area": [1, 2, 3, 4]}})", {50, 60}, {1, 2, 3, 4}},
        // Wrong kinds and short arrays are skipped.
        {R"({"size": [50], "ui": {"area": [1, 2, 3], "editSize": "big"}})", {0, 0}, {0, 0, 0, 0}},
        {R"({"size": ["50", 60], "ui": {"area": [1, 2, 3, 4.5]}})", {0, 0}, {0, 0, 0, 0}},
        {R"([1, 2])", {0, 0}, {0, 0, 0, 0}},
        {R"({"ui": 5})", {0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto canvas = fromJson(c.json);
        EXPECT_EQ(canvas->canvasSize(), c.canvas);
        EXPECT_EQ(canvas->textArea(), c.area);
    }

    auto full = fromJson(R"({"ui": {"default": "Hi", "font": "system", "size": 30, "fill": "#80FF0000",
                              "stroke": "nonsense", "width": 3, "align": 2, "size": "x"}})");
    EXPECT_EQ(full->content(), "Hi");
    EXPECT_EQ(full->font(), "system");
    EXPECT_EQ(full->fontSize(), 30);
    EXPECT_EQ(full->strokeWidth(), 3);
    EXPECT_EQ(full->alignment(), 2);
    Color fill, stroke;
    ASSERT_TRUE(full->fillColor(fill));
    EXPECT_EQ(fill, Color(1, 0, 0, 128.0f / 255.0f));
    ASSERT_TRUE(full->strokeColor(stroke));
    EXPECT_EQ(stroke, Color(1, 1, 1, 1));  // text that is not a colour is white

    // The area turned into the bitmap's bottom-up frame.
    auto framed = fromJson(R"({"size": [200, 100], "ui": {"area": [5, 10, 50, 20]}})");
    EXPECT_EQ(framed->framePath(), Vec4(5, 70, 50, 20));
}

TEST_F(KyTextCanvasInsideTest, LinesBreakAtSpacesCharactersOrNotAtAll) {
    // DejaVu Sans 20: "a" is 12.26 px wide, a space 6.36 px.
    struct Case {
        const char* what;
        const char* text;
        int mode;
        double width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"word", "aaa bbb ccc", KyTextCanvasInside::BreakByWordWrapping, 90, {"aaa bbb ", "ccc"}},
        {"word, long word split",
         "aaaaaaaaaa b",
         KyTextCanvasInside::BreakByWordWrapping,
         40,
         {"aaa", "aaa", "aaa", "a b"}},
        {"character", "aaa bbb ccc", KyTextCanvasInside::BreakByCharWrapping, 90, {"aaa bbb ", "ccc"}},
        {"character, in a word", "aaaaa", KyTextCanvasInside::BreakByCharWrapping, 40, {"aaa", "aa"}},
        {"paragraphs", "ab\n\ncd\n", KyTextCanvasInside::BreakByWordWrapping, 500, {"ab", "", "cd"}},
        // DejaVu has no CJK glyphs: they come from the CJK face fontconfig offers, 1 em (20 px) each.
        {"CJK breaks anywhere",
         "\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80",
         KyTextCanvasInside::BreakByWordWrapping,
         65,
         {"\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80", "\xE4\xB8\x80"}},
        {"clipping keeps one line", "aaa bbb ccc", KyTextCanvasInside::BreakByClipping, 40, {"aaa bbb ccc"}},
        {"tail", "start of the end", KyTextCanvasInside::BreakByTruncatingTail, 80, {"start\xE2\x80\xA6"}},
        {"head",
         "start of the end",
         KyTextCanvasInside::BreakByTruncatingHead,
         60,
         {"\xE2\x80\xA6"
          "end"}},
        {"middle", "start of the end", KyTextCanvasInside::BreakByTruncatingMiddle, 70, {"st\xE2\x80\xA6nd"}},
        {"fits untruncated", "start", KyTextCanvasInside::BreakByTruncatingTail, 500, {"start"}},
        {"no room at all", "start", KyTextCanvasInside::BreakByTruncatingTail, 5, {"\xE2\x80\xA6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto canvas = this->canvas(c.text, 20, c.width, 400);
        canvas->setLineBreak(c.mode);
        EXPECT_EQ(canvas->layoutLines(), c.lines);
    }
}

TEST_F(KyTextCanvasInsideTest, FittingStopsAtTheFirstSizeThatFitsAndNeverBelowFour) {
    const std::string text = "The quick brown fox jumps over the lazy dog near the river bank";
    auto canvas = this->canvas(text, 60, 200, 40);
    canvas->adjustSize();
    const int fitted = canvas->fontSize();
    ASSERT_GE(fitted, 4);
    ASSERT_LT(fitted, 60);
    EXPECT_LE(linesHeight(canvas->layoutLines().size(), fitted) + 1, 40.0);
    canvas->setFontSize(fitted + 1);
    EXPECT_GT(linesHeight(canvas->layoutLines().size(), fitted + 1) + 1, 40.0) << "the next size up must not fit";

    // A text that already fits keeps its size; one that never fits ends at 4; 3 stays 3.
    auto fits = this->canvas("Hi", 12, 200, 40);
    fits->adjustSize();
    EXPECT_EQ(fits->fontSize(), 12);
    auto never = this->canvas(text, 30, 200, 3);
    never->adjustSize();
    EXPECT_EQ(never->fontSize(), 4);
    auto tiny = this->canvas(text, 3, 200, 3);
    tiny->adjustSize();
    EXPECT_EQ(tiny->fontSize(), 3);
    // A huge starting size ends in the same place as a modest one, without a layout per point.
    auto huge = this->canvas(text, 2000000000, 200, 40);
    huge->adjustSize();
    EXPECT_EQ(huge->fontSize(), fitted);
}

TEST_F(KyTextCanvasInsideTest, HelloMatchesImageMagicksInkAndStaysInItsArea) {
    KY_REQUIRE_TOOLS("convert", "identify");
    kytest::TempDir dir;
    auto canvas = fromJson(R"({"size": [400, 100], "ui": {"default": "Hello", "font": "DejaVuSans", "size": 48,
                                "fill": "#FFFFFF", "area": [0, 10, 400, 80]}})");
    const std::string png = dir.file("hello.png");
    ASSERT_TRUE(canvas->saveToPath(png));
    std::string identify;
    ASSERT_EQ(kytest::runCommand("identify -format '%wx%h' '" + png + "'", &identify), 0);
    EXPECT_EQ(identify, "400x100");

    const std::vector<uint8_t> rgba = kytest::magickRGBA(png);
    ASSERT_EQ(rgba.size(), 400u * 100u * 4u);
    const std::vector<int> box = kytest::alphaBox(rgba, 400, 100);
    EXPECT_GE(box[1], 10);
    EXPECT_LE(box[3], 90);
    EXPECT_LE(box[0], 6) << "left aligned";
    std::string magick;
    ASSERT_EQ(
        kytest::runCommand("convert -font '" + kSans + "' -pointsize 48 label:Hello -trim -format '%w' info:", &magick),
        0);
    EXPECT_NEAR(box[2] - box[0], std::stoi(magick), 3);
    // White text, straight alpha in the file.
    bool opaqueWhite = false;
    for (size_t i = 0; i < rgba.size(); i += 4)
        opaqueWhite |= rgba[i + 3] == 255 && rgba[i] == 255 && rgba[i + 1] == 255 && rgba[i + 2] == 255;
    EXPECT_TRUE(opaqueWhite);
}

TEST_F(KyTextCanvasInsideTest, OutlineUnderFillAndNothingWithoutColours) {
    auto canvas = this->canvas("O", 60, 140, 100);
    canvas->setTextArea(Vec4(20, 0, 100, 100));
    const std::vector<uint8_t> empty = canvas->getCanvasData();
    ASSERT_EQ(empty.size(), 140u * 100u * 4u);
    EXPECT_EQ(kytest::alphaBox(empty, 140, 100)[0], INT_MAX) << "no fill and no outline: transparent";

    canvas->setFillColor(Color(1, 1, 1, 1));
    const std::vector<uint8_t> fillOnly = canvas->getCanvasData();
    canvas->setStrokeColor(Color(1, 0, 0, 1));
    EXPECT_EQ(canvas->getCanvasData(), fillOnly) << "a stroke colour with width 0 draws no outline";

    canvas->setStrokeWidth(20);  // 12 px at 60 points
    const std::vector<uint8_t> both = canvas->getCanvasData();
    const std::vector<int> fillBox = kytest::alphaBox(fillOnly, 140, 100);
    const std::vector<int> bothBox = kytest::alphaBox(both, 140, 100);
    EXPECT_LE(bothBox[0], fillBox[0] - 4);
    EXPECT_GE(bothBox[2], fillBox[2] + 4);
    // Outside the fill the outline is red; where the fill is solid the fill is on top.
    int red = 0, whiteOverOutline = 0;
    for (size_t i = 0; i < both.size(); i += 4) {
        if (fillOnly[i + 3] == 0 && both[i + 3] == 255 && both[i] == 255 && both[i + 1] == 0) ++red;
        if (fillOnly[i + 3] == 255) whiteOverOutline += both[i + 1] == 255;
    }
    EXPECT_GT(red, 50);
    EXPECT_GT(whiteOverOutline, 50);

    // Sizes that cannot be drawn give no picture and no file.
    canvas->setCanvasSize(Vec2(0, 100));
    EXPECT_TRUE(canvas->getCanvasData().empty());
    canvas->setCanvasSize(Vec2(1e9f, 100));
    EXPECT_TRUE(canvas->getCanvasData().empty());
    EXPECT_FALSE(canvas->saveToPath(""));
}

TEST_F(KyTextCanvasInsideTest, AlignmentAndLinesThatDoNotFitTheArea) {
    auto left = this->canvas("ab", 20, 200, 60);
    left->setFillColor(Color(1, 1, 1, 1));
    const std::vector<int> l = kytest::alphaBox(left->getCanvasData(), 200, 60);
    auto right = this->canvas("ab", 20, 200, 60);
    right->setFillColor(Color(1, 1, 1, 1));
    right->setAlignment(KyTextCanvasInside::AlignRight);
    const std::vector<int> r = kytest::alphaBox(right->getCanvasData(), 200, 60);
    auto centre = this->canvas("ab", 20, 200, 60);
    centre->setFillColor(Color(1, 1, 1, 1));
    centre->setAlignment(KyTextCanvasInside::AlignCenter);
    const std::vector<int> c = kytest::alphaBox(centre->getCanvasData(), 200, 60);
    EXPECT_LE(l[0], 3);
    EXPECT_GE(r[2], 197);
    EXPECT_NEAR((c[0] + c[2]) / 2.0, 100, 2);

    // Three lines in an area two lines high: the third is not drawn.
    const double two = linesHeight(2, 20);
    auto lines = this->canvas("a\nb\nc", 20, 100, 100);
    lines->setTextArea(Vec4(0, 0, 100, static_cast<float>(two + 2)));
    lines->setFillColor(Color(1, 1, 1, 1));
    const std::vector<int> box = kytest::alphaBox(lines->getCanvasData(), 100, 100);
    EXPECT_LE(box[3], static_cast<int>(two + 2));
    EXPECT_EQ(lines->layoutLines().size(), 3u);
    EXPECT_GT(box[3], static_cast<int>(linesHeight(1, 20))) << "the second line is drawn";
}

// Thousands of characters fitted into a tall canvas (as kyhost text draws them): every line is
// drawn whole, one font line height below the one before it. The words have no ascenders or
// descenders, so each line's ink is a band of the x-height with a gap to the next; their many stems
// make rows that cross many edges.
TEST_F(KyTextCanvasInsideTest, LongTextsDrawEveryLineAtItsPlace) {
    for (const size_t characters : {7000u, 8000u, 9000u, 10000u}) {
        SCOPED_TRACE(characters);
        std::string text;
        while (text.size() < characters) text += "mnm ";
        text.resize(characters);
        auto c = canvas(text, 30, 1080, 1920);
        c->setFillColor(Color(1, 1, 1, 1));
        c->setAlignment(KyTextCanvasInside::AlignCenter);
        c->adjustSize();
        const size_t lines = c->layoutLines().size();
        std::vector<uint8_t> rgba;
        EXPECT_EQ(kytest::captureLog([&] { rgba = c->getCanvasData(); }).find("cut"), std::string::npos);
        ASSERT_EQ(rgba.size(), 1080u * 1920u * 4u);
        // The ink's rows, in bands.
        std::vector<std::pair<int, int>> bands;
        for (int y = 0; y < 1920; ++y) {
            bool ink = false;
            for (int x = 0; x < 1080 && !ink; ++x) ink = rgba[(static_cast<size_t>(y) * 1080 + x) * 4 + 3] > 0;
            if (!ink) continue;
            if (!bands.empty() && bands.back().second == y) {
                bands.back().second = y + 1;
            } else {
                bands.push_back({y, y + 1});
            }
        }
        ASSERT_EQ(bands.size(), lines);
        EXPECT_GT(lines, 20u);
        const double step = linesHeight(1, c->fontSize());
        for (size_t n = 1; n < bands.size(); ++n) {
            EXPECT_NEAR(bands[n].first - bands[0].first, static_cast<double>(n) * step, 1.5) << "line " << n;
            EXPECT_NEAR(bands[n].second - bands[n].first, bands[0].second - bands[0].first, 1) << "line " << n;
        }
    }
}

// More text than the canvas holds at the smallest size: whole lines are drawn, and the log says
// where the text is cut.
TEST_F(KyTextCanvasInsideTest, TextPastWhatTheCanvasHoldsIsCutAtALineWithAWarning) {
    std::string text;
    while (text.size() < 3000) text += "word ";
    auto c = canvas(text, 96, 200, 40);
    c->setFillColor(Color(1, 1, 1, 1));
    c->adjustSize();
    EXPECT_EQ(c->fontSize(), KyTextCanvasInside::kMinFittedFontSize);
    const size_t lines = c->layoutLines().size();
    const size_t held = static_cast<size_t>(40 / linesHeight(1, c->fontSize()));
    ASSERT_GT(lines, held);
    const std::string log = kytest::captureLog([&] { EXPECT_FALSE(c->getCanvasData().empty()); });
    EXPECT_NE(log.find("the text is cut after line " + std::to_string(held)), std::string::npos) << log;
}

TEST_F(KyTextCanvasInsideTest, SystemEmptyAndUnknownFontNamesDrawWithTheSystemFont) {
    auto draw = [](const std::string& font) {
        auto c = canvas("Ag", 30, 120, 50);
        c->setFont(font);
        c->setFillColor(Color(1, 1, 1, 1));
        return c->getCanvasData();
    };
    const std::vector<uint8_t> system = draw("system");
    ASSERT_FALSE(system.empty());
    EXPECT_NE(kytest::alphaBox(system, 120, 50)[0], INT_MAX);
    EXPECT_EQ(draw(""), system);
    EXPECT_EQ(draw("NoSuchFont-Regular"), system);
}

}  // namespace

// A family name finds the family's regular face, registered or only installed (fontconfig); a
// name that is neither is refused (false and a log line) and draws with the system font.
TEST_F(KyTextCanvasInsideTest, FamilyNamesResolveAndUnknownNamesAreRefused) {
    const std::string serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    KY_REQUIRE_TOOLS(serif);
    auto draw = [](const std::string& font, bool known) {
        auto c = canvas("Ag", 30, 120, 50);
        EXPECT_EQ(c->setFont(font), known) << font;
        c->setFillColor(Color(1, 1, 1, 1));
        return c->getCanvasData();
    };
    const std::vector<uint8_t> book = draw("DejaVuSans", true);
    EXPECT_EQ(draw("DejaVu Sans", true), book) << "the family's regular face";
    EXPECT_EQ(draw("dejavu sans", true), book);
    // Registered after its family was drawn: the same face either way.
    const std::vector<uint8_t> installed = draw("DejaVu Serif", true);
    EXPECT_NE(installed, book);
    RenderSettings::loadFontFile(serif);
    EXPECT_EQ(draw("DejaVuSerif", true), installed);
    const std::vector<uint8_t> system = draw("system", true);
    EXPECT_TRUE(draw("", true) == system);
    std::string log = kytest::captureLog([&] { EXPECT_EQ(draw("No Such Family", false), system); });
    EXPECT_NE(log.find("No Such Family"), std::string::npos);
}
