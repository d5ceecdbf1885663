// The text document: the description JSON, packed colours, setters, user overrides and the
// choice of a face inside a font file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "TextTestUtil.h"
#include "support/LogCapture.h"
#include "template/JsonUtil.h"
#include "text/UserTextData.h"

using namespace Orrin::Core;
using namespace kytext;

namespace {

// Applies a description to a builder. A failed assertion leaves only this helper, not the calling
// test. The document is destroyed on return, so later checks depend on what the builder has kept
// for itself.
void load(TextBuilder& b, const std::string& json) {
    rapidjson::Document doc;
    ASSERT_TRUE(JsonUtil::parse(doc, json.c_str(), json.size())) << json;
    b.loadFromJson(doc);
}

// Layout records of the GPU path for the builder.
std::vector<TextBuilder::LayoutData> layoutOf(TextBuilder& b) {
    // The returned atlas is owned here and released on return; the callers need only the records,
    // which outlive it.
    std::vector<TextBuilder::LayoutData> layout;
    ImagePtr atlas(b.cacheTextureAndLayout(layout));
    return layout;
}

std::string textOf(const std::vector<TextBuilder::LayoutData>& layout) {
    std::string s;
    // The bytes are appended by count, since a character may take several of them. Characters
    // without a record, such as line breaks or text that did not fit, are absent from the result.
    for (const auto& d : layout) s.append(d.bytes, d.byteCount);
    return s;
}

}  // namespace

