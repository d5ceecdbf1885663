// The stroke layer style: its positions drawn directly over a known layer, input and background,
// the outside stroke through a composition against ImageMagick's dilation, and its width on a
// layer shown smaller.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "effects/StyleTestUtil.h"
#include "effects/styles/StrokeLayerStyle.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

class StrokeLayerStyleTest : public kytest::StyleGLTest {
protected:
    // A stroke style on a layer of a w x h composition at ratio, from its "layerStyles" element.
    StrokeLayerStyle* style(int w, int h, int ratio, const std::string& element) {
        makeAt(w, h, ratio);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "L", "range": [0, 10], "layerStyles": [)" + element + "]}]}");
        auto* layer = static_cast<RenderAVLayer*>(mManager->layer("L"));
        EXPECT_EQ(layer->layerStyles().size(), 1u);
        return layer->layerStyles().empty() ? nullptr : static_cast<StrokeLayerStyle*>(layer->layerStyles()[0]);
    }
};

constexpr kytest::Rgba kRed{255, 0, 0, 255};
constexpr kytest::Rgba kGreen{0, 255, 0, 255};
constexpr kytest::Rgba kBlue{0, 0, 255, 255};
constexpr kytest::Rgba kBlack{0, 0, 0, 255};

// The layer: an opaque red square over x, y in [10, 30) of 40 x 40; the picture so far: opaque
// blue. Pixels looked at, along the row y = 20: 20 (the middle), 11 (1.5 px inside the edge),
// 8 (1.5 px outside) and 3 (7.5 px outside).
TEST_F(StrokeLayerStyleTest, PositionsTakeTheOutlineWhereTheirEdgeTestSaysAndLeaveTheInputElsewhere) {
    struct Case {
        const char* name;
        const char* element;
        kytest::Rgba background;  // alpha 0: no background texture
        kytest::Rgba at20, at11, at8, at3;
    } cases[] = {
        {"outside", R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 3, 1]})", {}, kRed, kRed, kGreen, kBlue},
        {"inside", R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 3, 2]})", {}, kBlue, kGreen, kBlue, kBlue},
        {"centre", R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 6, 3]})", {}, kBlue, kGreen, kGreen, kBlue},
        {"position 0", R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 6, 0]})", {}, kBlue, kBlue, kBlue, kBlue},
        {"position 4", R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 6, 4]})", {}, kBlue, kBlue, kBlue, kBlue},
        // Without records: black, 5 pixels, outside.
        {"default", R"({"name": "frameFX/enabled"})", {}, kRed, kRed, kBlack, kBlue},
        // A transparent outline colour: no outline, and no division by zero around the layer.
        {"outside, transparent colour",
         R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 0, 3, 1]})",
         {},
         kRed,
         kRed,
         kBlue,
         kBlue},
        // Over a grey background in multiply mode, the outline and the layer are multiplied.
        {"outside, multiply over grey",
         R"({"name": "frameFX/enabled", "data": [3, 0, 1, 0, 1, 3, 1]})",
         {128, 128, 128, 255},
         {128, 0, 0, 255},
         {128, 0, 0, 255},
         {0, 128, 0, 255},
         kBlue},
    };
    for (const Case& c : cases) {
        StrokeLayerStyle* stroke = style(40, 40, 100, c.element);
        ASSERT_NE(stroke, nullptr) << c.name;
        const GLuint layer = texture(40, 40, {0, 0, 0, 0}, kRed, 10, 10, 20);
        const GLuint background = c.background[3] != 0 ? texture(40, 40, c.background) : 0;
        stroke->setLayerTexture(GLTexture(layer, false), GLTexture(background, false));
        const std::vector<uint8_t> out = drawPass(stroke, GLTexture(texture(40, 40, kBlue), false));
        const std::pair<int, kytest::Rgba> expected[] = {{20, c.at20}, {11, c.at11}, {8, c.at8}, {3, c.at3}};
        for (const auto& [x, rgba] : expected) {
            const kytest::Rgba got = pixel(out, 40, x, 20);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got[k], rgba[k], 1) << c.name << " at x " << x << " channel " << k;
            }
            // The same along the column through the middle, by symmetry.
            const kytest::Rgba column = pixel(out, 40, 20, x);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(column[k], rgba[k], 1) << c.name << " at y " << x;
        }
    }
}

TEST_F(StrokeLayerStyleTest, HalfResolutionSamplesAtHalfTheWidth) {
    // 80 x 80 at 50 %: a 40 x 40 target; the 10-pixel outline is 5 output pixels wide.
    StrokeLayerStyle* stroke = style(80, 80, 50, R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 10, 1]})");
    ASSERT_NE(stroke, nullptr);
    const GLuint layer = texture(40, 40, {0, 0, 0, 0}, kRed, 10, 10, 20);
    stroke->setLayerTexture(GLTexture(layer, false), GLTexture());
    const std::vector<uint8_t> out = drawPass(stroke, GLTexture(texture(40, 40, kBlue), false));
    EXPECT_FLOAT_EQ(stroke->currentRecord().size, 5.0f);
    EXPECT_FLOAT_EQ(stroke->records()[0].size, 10.0f);
    EXPECT_EQ(pixel(out, 40, 6, 20), kGreen);  // 3.5 px out
    EXPECT_EQ(pixel(out, 40, 4, 20), kBlue);   // 5.5 px out: inside a 10-pixel outline, outside a 5-pixel one
}

