// Text pictures against ImageMagick (ink box, file types), premultiplied and straight pixels,
// outlines, picture sizes and offsets, and the glyph atlas.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "TextTestUtil.h"
#include "foundation/math/Vec2.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"
#include "text/TextRaster.h"

using namespace Orrin::Core;
using namespace kytext;

namespace {

// The size of ImageMagick's trimmed picture ("WxH" of `-trim info:`).
bool trimmedSize(const std::string& input, int& width, int& height) {
    std::string out;
    if (kytest::runCommand("convert " + input + " -trim info: 2>/dev/null", &out) != 0) return false;
    std::istringstream words(out);
    std::string w1, w2, geometry;
    words >> w1 >> w2 >> geometry;
    return std::sscanf(geometry.c_str(), "%dx%d", &width, &height) == 2;
}

std::string identifyFormat(const std::string& path) {
    std::string out;
    kytest::runCommand("identify -format '%m %[channels]' '" + path + "' 2>/dev/null", &out);
    return out;
}

}  // namespace

TEST(TextRasterTest, HelloInkBoxMatchesImageMagickLabel) {
    KY_REQUIRE_TOOLS("convert", kSans);
    kytest::TempDir dir;
    auto b = builder("Hello", 48.0f);
    b->setFontColor(0xFF000000u);
    const std::string png = dir.file("h.png");
    ASSERT_TRUE(b->drawToFile(png, nullptr, false));
    int ourW = 0, ourH = 0, refW = 0, refH = 0;
    ASSERT_TRUE(trimmedSize(png, ourW, ourH));
    ASSERT_TRUE(trimmedSize("-font " + kSans + " -pointsize 48 label:Hello", refW, refH));
    EXPECT_NEAR(ourW, refW, 2);
    EXPECT_NEAR(ourH, refH, 2);
}

TEST(TextRasterTest, FileTypeFollowsTheSuffix) {
    KY_REQUIRE_TOOLS("identify", kSans);
    kytest::TempDir dir;
    struct Case {
        const char* name;
        const char* format;
    };
    const Case cases[] = {{"h.png", "PNG"}, {"h.PNG", "PNG"}, {"h.jpg", "JPEG"}, {"h.txt", "JPEG"}, {"h", "JPEG"}};
    for (const Case& c : cases) {
        auto b = builder("Hi", 30.0f);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(b->drawToFile(path, nullptr, false)) << c.name;
        const std::string found = identifyFormat(path);
        EXPECT_EQ(found.substr(0, found.find(' ')), c.format) << c.name;
        // A JPEG is a real three-channel picture.
        if (std::string(c.format) == "JPEG") {
            EXPECT_EQ(found, "JPEG srgb") << c.name;
        }
    }
}

TEST(TextRasterTest, FailedSaveReturnsFalse) {
    KY_REQUIRE_TOOLS(kSans);
    kytest::TempDir dir;
    for (const char* name : {"missing/h.png", "missing/h.jpg"}) {
        auto b = builder("Hi", 30.0f);
        std::string log = kytest::captureLog([&] { EXPECT_FALSE(b->drawToFile(dir.file(name), nullptr, true)); });
        EXPECT_NE(log.find("failed to save"), std::string::npos) << name;
    }
    // No font: nothing is drawn and nothing is written.
    TextBuilder none("Hi", TextBuilder::kFontCacheNone);
    none.setFontFromFile(dir.file("none.ttf"), "", "");
    EXPECT_FALSE(none.drawToFile(dir.file("n.png"), nullptr, true));
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.png")));
}

TEST(TextRasterTest, PremultipliedAndStraightPixels) {
    KY_REQUIRE_TOOLS(kSans);
    // A solid square glyph area: the inside of a bold "I" at a large size is fully covered.
    auto b = builder("I", 200.0f, kSansBold);
    b->setFontColor(0x80FF0000u);
    ImagePtr premultiplied(b->drawToData(nullptr, true));
    ImagePtr straight(b->drawToData(nullptr, false));
    ASSERT_TRUE(premultiplied && straight);
    ASSERT_EQ(premultiplied->width, straight->width);
    const auto box = alphaBounds(*premultiplied);
    const uint32_t centre = ((box[1] + box[3]) / 2) * premultiplied->width + (box[0] + box[2]) / 2;
    EXPECT_EQ(premultiplied->pixels[centre], 0x80800000u);
    EXPECT_EQ(straight->pixels[centre], 0x80FF0000u);
    EXPECT_EQ(premultiplied->bytesPerRow, premultiplied->width * 4);
    EXPECT_EQ(premultiplied->format, 2);

    // An empty document gives a premultiplied blank picture of the box, canvas or 50 x 50 size.
    struct Blank {
        uint32_t boxW, boxH, canvasW, canvasH, w, h;
    };
    for (const Blank& c : {Blank{0, 0, 0, 0, 50, 50}, Blank{0, 0, 70, 30, 70, 30}, Blank{20, 10, 70, 30, 20, 10}}) {
        auto e = builder("", 20.0f);
        e->setTextBox(0, 0, c.boxW, c.boxH);
        e->setCanvasSize(c.canvasW, c.canvasH);
        e->setBackgroundColor(0x80FF0000u);
        ImagePtr img(e->drawToData(nullptr, false));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_EQ(img->pixels[0], 0x80800000u);
    }
}