// One table of the document's values: each row loads a description (or sets values) into a fresh
// builder and checks what it means.
TEST(TextDocumentTest, ValueTable) {
    KY_REQUIRE_TOOLS(kMono);
    struct Row {
        const char* name;
        const char* json;
        // The builder is passed as mutable because a check may set further values or run a layout,
        // which changes the builder's metrics.
        std::function<void(TextBuilder&)> check;
    };
    const Row rows[] = {
        {"8-digit colour, alpha first", R"({"fill": "#80FF0000"})",
         [](TextBuilder& b) { EXPECT_EQ(b.fontColor(), 0x80FF0000u); }},
        {"3-digit colour", R"({"fill": "#F00", "stroke": "#00F"})",
         [](TextBuilder& b) {
             // Each digit is doubled and the alpha becomes FF: F00 turns into FF0000 with FF in
             // front.
             EXPECT_EQ(b.fontColor(), 0xFFFF0000u);
             EXPECT_EQ(b.strokeColor(), 0xFF0000FFu);
         }},
        {"not a colour string keeps opaque white", R"({"fill": 5})",
         [](TextBuilder& b) { EXPECT_EQ(b.fontColor(), 0xFFFFFFFFu); }},
        {"fractional size is skipped", R"({"size": 36.5})",
         [](TextBuilder& b) { EXPECT_FLOAT_EQ(b.fontSize(), 20.0f); }},
        {"integer size", R"({"size": 36})", [](TextBuilder& b) { EXPECT_FLOAT_EQ(b.fontSize(), 36.0f); }},
        {"width 0.05 draws no outline", R"({"width": 0.05})", [](TextBuilder& b) { EXPECT_EQ(b.strokeWidth(), 0.0f); }},
        {"width 0.1 is kept", R"({"width": 0.1})", [](TextBuilder& b) { EXPECT_EQ(b.strokeWidth(), 0.1f); }},
        {"width 0.11", R"({"width": 0.11})", [](TextBuilder& b) { EXPECT_EQ(b.strokeWidth(), 0.11f); }},
        {"integer width", R"({"width": 3})", [](TextBuilder& b) { EXPECT_EQ(b.strokeWidth(), 3.0f); }},
        {"stroke over fill", R"({"strokeOverFill": true})", [](TextBuilder& b) { EXPECT_EQ(b.strokeStyle(), 0u); }},
        {"no type: editSize is a box", R"({"editSize": [1, 2, 300, 400]})",
         [](TextBuilder& b) {
             // The four numbers are read as x, y, width and height.
             EXPECT_EQ(b.textBoxStartX(), 1);
             EXPECT_EQ(b.textBoxStartY(), 2);
             EXPECT_EQ(b.textBoxWidth(), 300u);
             EXPECT_EQ(b.textBoxHeight(), 400u);
             EXPECT_FALSE(b.areaText());
         }},
        {"type 2: editSize is a size, area ignored", R"({"type": 2, "area": [5, 6, 7, 8], "editSize": [300, 100]})",
         [](TextBuilder& b) {
             // With type 2 the two numbers are width and height and the origin stays 0. The area
             // comes first in the document, yet none of it remains once editSize is given.
             EXPECT_EQ(b.textBoxStartX(), 0);
             EXPECT_EQ(b.textBoxWidth(), 300u);
             EXPECT_EQ(b.textBoxHeight(), 100u);
             EXPECT_FALSE(b.areaText());
         }},
        {"type 2: area without editSize", R"({"type": 2, "area": [5, 6, 7, 8]})",
         [](TextBuilder& b) {
             EXPECT_EQ(b.textBoxStartX(), 5);
             EXPECT_EQ(b.textBoxHeight(), 8u);
             EXPECT_TRUE(b.areaText());
         }},
        {"box_text as bool and int", R"({"box_text": true})", [](TextBuilder& b) { EXPECT_EQ(b.textType(), 1u); }},
        {"adapt false turns the standard line space off", R"({"adapt": false})",
         [](TextBuilder& b) {
             EXPECT_FALSE(b.standardLineSpace());
             EXPECT_FALSE(b.adaptive());
         }},
        {"line_height before adapt true is overridden", R"({"line_height": 50, "adapt": true})",
         [](TextBuilder& b) {
             // Members act in document order. The line height turns the standard line space off,
             // then adapt turns it on again; the stored 50 stays but no longer decides the spacing
             // mode.
             EXPECT_TRUE(b.standardLineSpace());
             EXPECT_EQ(b.lineSpace(), 50);
         }},
        {"later members override earlier ones", R"({"default": "a", "default": "b", "max": 2})",
         [](TextBuilder& b) {
             // The parser keeps both members of the same name, and the loader applies them in
             // turn, so "b" replaces "a".
             EXPECT_EQ(b.content(), "b");
             EXPECT_EQ(b.maxCount(), 2u);
         }},
        {"maxCount 3 counts no line break", R"({"default": "ab\ncd", "max": 3, "size": 30})",
         [](TextBuilder& b) {
             // a, b and c use up the count of 3, while the break between b and c is not counted
             // but still moves c to the second line. Only d is cut.
             const auto layout = layoutOf(b);
             EXPECT_EQ(textOf(layout), "abc");
             ASSERT_EQ(layout.size(), 3u);
             EXPECT_EQ(layout[2].line, 1);
         }},
        {"wrapping at a box width", R"({"default": "MMMMM", "size": 50, "box_text": 1, "editSize": [0, 0, 100, 400]})",
         [](TextBuilder& b) {
             // Mono advances are 0.602 em: three cells (90.3 px) fit in 100, the fourth would end at 120.4.
             const auto layout = layoutOf(b);
             ASSERT_EQ(layout.size(), 5u);
             EXPECT_NEAR(layout[0].advance.width, 30.1, 0.05);
             EXPECT_EQ(layout[2].line, 0);
             EXPECT_EQ(layout[3].line, 1);
             // The wrapped cell starts again at the left edge of the box.
             EXPECT_FLOAT_EQ(layout[3].layoutRect.x, 0.0f);
         }},
        {"fractional size scales the advance", R"({"default": "M"})",
         [](TextBuilder& b) {
             // The setter takes fractional sizes, unlike the "size" member. The font has 2048
             // units per em and an advance of 1233, so the expected width is 48.5 * 1233 / 2048,
             // about 29.2.
             b.setFontSize(48.5f);
             const auto layout = layoutOf(b);
             ASSERT_EQ(layout.size(), 1u);
             EXPECT_NEAR(layout[0].advance.width, 48.5 * 1233 / 2048, 1e-3);
         }},
        {"tiny size and width still lay out", R"({"default": "M", "width": 0.2})",
         [](TextBuilder& b) {
             b.setFontSize(0.01f);
             std::vector<TextBuilder::LayoutData> layout;
             ImagePtr atlas(b.cacheTextureAndLayout(layout));
             ASSERT_TRUE(atlas);
             ASSERT_EQ(layout.size(), 1u);
             EXPECT_NEAR(layout[0].advance.width, 0.01 * 1233 / 2048, 1e-6);
             ImagePtr picture(b.drawToData(nullptr, false));
             ASSERT_TRUE(picture);
             // The advance is only about 0.006 px, so the picture width has to be held at a
             // minimum of one pixel for there to be an image at all.
             EXPECT_EQ(picture->width, 1u);
         }},
        {"adaptive box text shrinks until it fits",
         R"({"default": "MMMMMMMMMM", "size": 40, "box_text": 1, "adapt": true, "editSize": [0, 0, 100, 40]})",
         [](TextBuilder& b) {
             // 40, 36, 32.4, ... until ten cells of 0.602 em fit in the box's lines.
             const auto layout = layoutOf(b);
             ASSERT_FALSE(layout.empty());
             // The metrics carry the size the search settled on, which the layout above has to
             // compute first; the size asked for was 40.
             const float size = b.fontMetrics()[FontFace::kSize];
             float tried = 40.0f;
             bool inSequence = false;
             // Replays the search: a step takes off a tenth of the size, but at least 1. Above 10
             // the sizes are 40, 36, 32.4, 29.16 and so on; below 10 they fall by 1. The result
             // must be one of these, within rounding.
             while (tried > 1.0f) {
                 if (std::fabs(tried - size) < 1e-3f) inSequence = true;
                 tried -= std::max(tried * 0.1f, 1.0f);
             }
             EXPECT_TRUE(inSequence) << size;
             EXPECT_LT(size, 40.0f);
             EXPECT_EQ(textOf(layout), "MMMMMMMMMM");
             // The same text one step larger overflows the box.
             TextBuilder larger(b);
             // Copying a builder drops its content and font, so both are given again. The adaptive
             // mode has to be off or this builder would shrink the text as well, and the standard
             // line space is set afterwards to keep the spacing comparable.
             larger.setContent(b.content());
             larger.setFontFromFile(kMono, "", "");
             larger.setAdaptive(false, false);
             larger.setStandardLineSpace(true);
             // Dividing by 0.9 undoes one step of a tenth, which is the step used while the larger
             // size is at least 10.
             larger.setFontSize(size / 0.9f);
             // Cells that do not fit the box get no record, so an overflow shows as fewer than
             // ten.
             EXPECT_LT(layoutOf(larger).size(), 10u);
         }},
        {"adaptive search from 5 stops at 2", R"({"default": "MMMM", "size": 20, "box_text": 1, "adapt": true,
            "editSize": [0, 0, 1, 5]})",
         [](TextBuilder& b) {
             std::vector<TextBuilder::LayoutData> layout;
             // At size 2 an M is about 1.2 px wide and the box only 1, so nothing can be placed
             // and no atlas is returned. The size 2 lies on the steps 5, 4, 3, 2; stepping down
             // from 20 would pass 2.57 and 1.57 instead.
             EXPECT_EQ(b.cacheTextureAndLayout(layout), nullptr);
             EXPECT_FLOAT_EQ(b.fontMetrics()[FontFace::kSize], 2.0f);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new builder per row keeps values from leaking into the next one. The font is set
        // before the description is loaded, so the rows that run a layout need not name one.
        TextBuilder b(TextBuilder::kFontCacheNone);
        b.setFontFromFile(kMono, "", "");
        load(b, row.json);
        row.check(b);
    }

    EXPECT_EQ(TextBuilder::convertColor(1, 1, 0, 0), 0xFFFF0000u);
    // The arguments are alpha, red, green, blue, and the scaled values are cut, not rounded: 0.5 *
    // 255 = 127.5 gives 7F, 0.2 * 255 = 51 gives 33, and 0.999 * 255 = 254.7 gives FE.
    EXPECT_EQ(TextBuilder::convertColor(0.5f, 0.2f, 1.0f, 0.999f), 0x7F33FFFEu);
    // One ASCII letter, one two-byte Latin-1 letter, one three-byte ideograph; nothing after a zero.
    EXPECT_EQ(TextBuilder::characterSize("a\xC3\xA9\xE6\xBC\xA2"), 3u);
    // The explicit length 5 keeps the zero and the letters after it in the string; built from the
    // literal alone, it would already end at "ab".
    EXPECT_EQ(TextBuilder::characterSize(std::string("ab\0cd", 5)), 2u);
}

