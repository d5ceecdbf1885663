// Text layout: lines, limits, alignment, vertical boxes, re-layout with animation offsets, and
// shaping against HarfBuzz's command-line shaper.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "TextTestUtil.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;
using namespace kytext;

namespace {

std::vector<TextBuilder::LayoutData> layoutOf(TextBuilder& b, ImagePtr* atlasOut = nullptr) {
    std::vector<TextBuilder::LayoutData> layout;
    ImagePtr atlas(b.cacheTextureAndLayout(layout));
    if (atlasOut != nullptr) *atlasOut = std::move(atlas);
    return layout;
}

}  // namespace

TEST(TextLayoutTest, LineBreaksAndCarriageReturns) {
    KY_REQUIRE_TOOLS(kSans);
    auto b = builder("a\n\nb", 20.0f);
    auto layout = layoutOf(*b);
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout[0].line, 0);
    EXPECT_EQ(layout[1].line, 2);
    EXPECT_FLOAT_EQ(layout[1].layoutRect.y - layout[0].layoutRect.y, 2 * 20.0f * 1.2f);

    // A carriage return counts toward no limit but stays in its line as a character.
    auto r = builder("a\r\nbc", 20.0f);
    r->setMaxCount(2);
    layout = layoutOf(*r);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(std::string(layout[1].bytes, layout[1].byteCount), "\r");
    EXPECT_EQ(layout[1].line, 0);
    EXPECT_EQ(std::string(layout[2].bytes, layout[2].byteCount), "b");
    EXPECT_EQ(layout[2].line, 1);

    // A canvas limits point text: characters wrap at its width, lines stop at its height.
    auto c = builder("MMMMMMMMMM", 50.0f, kMono);
    c->setCanvasSize(100, 130);
    layout = layoutOf(*c);
    ASSERT_EQ(layout.size(), 6u);  // three lines of three would need 2 * 60 + ascent > 130
    EXPECT_EQ(layout[5].line, 1);
}

TEST(TextLayoutTest, AlignmentOfPointAndBoxText) {
    KY_REQUIRE_TOOLS(kMono);
    struct Case {
        uint32_t textType;
        uint32_t alignment;
        float expectLeft;  // of the line "MM" (two cells of 30.1 px at size 50)
    };
    const float w = 2 * 50.0f * 1233 / 2048;
    const Case cases[] = {{0, 0, 0.0f},
                          {0, 1, -w},
                          {0, 2, -w / 2},
                          {0, 7, 0.0f},
                          {1, 0, 10.0f},
                          {1, 1, 10.0f + 200 - w},
                          {1, 2, 10.0f + (200 - w) / 2}};
    for (const Case& c : cases) {
        auto b = builder("MM\nMM", 50.0f, kMono);
        b->setTextType(c.textType);
        b->setTextBox(10, 0, 200, 300);
        b->setAlignment(c.alignment);
        auto layout = layoutOf(*b);
        ASSERT_EQ(layout.size(), 4u);
        const float unaligned = layout[0].layoutRect.x;
        EXPECT_FLOAT_EQ(unaligned, c.textType == 0 ? 0.0f : 10.0f);
        ASSERT_TRUE(b->layoutWithAnim(layout, std::vector<TextBuilder::AnimOffsets>(layout.size())));
        for (int i : {0, 2}) {
            EXPECT_NEAR(layout[i].animatedRect.x, c.expectLeft, 1e-3) << c.textType << "/" << c.alignment;
            EXPECT_FLOAT_EQ(layout[i].animatedRect.y, layout[i].layoutRect.y);
        }
    }
}