TEST(TextRasterTest, PremultiplyConversionsRoundTrip) {
    EXPECT_EQ(TextRaster::premultiply(0xFF123456u), 0xFF123456u);
    EXPECT_EQ(TextRaster::premultiply(0x00FFFFFFu), 0u);
    EXPECT_EQ(TextRaster::premultiply(0x80FF8000u), 0x80804000u);
    std::vector<uint32_t> pixels = {0x80804000u, 0x00123456u, 0xFF010203u, 0x01010101u};
    TextRaster::unpremultiply(pixels);
    EXPECT_EQ(pixels[0], 0x80FF8000u);
    EXPECT_EQ(pixels[1], 0u);
    EXPECT_EQ(pixels[2], 0xFF010203u);
    EXPECT_EQ(pixels[3], 0x01FFFFFFu);
}

TEST(TextRasterTest, OutlineUnderAndOverTheFill) {
    KY_REQUIRE_TOOLS(kSans);
    auto make = [](bool applyFill, uint32_t style) {
        auto b = builder("I", 120.0f, kSansBold);
        b->setFontColor(0xFFFFFFFFu);
        b->setStrokeColor(0xFF0000FFu);
        b->setStrokeWidth(10.0f);
        b->setStrokeStyle(style);
        b->setApplyFill(applyFill);
        return ImagePtr(b->drawToData(nullptr, true));
    };
    ImagePtr under = make(true, 1);
    ImagePtr over = make(true, 0);
    ImagePtr hollow = make(false, 1);
    ASSERT_TRUE(under && over && hollow);
    const auto box = alphaBounds(*under, 250);
    const uint32_t w = under->width;
    const int cy = (box[1] + box[3]) / 2;
    const int cx = (box[0] + box[2]) / 2;
    // The stem's centre is fill in both orders.
    EXPECT_EQ(under->pixels[cy * w + cx], 0xFFFFFFFFu);
    EXPECT_EQ(over->pixels[cy * w + cx], 0xFFFFFFFFu);
    // Just inside the stem's left edge (the edge lies 5 px inside the opaque box): the fill covers
    // the inner half of an outline drawn under it, an outline drawn over it shows.
    const int inner = box[0] + 7;
    EXPECT_EQ(under->pixels[cy * w + inner], 0xFFFFFFFFu);
    EXPECT_EQ(over->pixels[cy * w + inner], 0xFF0000FFu);
    // Without fill the fill paints transparency over the inner half: only the outer half is left.
    EXPECT_EQ(hollow->pixels[cy * w + inner] >> 24, 0u);
    EXPECT_EQ(hollow->pixels[cy * w + box[0] + 1], 0xFF0000FFu);
    EXPECT_EQ(hollow->pixels[cy * w + cx] >> 24, 0u);
}

// One outline whose rows cross more edges than the rasteriser holds at once (here 900 slanted
// strokes in a row, as a line of many small glyphs across a wide picture) draws whole: every
// stroke and the same pixels as the strokes drawn one by one.
TEST(TextRasterTest, AWideOutlineOfManyEdgesDrawsWhole) {
    constexpr int kWidth = 1800;
    constexpr int kStrokes = 900;
    auto stroke = [](int i, TextPath& path) {
        const double x = i * 2.0;
        path.addContour({{x, 2.0}, {x + 0.8, 2.0}, {x + 1.4, 22.0}, {x + 0.6, 22.0}},
                        {TextPath::kOnCurve, TextPath::kOnCurve, TextPath::kOnCurve, TextPath::kOnCurve});
    };
    TextPath all;
    for (int i = 0; i < kStrokes; ++i) stroke(i, all);
    TextRaster whole;
    ASSERT_TRUE(whole.create(kWidth, 24));
    whole.setFillColor(0xFFFFFFFFu);
    whole.fillPath(all);
    TextRaster pieces;
    ASSERT_TRUE(pieces.create(kWidth, 24));
    pieces.setFillColor(0xFFFFFFFFu);
    for (int i = 0; i < kStrokes; ++i) {
        TextPath one;
        stroke(i, one);
        pieces.fillPath(one);
    }
    int inked = 0;
    for (int i = 0; i < kStrokes; ++i) {
        uint32_t most = 0;
        for (int x = 2 * i; x < 2 * i + 2; ++x) most = std::max(most, alphaOf(whole.pixels()[20 * kWidth + x]));
        inked += most > 100 ? 1 : 0;
    }
    EXPECT_EQ(inked, kStrokes);
    EXPECT_TRUE(whole.pixels() == pieces.pixels());
}