TEST(TextDocumentTest, SettersAndCopies) {
    TextBuilder b("text", TextBuilder::kFontCacheLazy);
    EXPECT_FLOAT_EQ(b.fontSize(), 20.0f);
    // The largest 32-bit value stands for no limit.
    EXPECT_EQ(b.maxCount(), 4294967295u);
    EXPECT_EQ(b.fontColor(), 0xFFFFFFFFu);
    EXPECT_EQ(b.backgroundColor(), 0x00FFFFFFu);
    EXPECT_EQ(b.strokeColor(), 0xFF000000u);
    EXPECT_EQ(b.strokeStyle(), 1u);
    EXPECT_TRUE(b.standardLineSpace());
    EXPECT_FALSE(b.hasFont());
    // An explicit line space switches the standard one off, and turning the adaptive mode on below
    // switches it back on.
    b.setLineSpace(30);
    EXPECT_FALSE(b.standardLineSpace());
    b.setAdaptive(true, true);
    EXPECT_TRUE(b.standardLineSpace());
    b.setMaxCount(3);
    b.setFontSize(33.0f);
    b.setTextBox(1, 2, 3, 4);
    // In the lazy mode the file is not opened here, so a path that does not exist is accepted and
    // counts as having a font. A load error can only appear at the first layout.
    EXPECT_TRUE(b.setFontFromFile("/nowhere.ttf", "Fam", ""));
    EXPECT_TRUE(b.hasFont());

    // A copy keeps the style, such as size, text box, adaptive mode and cache mode. What belongs
    // to one text starts afresh: content, font, family, the adaptFill flag and the maximum count.
    // A caller has to set content and font again before drawing the copy.
    TextBuilder copy(b);
    EXPECT_EQ(copy.content(), "");
    EXPECT_FALSE(copy.hasFont());
    EXPECT_EQ(copy.fontFamily(), "");
    EXPECT_FALSE(copy.adaptFill());
    EXPECT_TRUE(copy.adaptive());
    EXPECT_EQ(copy.maxCount(), 4294967295u);
    EXPECT_FLOAT_EQ(copy.fontSize(), 33.0f);
    EXPECT_EQ(copy.textBoxHeight(), 4u);
    EXPECT_EQ(copy.fontCacheMode(), TextBuilder::kFontCacheLazy);
}