TEST_F(StrokeLayerStyleTest, NoLayerTextureDrawsNothingAndBadRecordsAreRefused) {
    StrokeLayerStyle* stroke = nullptr;
    const std::string log = kytest::captureLog(
        [&] { stroke = style(8, 8, 100, R"({"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 3]})"); });
    EXPECT_NE(log.find("StrokeLayerStyle: \"data\" needs 7 numbers; the record is refused"), std::string::npos) << log;
    ASSERT_NE(stroke, nullptr);
    EXPECT_TRUE(stroke->records().empty());
    const std::vector<uint8_t> out = drawPass(stroke, GLTexture(texture(8, 8, kBlue), false));
    EXPECT_EQ(out, std::vector<uint8_t>(8 * 8 * 4, 0));
}

// An outside stroke of 5 px around a 100 x 100 square on 200 x 200 (off the middle, so that a
// mirrored layer or input would show), drawn through the
// composition: the outline covers the square's dilation by a disk of radius 5 (ImageMagick)
// minus the square, up to pixels on the edge of that ring; the square keeps the layer's colour
// and everything farther out keeps the input (transparent).
TEST_F(StrokeLayerStyleTest, OutsideStrokeMatchesImageMagickDilationWithinOnePixel) {
    KY_REQUIRE_TOOLS("convert");
    const int n = 200;
    makeAt(n, n, 100);
    textureSource("square", kytest::StyleGLTest::picture(n, n, {0, 0, 0, 0}, kRed, 60, 45, 100), n, n);
    loadLayers(R"({"layers": [{"type": 1, "source": "square", "range": [0, 10],
        "layerStyles": [{"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 5, 1]}]}]})");
    const std::vector<uint8_t> out = drawFrame(0);
    const std::vector<uint8_t> dilated = kytest::magickGray(
        "convert -size 200x200 xc:black -fill white -draw 'rectangle 60,45 159,144' -morphology Dilate Disk:5");
    ASSERT_EQ(dilated.size(), static_cast<size_t>(n * n));
    auto inSquare = [](int x, int y) { return x >= 60 && x < 160 && y >= 45 && y < 145; };
    auto ring = [&](int x, int y) { return dilated[static_cast<size_t>(y * n + x)] > 127 && !inSquare(x, y); };
    int ringPixels = 0;
    int offRing = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const kytest::Rgba p = pixel(out, n, x, y);
            if (inSquare(x, y)) {
                ASSERT_EQ(p, kRed) << x << "," << y;
                continue;
            }
            const bool stroked = p == kGreen;
            ASSERT_TRUE(stroked || p == (kytest::Rgba{0, 0, 0, 0})) << x << "," << y;
            ringPixels += ring(x, y) ? 1 : 0;
            if (stroked == ring(x, y)) continue;
            ++offRing;
            // A difference is allowed only next to the reference ring's own edge.
            bool nearEdge = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    if (qx >= 0 && qy >= 0 && qx < n && qy < n && !inSquare(qx, qy) && ring(qx, qy) != ring(x, y)) {
                        nearEdge = true;
                    }
                }
            }
            EXPECT_TRUE(nearEdge) << "stroke differs away from the ring's edge at " << x << "," << y;
        }
    }
    EXPECT_GT(ringPixels, 4 * 100 * 5);
    EXPECT_LT(offRing, ringPixels / 10);
}

// The outline's size is in pixels of the composition at full resolution: the style draws around
// the layer's picture as the composition shows it, so a layer shown at 25 % or 10 % keeps an
// outline 3 pixels wide around its smaller picture (not 0.75 or 0.3, the full-size drawing seen
// smaller). A 200-pixel square in the middle of a 400 x 400 picture, the layer scaled about its
// middle; the outline's light is read along the middle row and column, and over the whole ring.
TEST_F(StrokeLayerStyleTest, TheOutlineKeepsItsWidthInCompositionPixelsWhateverTheLayersScale) {
    const int n = 400;
    for (const double scale : {1.0, 0.25, 0.1}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        makeAt(n, n, 100);
        textureSource("square", kytest::StyleGLTest::picture(n, n, {0, 0, 0, 0}, kRed, 100, 100, 200), n, n);
        loadLayers(R"({"layers": [{"type": 1, "source": "square", "range": [0, 10],
            "transform": {"a": [200, 200], "p": [200, 200], "s": [)" +
                   std::to_string(scale) + ", " + std::to_string(scale) + R"(]},
            "layerStyles": [{"name": "frameFX/enabled", "data": [0, 0, 1, 0, 1, 3, 1]}]}]})");
        const std::vector<uint8_t> out = drawFrame(0);
        ASSERT_EQ(out.size(), static_cast<size_t>(n * n * 4));
        const int side = static_cast<int>(std::lround(200 * scale));
        const int from = (n - side) / 2;  // the square shown: [from, from + side) in x and y
        auto inSquare = [&](int x, int y) { return x >= from && x < from + side && y >= from && y < from + side; };
        auto green = [&](int x, int y) { return pixel(out, n, x, y)[1] / 255.0; };
        // The square keeps the layer's red.
        EXPECT_EQ(pixel(out, n, n / 2, n / 2), kRed);
        // Each side's outline, in pixels of light, along the middle row and column.
        double left = 0, right = 0, top = 0, bottom = 0;
        for (int i = 0; i < n; ++i) {
            if (i < from) left += green(i, n / 2), top += green(n / 2, i);
            if (i >= from + side) right += green(i, n / 2), bottom += green(n / 2, i);
        }
        for (const double width : {left, right, top, bottom}) EXPECT_NEAR(width, 3.0, 0.5);
        // The whole ring: the sides and the four quarter discs of the corners.
        double ring = 0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) ring += inSquare(x, y) ? 0.0 : green(x, y);
        }
        const double expected = 4.0 * side * 3.0 + 3.14159265 * 9.0;
        EXPECT_NEAR(ring, expected, expected * 0.04);
    }
}

}  // namespace