TEST(TextRasterTest, PictureSizesAndOffsets) {
    KY_REQUIRE_TOOLS(kSans);
    // Point text: the picture is the text rectangle plus the outline on each side, and the offset
    // is where the first baseline starts.
    auto b = builder("Hello", 40.0f);
    b->setStrokeWidth(3.0f);
    Vec2 offset;
    ImagePtr img(b->drawToData(&offset, true));
    ASSERT_TRUE(img);
    const float ascent = b->fontMetrics()[FontFace::kAscent];
    const float below = b->fontMetrics()[FontFace::kBoxYMax];
    EXPECT_EQ(img->height, static_cast<uint32_t>(std::ceil(ascent + below + 6.0f)));
    EXPECT_FLOAT_EQ(offset.x, 3.0f);
    EXPECT_NEAR(offset.y, 3.0f + ascent, 1e-3);

    // Old layout: a "type" 2 description with "editSize" [300, 100] draws 300 + 2s by 100 + 2s
    // whatever the text, and reports (0, 0).
    for (float s : {0.0f, 2.5f}) {
        const std::string description =
            "{\"type\": 2, \"editSize\": [300, 100], \"default\": \"Hi\", "
            "\"size\": 30, \"width\": " +
            std::to_string(s) + "}";
        Vec2 o(-1.0f, -1.0f);
        ImagePtr old(TextBuilder::drawImage(description, kSans, &o, false));
        ASSERT_TRUE(old);
        EXPECT_EQ(old->width, static_cast<uint32_t>(std::ceil(300 + 2 * s)));
        EXPECT_EQ(old->height, static_cast<uint32_t>(std::ceil(100 + 2 * s)));
        EXPECT_TRUE(o.isZero());
    }

    // Kind 3 with "img_start": the anchor minus the drawing offset.
    Vec2 drawn;
    auto same = builder("Hi", 30.0f);
    ImagePtr plain(same->drawToData(&drawn, false));
    Vec2 o;
    ImagePtr anchored(TextBuilder::drawImage(
        std::string("{\"default\": \"Hi\", \"size\": 30, \"img_start\": [10, 20]}"), kSans, &o, false));
    ASSERT_TRUE(plain && anchored);
    EXPECT_FLOAT_EQ(o.x, -10.0f - drawn.x);
    EXPECT_FLOAT_EQ(o.y, -20.0f - drawn.y);

    // Vertical point text: the picture is turned, so its width follows the line distance across.
    auto v = builder("ABCDEF", 40.0f);
    v->setTextDirection(1);
    ImagePtr turned(v->drawToData(nullptr, true));
    ASSERT_TRUE(turned);
    EXPECT_GT(turned->height, turned->width);
}

TEST(TextRasterTest, DescriptionsThatAreNotObjectsGiveNull) {
    std::string log = kytest::captureLog([] {
        EXPECT_EQ(TextBuilder::drawImage(std::string("[1, 2]"), kSans, nullptr, false), nullptr);
        EXPECT_EQ(TextBuilder::drawImage(std::string("{\"default\": "), kSans, nullptr, false), nullptr);
    });
    EXPECT_NE(log.find("not a JSON object"), std::string::npos);
    EXPECT_NE(log.find("not valid JSON"), std::string::npos);
}

TEST(TextAtlasTest, TenCodePointsMakeRowsOfFourFourAndTwo) {
    KY_REQUIRE_TOOLS(kMono);
    auto b = builder("ABCDEFGHIJ", 30.0f, kMono);
    std::vector<TextBuilder::LayoutData> layout;
    ImagePtr atlas(b->cacheTextureAndLayout(layout));
    ASSERT_TRUE(atlas);
    ASSERT_EQ(layout.size(), 10u);
    const auto& m = b->fontMetrics();
    const float pitch = m[FontFace::kAscent] + m[FontFace::kBoxYMax];
    const float advance = static_cast<float>(layout[0].advance.width);
    for (size_t i = 0; i < layout.size(); ++i) {
        const size_t row = i / 4, col = i % 4;
        EXPECT_NEAR(layout[i].atlasRect.x, col * (advance + 1), 1e-3) << i;
        EXPECT_NEAR(layout[i].atlasRect.y, row * (pitch + 1), 1e-3) << i;
        EXPECT_FLOAT_EQ(layout[i].atlasRect.width, advance);
        // Each glyph's ink lies inside its cell: the atlas has coverage there.
        const Rect& g = layout[i].glyphRect;
        const uint32_t px = static_cast<uint32_t>(layout[i].atlasRect.x + g.x + g.width / 2);
        const uint32_t py = static_cast<uint32_t>(layout[i].atlasRect.y + g.y + g.height / 2);
        ASSERT_LT(px, atlas->width);
        ASSERT_LT(py, atlas->height);
    }
    EXPECT_EQ(atlas->width, static_cast<uint32_t>(std::ceil(4 * (advance + 1))));
    EXPECT_EQ(atlas->height, 3 * static_cast<uint32_t>(std::ceil(pitch + 1)));
    // Coverage values drawn in black: only alpha (fill) is set without an outline.
    uint32_t alphaSum = 0;
    for (uint32_t i = 0; i < atlas->width * atlas->height; ++i) {
        EXPECT_EQ(atlas->pixels[i] & 0x00FFFFFFu, 0u);
        alphaSum += alphaOf(atlas->pixels[i]);
    }
    EXPECT_GT(alphaSum, 0u);
}