TEST(TextDocumentTest, FontFaceChoiceAndCacheModes) {
    KY_REQUIRE_TOOLS(kSansBold);
    // A family or style given empties the PostScript name.
    TextBuilder named(TextBuilder::kFontCacheNone);
    load(named, R"({"font": "DejaVuSans-Bold"})");
    named.setFontFromFile(kSansBold, "DejaVu Sans", "");
    EXPECT_EQ(named.fontName(), "");

    auto face = TextBuilder::loadFontFaceFromFile(kSansBold, "", "", "");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName(), "DejaVuSans-Bold");
    EXPECT_EQ(face->familyName(), "DejaVu Sans");
    EXPECT_EQ(face->styleName(), "Bold");
    // No face matches the names: the first usable face is chosen.
    face = TextBuilder::loadFontFaceFromFile(kSansBold, "Nope", "Other Family", "Regular");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->postScriptName(), "DejaVuSans-Bold");

    // Mode 1 loads at once and keeps the face; a failed load keeps no face and not the path.
    TextBuilder now(TextBuilder::kFontCacheNow);
    EXPECT_TRUE(now.setFontFromFile(kSansBold, "", ""));
    EXPECT_NE(now.fontFace(), nullptr);
    EXPECT_EQ(now.fontFile(), kSansBold);
    kytest::TempDir dir;
    // The failing call comes after a successful one on purpose. It drops the face loaded before,
    // while the path of that earlier file remains, so the path alone does not prove that a face is
    // loaded.
    std::string log = kytest::captureLog([&] { EXPECT_FALSE(now.setFontFromFile(dir.file("no.ttf"), "", "")); });
    EXPECT_EQ(now.fontFace(), nullptr);
    EXPECT_EQ(now.fontFile(), kSansBold);
    EXPECT_NE(log.find("TextBuilder: Failed to load a font (err="), std::string::npos);

    // Mode 0 never keeps a face; the lazy mode keeps the one its first layout loads.
    auto none = builder("a", 20.0f, kSansBold);
    // The temporary owner frees the picture at the end of the statement; only the effect of
    // drawing on the kept face matters.
    ImagePtr(none->drawToData(nullptr, true));
    EXPECT_EQ(none->fontFace(), nullptr);
    TextBuilder lazy("a", TextBuilder::kFontCacheLazy);
    lazy.setFontFromFile(kSansBold, "", "");
    EXPECT_EQ(lazy.fontFace(), nullptr);
    ImagePtr(lazy.drawToData(nullptr, true));
    EXPECT_NE(lazy.fontFace(), nullptr);

    // A face given to the builder is kept in every mode, also the one that keeps no loaded face.
    TextBuilder given("a", TextBuilder::kFontCacheNone);
    EXPECT_FALSE(given.hasFont());
    // The cache mode governs faces the builder loads by itself. This one has no file it could be
    // loaded from again, so dropping it after the first drawing would leave the builder without a
    // font.
    given.setFontFace(TextBuilder::loadFontFaceFromFile(kSansBold, "", "", ""));
    EXPECT_TRUE(given.hasFont());
    ImagePtr drawn(given.drawToData(nullptr, true));
    EXPECT_TRUE(drawn);
    EXPECT_NE(given.fontFace(), nullptr);

    // A file that is no font: the loader says so and gives null.
    const std::string junk = dir.file("junk.ttf");
    kytest::writeText(junk, "not a font at all");
    log = kytest::captureLog([&] { EXPECT_EQ(TextBuilder::loadFontFaceFromFile(junk, "", "", ""), nullptr); });
    EXPECT_NE(log.find("TextBuilder: load a font : " + junk), std::string::npos);
    EXPECT_NE(log.find("Failed to load a font (err="), std::string::npos);
}

