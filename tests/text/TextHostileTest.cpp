// Hostile documents: malformed UTF-8, very long texts, sizes that are zero, negative or absurd, a
// missing font, and user text that looks like a format string. Each gives a log line or a defined
// result and never a crash (the suite also runs under the address and undefined sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "TextTestUtil.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;
using namespace kytext;

namespace {

// Byte counts of the laid-out characters.
std::vector<int> byteCounts(const std::vector<TextBuilder::LayoutData>& layout) {
    std::vector<int> counts;
    for (const auto& d : layout) counts.push_back(d.byteCount);
    return counts;
}

}  // namespace

TEST(TextHostileTest, MalformedUtf8NeverReadsPastTheContent) {
    KY_REQUIRE_TOOLS(kSans);
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> counts;
        size_t firstOffset;  // where the first record starts in the content
    };
    const Case cases[] = {
        {"lead byte at the end announces three bytes", "ab\xE4", {1, 1, 1}, 0},
        {"four-byte lead with one continuation", "\xF0\x9F", {2}, 0},
        {"lead followed by a plain letter",
         "\xE4"
         "a",
         {1, 1},
         0},
        {"bytes announcing more than four",
         "\xFF\xFE"
         "a",
         {1, 1, 1},
         0},
        {"continuation bytes without a lead",
         "\x80\xBF"
         "a",
         {1},
         2},
        {"a zero byte ends the content", std::string("a\0\xE4\x80", 4), {1}, 0},
        {"valid sequences stay whole", "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", {2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        auto b = builder(c.text, 30.0f);
        std::vector<TextBuilder::LayoutData> layout;
        ImagePtr atlas(b->cacheTextureAndLayout(layout));
        ASSERT_TRUE(atlas) << c.name;
        EXPECT_EQ(byteCounts(layout), c.counts) << c.name;
        // Every record's bytes lie inside the builder's content (records point into it) and are the
        // content's own bytes.
        const std::string content = b->content();
        const char* base = layout.front().bytes - c.firstOffset;
        for (const auto& d : layout) {
            const size_t at = static_cast<size_t>(d.bytes - base);
            EXPECT_LE(at + d.byteCount, content.size()) << c.name;
            EXPECT_EQ(std::string(d.bytes, d.byteCount), content.substr(at, d.byteCount)) << c.name;
        }
        ImagePtr picture(b->drawToData(nullptr, false));
        EXPECT_TRUE(picture) << c.name;
    }
}

TEST(TextHostileTest, HostileTable) {
    KY_REQUIRE_TOOLS(kSans);
    kytest::TempDir dir;
    struct Row {
        const char* name;
        std::function<std::unique_ptr<TextBuilder>()> make;
        // Expected: a picture (with its size when not 0), an atlas, and a log text.
        bool picture;
        uint32_t width;
        uint32_t height;
        bool atlas;
        const char* log;
    };
    const std::string longText(100000, 'x');
    const Row rows[] = {
        {"100,000 characters on one line: too wide for a picture, a blank one instead",
         [&] { return builder(longText, 20.0f); }, true, 50, 50, true, "cannot make a picture"},
        {"size 0", [] { return builder("abc", 0.0f); }, true, 50, 50, false, "font_size:0.000000"},
        {"negative size", [] { return builder("abc", -12.0f); }, true, 50, 50, false, "font_size:-12.000000"},
        {"NaN size", [] { return builder("abc", std::numeric_limits<float>::quiet_NaN()); }, true, 50, 50, false, ""},
        {"huge size", [] { return builder("abc", 1e9f); }, true, 50, 50, false, "cannot make"},
        {"infinite stroke",
         [] {
             auto b = builder("abc", 20.0f);
             b->setStrokeWidth(std::numeric_limits<float>::infinity());
             return b;
         },
         true, 50, 50, false, "cannot make"},
        {"missing font",
         [&] {
             auto b = builder("abc", 20.0f, dir.file("missing.ttf"));
             return b;
         },
         false, 0, 0, false, "Failed to load a font (err="},
        {"no font at all", [] { return std::make_unique<TextBuilder>("abc", TextBuilder::kFontCacheNone); }, false, 0,
         0, false, "Failed to load a font"},
        {"a box of negative size from JSON wraps to a huge one; an old-layout picture is refused",
         [] {
             auto b = builder("abc", 20.0f);
             b->setTextType(1);
             b->setLayoutAsOldVersion(true);
             b->setTextBox(0, 0, static_cast<uint32_t>(-5), static_cast<uint32_t>(-5));
             return b;
         },
         false, 0, 0, true, "cannot make a blank picture"},
        {"user text that looks like a format string", [] { return builder("%s%n%s%d", 0.0f); }, true, 50, 50, false,
         "text:%s%n%s%d font_size:"},
        {"a font path that looks like a format string", [&] { return builder("a", 20.0f, dir.file("%s%n%x.ttf")); },
         false, 0, 0, false, "load a font : "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<TextBuilder> b = row.make();
        ImagePtr picture;
        ImagePtr atlas;
        std::vector<TextBuilder::LayoutData> layout;
        const std::string log = kytest::captureLog([&] {
            picture.reset(b->drawToData(nullptr, false));
            atlas.reset(b->cacheTextureAndLayout(layout));
        });
        EXPECT_EQ(picture != nullptr, row.picture);
        if (picture && row.width != 0) {
            EXPECT_EQ(picture->width, row.width);
            EXPECT_EQ(picture->height, row.height);
        }
        EXPECT_EQ(atlas != nullptr, row.atlas);
        EXPECT_NE(log.find(row.log), std::string::npos) << log.substr(0, 2000);
    }
    // The format-looking font path is logged as it stands.
    const std::string log =
        kytest::captureLog([&] { builder("a", 20.0f, dir.file("%s%n%x.ttf"))->drawToData(nullptr, 0); });
    EXPECT_NE(log.find(dir.file("%s%n%x.ttf")), std::string::npos);
}

TEST(TextHostileTest, HostileDescriptions) {
    KY_REQUIRE_TOOLS(kSans);
    const char* descriptions[] = {
        R"({"default": 5, "size": "big", "fill": [], "editSize": [1, "a", 3, 4], "area": {}, "width": 1e300})",
        R"({"default": "x", "size": -2147483648, "max": -1, "type": 2, "editSize": [2147483647, 2147483647]})",
        R"({"default": "x", "img_start": [1e300, -1e300], "a": "no", "box_text": "yes", "adapt": 1})",
        R"({"type": "2", "bound": [0, 0, 0, 0], "character_space": 2147483647, "line_height": -2147483648})",
    };
    for (const char* d : descriptions) {
        Vec2 offset;
        ImagePtr img(TextBuilder::drawImage(std::string(d), kSans, &offset, false));
        EXPECT_TRUE(std::isfinite(offset.x) && std::isfinite(offset.y)) << d;
        if (img) {
            EXPECT_GT(img->width, 0u);
            EXPECT_GT(img->height, 0u);
        }
    }
}

// A megabyte of text lays out and draws only its first kMaxCharacters characters (line breaks
// count), with a log line, so a title cannot cost seconds and hundreds of megabytes a frame.
TEST(TextHostileTest, TextIsBoundedToItsFirstCharacters) {
    KY_REQUIRE_TOOLS(kSans);
    std::string megabyte;
    while (megabyte.size() < (1u << 20)) megabyte += "Long title \xE6\xBC\xA2\n";
    for (const std::string& text : {megabyte, std::string(1u << 20, '\n') + "a"}) {
        auto b = builder(text, 12.0f);
        std::vector<TextBuilder::LayoutData> layout;
        ImagePtr atlas;
        const std::string log = kytest::captureLog([&] { atlas.reset(b->cacheTextureAndLayout(layout)); });
        EXPECT_LE(layout.size(), size_t{TextBuilder::kMaxCharacters});
        EXPECT_NE(log.find("only the first 10000 are drawn"), std::string::npos) << log.substr(0, 500);
    }
    // A text within the bound is drawn whole, without the line.
    auto b = builder(std::string(TextBuilder::kMaxCharacters, 'x'), 12.0f);
    std::vector<TextBuilder::LayoutData> layout;
    const std::string log = kytest::captureLog([&] { ImagePtr atlas(b->cacheTextureAndLayout(layout)); });
    EXPECT_EQ(layout.size(), size_t{TextBuilder::kMaxCharacters});
    EXPECT_EQ(log.find("only the first"), std::string::npos);
}
