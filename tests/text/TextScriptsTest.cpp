// Complex scripts (bidi runs, joining, conjuncts) and font fallback in the text renderer, against
// PIL's HarfBuzz layout (raqm) as the outside reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "TextTestUtil.h"
#include "support/TextReference.h"
#include "text/TextBreaks.h"
#include "text/TextShaper.h"

using namespace Orrin::Core;
using namespace kytext;

namespace {

const std::string kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

kytest::Plane drawn(TextBuilder& b) {
    ImagePtr image(b.drawToData(nullptr, false));
    if (image == nullptr) return {};
    return kytest::alphaOfWords(image->pixels, static_cast<int>(image->width), static_cast<int>(image->height));
}

}  // namespace

TEST(TextScriptsTest, ComplexScriptsMatchPilsShapedLayout) {
    KY_REQUIRE_TOOLS(kSans, kDevanagari);
    KY_REQUIRE_PIL_RAQM();
    const struct {
        const char* what;
        std::string font;
        std::string text;
    } cases[] = {
        {"Arabic", kSans,
         "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85"},
        {"Hebrew with digits", kSans, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 2024 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
        {"Devanagari", kDevanagari,
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
         "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = builder(c.text, 48.0f, c.font);
        const kytest::Plane ours = drawn(*b);
        const kytest::Plane shaped = kytest::pilTextAlpha(c.font, 0, 48, c.text, true);
        const kytest::Plane unshaped = kytest::pilTextAlpha(c.font, 0, 48, c.text, false);
        ASSERT_FALSE(shaped.pixels.empty());
        const double withShaping = kytest::inkCorrelation(ours, shaped);
        EXPECT_GE(withShaping, 0.9);
        EXPECT_GT(withShaping, kytest::inkCorrelation(ours, unshaped) + 0.05) << "closer to the shaped layout";
    }
}

TEST(TextScriptsTest, RightToLeftRecordsComeInVisualOrder) {
    KY_REQUIRE_TOOLS(kSans);
    // "abc" then Hebrew alef bet: the Hebrew letters are laid out right to left after the Latin.
    auto b = builder("abc \xD7\x90\xD7\x91", 20.0f);
    std::vector<TextBuilder::LayoutData> layout;
    ImagePtr atlas(b->cacheTextureAndLayout(layout));
    ASSERT_EQ(layout.size(), 6u);
    for (size_t i = 1; i < layout.size(); ++i) EXPECT_GT(layout[i].layoutRect.x, layout[i - 1].layoutRect.x);
    EXPECT_EQ(std::string(layout[4].bytes, layout[4].byteCount), "\xD7\x91") << "bet left of alef";
    EXPECT_EQ(std::string(layout[5].bytes, layout[5].byteCount), "\xD7\x90");
}

TEST(TextScriptsTest, ChineseFallsBackToTheCjkFace) {
    KY_REQUIRE_TOOLS(kSans, kCjk);
    KY_REQUIRE_PIL_RAQM();
    const std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";  // "hello world"
    auto b = builder(text, 48.0f);                                                // DejaVu Sans has no CJK glyphs
    const kytest::Plane ours = drawn(*b);
    EXPECT_GE(kytest::inkCorrelation(ours, kytest::pilTextAlpha(kCjk, 0, 48, text, true)), 0.9);
    // The atlas of the GPU path takes its glyphs from the same face.
    std::vector<TextBuilder::LayoutData> layout;
    ImagePtr atlas(b->cacheTextureAndLayout(layout));
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_NEAR(layout[1].layoutRect.x - layout[0].layoutRect.x, 48.0f, 1.0f) << "a CJK face's full-width advance";
}

TEST(TextScriptsTest, ColourEmojiIsDrawnInColour) {
    KY_REQUIRE_TOOLS(kSans, kEmoji);
    // Pizza (which DejaVu Sans lacks) and a grinning face (which it draws in outline, but which is
    // shown as an emoji by default) come from the colour emoji face, drawn from its bitmap strike
    // scaled to 48 pixels.
    for (const std::string emoji : {"\xF0\x9F\x8D\x95", "\xF0\x9F\x98\x80"}) {
        auto b = builder("a" + emoji, 48.0f);
        b->setFontColor(0xFFFFFFFFu);
        ImagePtr image(b->drawToData(nullptr, false));
        ASSERT_NE(image, nullptr);
        const int coloured = kytest::colouredWords(image->pixels);
        EXPECT_GT(coloured, 300) << emoji << ": coloured, not white text";
        EXPECT_GE(image->height, 40u);
        EXPECT_LE(image->height, 80u) << "scaled from the 109-pixel strike";
    }
    // The face itself opens (colour fonts of bitmap strikes are fonts too).
    EXPECT_NE(TextBuilder::loadFontFaceFromFile(kEmoji, "", "", ""), nullptr);
}

TEST(TextScriptsTest, HostileBidiTextIsLaidOut) {
    KY_REQUIRE_TOOLS(kSans);
    for (const std::string& text : {std::string("\xE2\x80\xAB\xE2\x80\xAB\xE2\x80\xAE abc \xD7\x90\n\xD7\x91 x"),
                                    std::string("\xE2\x81\xA7\xD7\x90 (1 2] \xE2\x81\xA9"), std::string("\xD8\xB3\xD8"),
                                    std::string("\x80\x80\xD7\x90\xBF"), std::string(20000, '\xD7') + "\x90"}) {
        auto b = builder(text, 20.0f);
        std::vector<TextBuilder::LayoutData> layout;
        ImagePtr atlas(b->cacheTextureAndLayout(layout));
        EXPECT_LE(layout.size(), size_t{TextBuilder::kMaxCharacters});
        ImagePtr picture(b->drawToData(nullptr, false));
        EXPECT_NE(picture, nullptr);
    }
}

// Thousands of characters no face has, and thousands of CJK characters over many ranges, ask the
// system's fonts once per range, not once per character.
TEST(TextScriptsTest, ManyMissingAndFallbackCharactersLayOut) {
    KY_REQUIRE_TOOLS(kSans);
    std::string text;
    auto append = [&](uint32_t c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    };
    for (uint32_t c = 0xE000; c < 0xE000 + 4000; ++c) append(c);  // private use: no face
    for (uint32_t c = 0x4E00; c < 0x4E00 + 5000; ++c) append(c);  // CJK over 40 ranges
    auto b = builder(text, 12.0f);
    std::vector<TextBuilder::LayoutData> layout;
    ImagePtr atlas(b->cacheTextureAndLayout(layout));
    EXPECT_EQ(layout.size(), 9000u);
}

// Builders on different threads find their fallback faces at once (the font files' bytes and the
// fallback's choices are shared) and draw the same picture.
TEST(TextScriptsTest, FallbackFacesAreFoundFromManyThreads) {
    KY_REQUIRE_TOOLS(kSans, kCjk);
    const std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8D\x95";
    std::vector<std::vector<uint32_t>> pictures(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < pictures.size(); ++i) {
        threads.emplace_back([&, i] {
            auto b = builder(text, 24.0f);
            ImagePtr image(b->drawToData(nullptr, false));
            if (image != nullptr) pictures[i] = image->pixels;
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_FALSE(pictures[0].empty());
    for (size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], pictures[0]);
}

// What a reader takes as one character is shaped as one: a flag (two regional indicators), a
// keycap, emoji sequences, Hangul jamo and combining marks, each one cluster; the emoji give the
// glyphs hb-shape gives with the colour emoji face, one each.
TEST(TextScriptsTest, GraphemeClustersAreShapedAsOne) {
    KY_REQUIRE_TOOLS("hb-shape", kSans, kEmoji);
    kytest::ScopedEnv posix("LC_ALL", "POSIX");
    const struct {
        const char* what;
        std::string text;
        bool emoji;
    } cases[] = {
        {"flag", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", true},
        {"keycap", "#\xEF\xB8\x8F\xE2\x83\xA3", true},
        {"keycap digit", "1\xEF\xB8\x8F\xE2\x83\xA3", true},
        {"ZWJ family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", true},
        {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true},
        {"tag flag",
         "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81"
         "\xBF",
         true},
        {"Hangul jamo", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", false},
        {"e with acute, decomposed", "e\xCC\x81", false},
        {"e with two marks, decomposed", "e\xCC\xA3\xCC\x82", false},
    };
    auto face = TextBuilder::loadFontFaceFromFile(kSans, "", "", "");
    ASSERT_TRUE(face);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& around : {std::string(), std::string("a")}) {
            const std::string text = around + c.text + around;
            const auto clusters = TextShaper::shapeParagraph(text.data(), text.size(), *face);
            ASSERT_EQ(clusters.size(), 1 + 2 * around.size());
            const TextShaper::Cluster& one = clusters[around.size()];
            EXPECT_EQ(text.substr(one.begin, one.end - one.begin), c.text);
            if (!c.emoji) continue;
            std::vector<uint32_t> ids;
            for (const FontFace::Glyph& g : one.glyphs) ids.push_back(g.id);
            EXPECT_TRUE(one.face->hasColor());
            EXPECT_EQ(ids, hbShapeIds(kEmoji, c.text));
            EXPECT_EQ(ids.size(), 1u);
        }
        // The text layout keeps them as one record.
        auto b = builder("a" + c.text, 32.0f);
        std::vector<TextBuilder::LayoutData> layout;
        ImagePtr atlas(b->cacheTextureAndLayout(layout));
        ASSERT_EQ(layout.size(), 2u);
        EXPECT_EQ(std::string(layout[1].bytes, layout[1].byteCount), c.text);
    }
    // A base and its marks in one face: the decomposed letter draws the glyph hb-shape composes.
    const auto clusters = TextShaper::shapeParagraph("e\xCC\x81", 3, *face);
    ASSERT_EQ(clusters.size(), 1u);
    std::vector<uint32_t> ids;
    for (const FontFace::Glyph& g : clusters[0].glyphs) ids.push_back(g.id);
    EXPECT_EQ(ids, hbShapeIds(kSans, "e\xCC\x81"));
}

// A joiner after a letter stays with the letter, and what follows starts a cluster of its own
// where ICU's grapheme rules say so: the family after "a" + joiner is still one family glyph, the
// glyph hb-shape draws for it with the colour emoji face.
TEST(TextScriptsTest, AJoinerAfterALetterGluesNothingToIt) {
    KY_REQUIRE_TOOLS("hb-shape", kSans, kEmoji);
    kytest::ScopedEnv posix("LC_ALL", "POSIX");
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string zwj = "\xE2\x80\x8D";
    const struct {
        const char* what;
        std::string text;
        std::string emoji;  // the cluster that is one glyph of the emoji face, if any
    } cases[] = {
        {"letter, joiner, family", "a" + zwj + family, family},
        {"letter, joiner, thumbs up with tone", "a" + zwj + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
         "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"letter, joiner, letter", "a" + zwj + "b", ""},
        {"letter, non-joiner, letter",
         "a\xE2\x80\x8C"
         "b",
         ""},
        {"family, joiner, letter", family + zwj + "b", family + zwj},
    };
    auto face = TextBuilder::loadFontFaceFromFile(kSans, "", "", "");
    ASSERT_TRUE(face);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<size_t> icu = kytest::icuGraphemeBreaks(c.text);
        ASSERT_FALSE(icu.empty());
        const auto clusters = TextShaper::shapeParagraph(c.text.data(), c.text.size(), *face);
        std::set<size_t> starts;
        for (const TextShaper::Cluster& one : clusters) {
            if (one.begin > 0) starts.insert(one.begin);
        }
        EXPECT_EQ(starts, icu);
        if (c.emoji.empty()) continue;
        const auto emoji = std::find_if(clusters.begin(), clusters.end(), [&](const TextShaper::Cluster& one) {
            return c.text.compare(one.begin, one.end - one.begin, c.emoji) == 0 &&
                   one.end - one.begin == c.emoji.size();
        });
        ASSERT_NE(emoji, clusters.end());
        std::vector<uint32_t> ids;
        for (const FontFace::Glyph& g : emoji->glyphs) ids.push_back(g.id);
        EXPECT_TRUE(emoji->face->hasColor());
        EXPECT_EQ(ids, hbShapeIds(kEmoji, c.emoji));
    }
}

// Composed (NFC) and decomposed (NFD) Vietnamese draw alike, as PIL's HarfBuzz layout draws them.
TEST(TextScriptsTest, ComposedAndDecomposedMarksDrawAlike) {
    KY_REQUIRE_TOOLS(kSans);
    KY_REQUIRE_PIL_RAQM();
    const std::string nfc = "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t c\xC3\xB3 d\xE1\xBA\xA5u";
    const std::string nfd = "Tie\xCC\x82\xCC\x81ng Vie\xCC\xA3\xCC\x82t co\xCC\x81 da\xCC\x82\xCC\x81u";
    auto composed = builder(nfc, 48.0f);
    auto decomposed = builder(nfd, 48.0f);
    const kytest::Plane a = drawn(*composed);
    const kytest::Plane b = drawn(*decomposed);
    ASSERT_FALSE(a.pixels.empty());
    ASSERT_FALSE(b.pixels.empty());
    EXPECT_GE(kytest::inkCorrelation(a, b), 0.97);
    EXPECT_EQ(a.width, b.width);
    EXPECT_GE(kytest::inkCorrelation(b, kytest::pilTextAlpha(kSans, 0, 48, nfd, true)), 0.9);
}

// Scripts written without spaces between words: a line may end between the words ICU's
// dictionaries find (ICU's own iterator over UTF-16, in the script's locale, as the reference).
TEST(TextScriptsTest, LinesMayEndBetweenWordsOfScriptsWithoutSpaces) {
    const struct {
        const char* locale;
        std::string text;
    } cases[] = {
        {"th",
         "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2\xE0\xB8\x87\xE0\xB9\x88"
         "\xE0\xB8\xB2\xE0\xB8\xA2\xE0\xB8\x99\xE0\xB8\xB4\xE0\xB8\x94\xE0\xB9\x80\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\xA2"
         "\xE0\xB8\xA7"},
        {"lo",
         "\xE0\xBA\xAA\xE0\xBA\xB0\xE0\xBA\x9A\xE0\xBA\xB2\xE0\xBA\x8D\xE0\xBA\x94\xE0\xBA\xB5\xE0\xBA\x9B\xE0\xBA\xB5"
         "\xE0\xBB\x83\xE0\xBB\x9D\xE0\xBB\x88"},
        {"km",
         "\xE1\x9E\x9F\xE1\x9E\xBD\xE1\x9E\x9F\xE1\x9F\x92\xE1\x9E\x8F\xE1\x9E\xB8\xE1\x9E\x86\xE1\x9F\x92\xE1\x9E\x93"
         "\xE1\x9E\xB6\xE1\x9F\x86\xE1\x9E\x90\xE1\x9F\x92\xE1\x9E\x98\xE1\x9E\xB8"},
        {"my",
         "\xE1\x80\x99\xE1\x80\x84\xE1\x80\xBA\xE1\x80\xB9\xE1\x80\x82\xE1\x80\x9C\xE1\x80\xAC\xE1\x80\x95\xE1\x80\xAB"
         "\xE1\x80\x94\xE1\x80\xB1\xE1\x80\x80\xE1\x80\xB1\xE1\x80\xAC\xE1\x80\x84\xE1\x80\xBA\xE1\x80\xB8\xE1\x80\x9C"
         "\xE1\x80\xAC\xE1\x80\xB8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const std::set<size_t> reference = kytest::icuLineBreaks(c.text, c.locale);
        ASSERT_FALSE(reference.empty()) << "ICU finds the words";
        const std::vector<uint32_t> breaks = TextBreaks::lineBreaks(c.text.data(), c.text.size());
        EXPECT_EQ(std::set<size_t>(breaks.begin(), breaks.end()), reference);
        // Every break lies between two grapheme clusters.
        const std::vector<uint32_t> starts = TextBreaks::graphemeStarts(c.text.data(), c.text.size());
        for (uint32_t at : breaks) EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), at)) << at;
    }
}