TEST(TextLayoutTest, BoxOverflowAndVerticalBoxes) {
    KY_REQUIRE_TOOLS(kMono);
    // The first baseline (0.7 x size) already below the box: nothing when not adaptive.
    auto low = builder("ab", 50.0f, kMono);
    low->setTextType(1);
    low->setTextBox(0, 0, 300, 30);
    EXPECT_TRUE(layoutOf(*low).empty());
    // A blank picture of the box instead of text.
    ImagePtr blank(low->drawToData(nullptr, true));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->width, 300u);
    EXPECT_EQ(blank->height, 30u);

    // Vertical box at (0, 0, 200, 400): origin at the top-right corner turned, (0, -200); lines of
    // 400 along x, a depth of 200 across.
    auto v = builder("MMMMMMMMMMMMMMMM", 50.0f, kMono);
    v->setTextType(1);
    v->setTextDirection(1);
    v->setTextBox(0, 0, 200, 400);
    auto layout = layoutOf(*v);
    ASSERT_FALSE(layout.empty());
    const float ascent = v->fontMetrics()[FontFace::kAscent];
    EXPECT_FLOAT_EQ(layout[0].layoutRect.x, 0.0f);
    EXPECT_NEAR(layout[0].layoutRect.y, -200.0f + 35.0f - ascent, 1e-3);
    // 13 cells of 30.1 px fit in 400.
    EXPECT_EQ(layout[12].line, 0);
    EXPECT_EQ(layout[13].line, 1);

    // Vertical multi-byte characters stand upright: the cell is as wide as the line.
    auto cjk = builder("\xE6\xBC\xA2\xE5\xAD\x97", 40.0f);
    cjk->setTextDirection(1);
    layout = layoutOf(*cjk);
    ASSERT_EQ(layout.size(), 2u);
    const auto& m = cjk->fontMetrics();
    EXPECT_NEAR(layout[0].advance.width, m[FontFace::kAscent] + m[FontFace::kBoxYMax], 1e-3);
}

