// The public text canvas: a description, its properties, PNG files checked with ImageMagick, and
// drawImage over the engine's text renderer.

#include "api/KyTextCanvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

// Used in two ways: as the font path handed to drawImage, and as a file that must be present
// before tests that draw text or look up the DejaVu Sans family.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(KyTextCanvasTest, DescriptionGivesTheCanvasButNotTheProperties) {
    KY_REQUIRE_TOOLS("convert", kSans);
    kytest::TempDir dir;
    KyTextCanvas canvas(R"({"ui": {"editSize": [300, 100], "default": "Title", "size": 40, "fill": "#FFFFFF"}})");
    // The description drives the picture without being copied into the properties, so the getters
    // still report their unset values: 0, empty text and no colour.
    EXPECT_EQ(canvas.fontSize(), 0);
    EXPECT_TRUE(canvas.content().empty());
    EXPECT_FALSE(canvas.fillColor().has_value());
    EXPECT_EQ(canvas.area().width, 0);
    const std::string png = dir.file("title.png");
    ASSERT_TRUE(canvas.saveToPath(png));
    const std::vector<uint8_t> rgba = kytest::magickRGBA(png);
    ASSERT_EQ(rgba.size(), 300u * 100u * 4u) << "the whole canvas, from editSize";
    // INT_MAX as the left edge would mean that no visible pixel was found, so this proves the text
    // was drawn and the file is not just a blank canvas.
    EXPECT_NE(kytest::alphaBox(rgba, 300, 100)[0], INT_MAX);

    // Fitting leaves the property as it was set.
    canvas.setFontSize(90);
    canvas.adjustSize();
    EXPECT_EQ(canvas.fontSize(), 90);

    EXPECT_FALSE(canvas.saveToPath(""));
    KyTextCanvas broken("{not json");
    EXPECT_FALSE(broken.saveToPath(dir.file("broken.png"))) << "an empty canvas has no size";
}

// An installed family is a font; a name no font has is refused (and kept: it draws with the
// system font).
TEST(KyTextCanvasTest, SetFontTellsWhetherTheNameIsAFont) {
    KY_REQUIRE_TOOLS(kSans);
    KyTextCanvas canvas;
    EXPECT_TRUE(canvas.setFont(""));
    EXPECT_TRUE(canvas.setFont("system"));
    EXPECT_TRUE(canvas.setFont("DejaVu Sans"));
    EXPECT_FALSE(canvas.setFont("No Such Family"));
    EXPECT_EQ(canvas.font(), "No Such Family");
}

TEST(KyTextCanvasTest, AreaOfNegativeWidthIsNormalisedAndColoursReachThePicture) {
    KY_REQUIRE_TOOLS("convert", kSans);
    kytest::TempDir dir;
    KyTextCanvas canvas;
    canvas.setCanvasSize({200, 60});
    canvas.setArea({150, 10, -100, 40});  // the rectangle (50, 10, 100, 40)
    EXPECT_EQ(canvas.area().width, -100) << "the getter keeps what was set";
    canvas.setFontSize(20);
    canvas.setContent("Hi");
    canvas.setFillColor({1, 0, 0, 0.5});
    const std::string png = dir.file("hi.png");
    ASSERT_TRUE(canvas.saveToPath(png));
    const std::vector<uint8_t> rgba = kytest::magickRGBA(png);
    ASSERT_EQ(rgba.size(), 200u * 60u * 4u);
    // Entries 0, 1 and 2 are the left, top and right edges of the visible pixels; they must lie
    // within x 50 to 150 and not above y 10.
    const std::vector<int> box = kytest::alphaBox(rgba, 200, 60);
    EXPECT_GE(box[0], 50);
    EXPECT_LE(box[2], 150);
    EXPECT_GE(box[1], 10);
    // Inside a stem the fill is red at half opacity (straight alpha in the file).
    int solid = 0;
    // Half of 255 is 127.5, so 126 to 129 allows for rounding, while the softer pixels at glyph
    // edges are passed over. Red must be the full 255; premultiplied colour would show about 128.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] >= 126 && rgba[i + 3] <= 129) {
            EXPECT_EQ(rgba[i], 255);
            EXPECT_EQ(rgba[i + 1], 0);
            ++solid;
        }
    }
    // Without this the loop would also pass if no pixel had matched.
    EXPECT_GT(solid, 20);
}

TEST(KyTextCanvasTest, DrawImageGivesAStraightPictureOrNothing) {
    KY_REQUIRE_TOOLS(kSans);
    // The preset values reveal a write: after both refusals, broken JSON and JSON that is no
    // object, the point must still be (7, 9).
    KyPoint point{7, 9};
    EXPECT_EQ(KyTextCanvas::drawImage("{oops", kSans, &point), nullptr);
    EXPECT_EQ(KyTextCanvas::drawImage("[1, 2]", kSans, &point), nullptr);
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 9);

    auto image = KyTextCanvas::drawImage(R"({"default": "Hi", "size": 40, "fill": "#FF0000"})", kSans, &point);
    ASSERT_NE(image, nullptr);
    ASSERT_GT(image->width, 0);
    // Four bytes per pixel with no padding between rows, which the loop below relies on.
    ASSERT_EQ(image->rgba.size(), static_cast<size_t>(image->width) * image->height * 4);
    bool red = false;
    for (size_t i = 0; i < image->rgba.size(); i += 4)
        red |= image->rgba[i + 3] == 255 && image->rgba[i] == 255 && image->rgba[i + 1] == 0;
    EXPECT_TRUE(red);
    // The point is optional, and so is the fill colour in the description.
    EXPECT_NE(KyTextCanvas::drawImage(R"({"default": "Hi", "size": 40})", kSans, nullptr), nullptr);
}

}  // namespace