TEST(TextDocumentTest, UserTextDataMaskAndEquality) {
    // Without overrides the mask is 0 and adapt is -1, which keeps "not set" apart from the
    // settings 0 and 1.
    UserTextData a;
    EXPECT_EQ(a.adapt(), -1);
    EXPECT_EQ(a.getFillColor(), Color(0, 0, 0, 0));
    EXPECT_EQ(a.changeMask(), 0u);
    a.setContent("x\r\ny\rz");
    // Both the pair \r\n and a lone \r become a single \n.
    EXPECT_EQ(a.getContent(), "x\ny\nz");
    EXPECT_TRUE(a.contentChanged());
    UserTextData b = a;
    // The copy was made after the first setContent and carries its bit already, so both records
    // hold the same content and the same mask.
    b.setContent("x\ny\nz");  // the same content still marks the change
    EXPECT_EQ(a, b);
    a.setFontFile("f.ttf");
    a.setFillColor(Color(1, 0, 0, 1));
    a.setStrokeColor(Color(0, 0, 1, 1));
    a.setFontSize(30);
    a.setStrokeWidth(2.0f);
    a.setStrokeOverFill(true);
    a.setAdapt(1);
    // The content set earlier and the seven setters above mark one bit each, which fills the eight
    // bits of 0xFF.
    EXPECT_EQ(a.changeMask(), 0xFFu);
    EXPECT_TRUE(a.fontFileChanged() && a.fillColorChanged() && a.strokeColorChanged() && a.fontSizeChanged() &&
                a.strokeWidthChanged() && a.strokeStyleChanged() && a.adaptChanged());
    UserTextData c = a;
    EXPECT_EQ(c, a);
    c.setStrokeWidth(2.0f + 1e-7f);
    EXPECT_EQ(c, a);

    // Two records that differ only in mask are unequal.
    UserTextData d, e;
    // Setting the size to its default value still records that the user set it, and equality has
    // to see that difference.
    d.setFontSize(0);
    EXPECT_NE(d, e);

    // Puts back the state of a new record: no bits, empty content, nil colours and adapt at -1, so
    // that old overrides cannot reach the next text.
    a.reset();
    EXPECT_EQ(a.changeMask(), 0u);
    EXPECT_TRUE(a.getFillColor().isNil());
    EXPECT_TRUE(a.getStrokeColor().isNil());
    EXPECT_EQ(a.adapt(), -1);
    EXPECT_EQ(a.getContent(), "");
}