// A box text longer than its box says how much of it is cut, naming the text; an empty text says
// nothing.
TEST(TextLayoutTest, ACutBoxTextSaysWhatIsCutAndAnEmptyOneNothing) {
    KY_REQUIRE_TOOLS(kMono);
    std::string text;
    while (text.size() < 500) text += "word ";
    text.resize(500);
    auto b = builder(text, 40.0f, kMono);
    b->setTextType(1);
    b->setTextBox(0, 0, 600, 200);
    std::vector<TextBuilder::LayoutData> layout;
    const std::string log = kytest::captureLog([&] { layout = layoutOf(*b); });
    ASSERT_FALSE(layout.empty());
    ASSERT_LT(layout.size(), 500u);
    std::set<int> lines;
    for (const TextBuilder::LayoutData& d : layout) lines.insert(d.line);
    EXPECT_LE(lines.size(), 5u);
    const std::string cut = std::to_string(500 - layout.size()) + " of its 500 characters are cut";
    EXPECT_NE(log.find(cut), std::string::npos) << log;
    EXPECT_NE(log.find("\"word word word"), std::string::npos) << log;
    EXPECT_EQ(log.find(text), std::string::npos) << "the text is named by its start";

    // What fits says nothing.
    auto fits = builder("word word", 40.0f, kMono);
    fits->setTextType(1);
    fits->setTextBox(0, 0, 600, 200);
    EXPECT_EQ(kytest::captureLog([&] { EXPECT_EQ(layoutOf(*fits).size(), 9u); }).find("cut"), std::string::npos);

    auto empty = builder("", 40.0f, kMono);
    empty->setTextType(1);
    empty->setTextBox(0, 0, 600, 200);
    const std::string quiet = kytest::captureLog([&] { EXPECT_TRUE(layoutOf(*empty).empty()); });
    EXPECT_EQ(quiet.find("WARN"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("font_size"), std::string::npos) << quiet;
}

TEST(TextLayoutTest, LayoutWithAnimationOffsets) {
    KY_REQUIRE_TOOLS(kMono);
    auto b = builder("ABC\nDE", 50.0f, kMono);
    auto layout = layoutOf(*b);
    ASSERT_EQ(layout.size(), 5u);
    std::vector<TextBuilder::AnimOffsets> anim(5);
    for (auto& a : anim) a.tracking = Vec2(4.0f, 1.0f);
    anim[3].lineSpacing = Vec2(0.0f, 10.0f);
    anim[4].lineSpacing = Vec2(0.0f, 20.0f);
    ASSERT_TRUE(b->layoutWithAnim(layout, anim));
    // First record of a line ignores its own tracking x; every record adds x + y to the advance.
    EXPECT_FLOAT_EQ(layout[0].animatedRect.x, layout[0].layoutRect.x);
    EXPECT_FLOAT_EQ(layout[1].animatedRect.x, layout[1].layoutRect.x + 1 + 4);
    EXPECT_FLOAT_EQ(layout[2].animatedRect.x, layout[2].layoutRect.x + 1 + 5 + 4);
    // The second line moves by the mean line spacing of its characters.
    EXPECT_FLOAT_EQ(layout[3].animatedRect.y, layout[3].layoutRect.y + 15.0f);
    EXPECT_FLOAT_EQ(layout[0].animatedRect.y, layout[0].layoutRect.y);

    // Any record type with tracking and lineSpacing members.
    struct Anim {
        Vec2 tracking;
        Vec2 lineSpacing;
    };
    std::vector<Anim> plain(5);
    ASSERT_TRUE(b->layoutWithAnim(layout, plain));
    EXPECT_FLOAT_EQ(layout[2].animatedRect.x, layout[2].layoutRect.x);

    std::vector<TextBuilder::LayoutData> none;
    std::string log = kytest::captureLog([&] { EXPECT_FALSE(b->layoutWithAnim(none, plain)); });
    EXPECT_NE(log.find("layout_datas empty"), std::string::npos);
}

TEST(TextLayoutTest, ShapingMatchesHbShape) {
    KY_REQUIRE_TOOLS("hb-shape", kSans, kDevanagari);
    // As on a fresh machine, whose shell has no LANG: the POSIX locale.
    kytest::ScopedEnv posix("LC_ALL", "POSIX");
    struct Case {
        std::string font;
        std::string word;
        size_t codePoints;  // 0: shaped whole
    };
    const Case cases[] = {
        {kSans, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", 0},                                                // Arabic "salam"
        {kDevanagari, "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", 0},  // "namaste"
        {kSans, "Hello", 5},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> reference = hbShapeIds(c.font, c.word);
        ASSERT_FALSE(reference.empty()) << c.word;
        auto face = TextBuilder::loadFontFaceFromFile(c.font, "", "", "");
        ASSERT_TRUE(face);
        std::vector<FontFace::Glyph> glyphs;
        face->shape(c.word.data(), static_cast<int>(c.word.size()), glyphs);
        std::vector<uint32_t> ids;
        for (const auto& g : glyphs) ids.push_back(g.id);
        EXPECT_EQ(ids, reference) << c.word;
        for (uint32_t id : ids) EXPECT_NE(id, 0u) << c.word << ": the font covers the script";

        auto b = builder(c.word, 40.0f, c.font);
        auto layout = layoutOf(*b);
        if (c.codePoints != 0) {
            // Latin: the layout measures every code point on its own, one record each, and each
            // shapes as hb-shape shapes it alone.
            EXPECT_EQ(layout.size(), c.codePoints) << c.word;
            for (const auto& d : layout) {
                const std::string one(d.bytes, d.byteCount);
                face->shape(one.data(), static_cast<int>(one.size()), glyphs);
                ASSERT_FALSE(glyphs.empty());
                EXPECT_EQ(glyphs[0].id, hbShapeIds(c.font, one).at(0)) << c.word;
            }
            continue;
        }
        // Scripts that join and reorder are shaped whole: one record per cluster hb-shape makes of
        // the word (a conjunct, a ligature), starting where that cluster starts.
        ASSERT_FALSE(layout.empty());
        const char* base = layout.front().bytes;
        for (const auto& d : layout) base = std::min(base, d.bytes);
        std::set<uint32_t> starts;
        for (const auto& d : layout) starts.insert(static_cast<uint32_t>(d.bytes - base));
        EXPECT_EQ(std::vector<uint32_t>(starts.begin(), starts.end()), hbShapeClusters(c.font, c.word)) << c.word;
    }
}