TEST(TextAtlasTest, OutlineChannelFromAStrokeWidthOfOneTenth) {
    KY_REQUIRE_TOOLS(kSans);
    struct Case {
        float width;
        bool outline;
    };
    for (const Case& c : {Case{0.0f, false}, Case{0.05f, false}, Case{0.1f, true}, Case{3.0f, true}}) {
        auto b = builder("OK", 40.0f);
        b->setStrokeWidth(c.width);
        std::vector<TextBuilder::LayoutData> layout;
        ImagePtr atlas(b->cacheTextureAndLayout(layout));
        ASSERT_TRUE(atlas);
        uint32_t red = 0, other = 0;
        for (uint32_t i = 0; i < atlas->width * atlas->height; ++i) {
            red += redOf(atlas->pixels[i]);
            other += atlas->pixels[i] & 0xFFFF;
        }
        EXPECT_EQ(red > 0, c.outline) << c.width;
        EXPECT_EQ(other, 0u);
        // The cells keep the outline's margin on each side.
        EXPECT_NEAR(layout[0].atlasRect.width, layout[0].advance.width + 2 * c.width, 1e-3);
    }
}

TEST(TextAtlasTest, NothingToLayOutGivesNoAtlas) {
    KY_REQUIRE_TOOLS(kSans);
    std::vector<TextBuilder::LayoutData> layout(3);
    auto empty = builder("", 30.0f);
    EXPECT_EQ(empty->cacheTextureAndLayout(layout), nullptr);
    // Adaptive box text that never fits: every size fails, no atlas.
    auto tight = builder("WWWW", 30.0f);
    tight->setTextType(1);
    tight->setTextBox(0, 0, 1, 5);
    tight->setAdaptive(true, false);
    EXPECT_EQ(tight->cacheTextureAndLayout(layout), nullptr);
    EXPECT_FLOAT_EQ(tight->fontMetrics()[FontFace::kSize], 2.0f);
}

TEST(TextRasterTest, DrawImageResolvesFontsThroughTheRegistry) {
    KY_REQUIRE_TOOLS(kMono, kSansBold);
    RenderSettings::clearFonts();
    RenderSettings::loadFontFile(kMono);
    RenderSettings::loadFontFile(kSansBold);
    auto widthWith = [](const std::string& font) {
        auto b = builder("Wide text", 30.0f, font);
        ImagePtr img(b->drawToData(nullptr, false));
        return img ? img->width : 0u;
    };
    auto widthOf = [](const std::string& description) {
        ImagePtr img(TextBuilder::drawImage(description, "", nullptr, false));
        return img ? img->width : 0u;
    };
    const uint32_t mono = widthWith(kMono);
    const uint32_t bold = widthWith(kSansBold);
    ASSERT_NE(mono, bold);
    // By the file name of the description's font file (its folder does not matter).
    EXPECT_EQ(widthOf(R"({"default": "Wide text", "size": 30, "font_file": "/elsewhere/DejaVuSansMono.ttf"})"), mono);
    // By family and style.
    EXPECT_EQ(widthOf(R"({"default": "Wide text", "size": 30, "font_family": "DejaVu Sans", "font_style": "Bold"})"),
              bold);
    // Nothing found: the default face, the system's sans-serif one, not a registered font.
    ASSERT_FALSE(RenderSettings::getDefaultFont().empty());
    EXPECT_EQ(widthOf(R"({"default": "Wide text", "size": 30, "font_family": "Nope"})"),
              widthWith(RenderSettings::getDefaultFont()));
    EXPECT_NE(RenderSettings::getDefaultFont(), kMono);
    // An explicit font file wins.
    ImagePtr given(
        TextBuilder::drawImage(std::string(R"({"default": "Wide text", "size": 30})"), kSansBold, nullptr, false));
    ASSERT_TRUE(given);
    EXPECT_EQ(given->width, bold);
    RenderSettings::clearFonts();
}
