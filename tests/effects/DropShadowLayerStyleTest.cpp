// The drop shadow layer style: its records and offset, and the shadow drawn through a
// composition against ImageMagick's blur of the silhouette moved by the angle and distance.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "comp/RenderLayerStyleManager.h"
#include "effects/StyleTestUtil.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "effects/styles/DropShadowLayerStyle.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

class DropShadowLayerStyleTest : public kytest::StyleGLTest {
protected:
    DropShadowLayerStyle* shadowOf(const char* uuid = "L") {
        auto* layer = static_cast<RenderAVLayer*>(mManager->layer(uuid));
        if (layer == nullptr || layer->layerStyles().empty()) return nullptr;
        return dynamic_cast<DropShadowLayerStyle*>(layer->layerStyles()[0]);
    }
    // A layer of an n x n template at ratio showing an opaque red square of side 9n / 20 at
    // (3n / 10, 9n / 40), off the middle so that a mirrored shadow would show, and far enough from
    // the borders that neither blur meets them; one drop shadow record; the frame drawn.
    std::vector<uint8_t> drawSquare(int n, int ratio, const std::string& record) {
        makeAt(n, n, ratio);
        textureSource("square", picture(n, n, {0, 0, 0, 0}, {255, 0, 0, 255}, 3 * n / 10, 9 * n / 40, 9 * n / 20), n,
                      n);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "L", "source": "square", "range": [0, 10],
            "layerStyles": [{"name": "dropShadow/enabled", "data": )" +
                   record + "}]}]}");
        return drawFrame(0);
    }
    // The largest difference of the shadow alpha from ImageMagick's, outside the square (where
    // the layer covers it), with the square's side s at (ox, oy) on m x m output pixels.
    static int worstShadowAlpha(const std::vector<uint8_t>& out, int m, int ox, int oy, int s,
                                const std::string& blurAndMove) {
        auto text = [](int v) { return std::to_string(v); };
        const std::vector<uint8_t> reference = kytest::magickGray(
            "convert -size " + text(m) + "x" + text(m) + " xc:black -fill white -draw 'rectangle " + text(ox) + "," +
            text(oy) + " " + text(ox + s - 1) + "," + text(oy + s - 1) + "' " + blurAndMove);
        EXPECT_EQ(reference.size(), static_cast<size_t>(m * m));
        int worst = 0;
        for (int y = 0; y < m; ++y) {
            for (int x = 0; x < m; ++x) {
                const kytest::Rgba p = pixel(out, m, x, y);
                if (x >= ox && x < ox + s && y >= oy && y < oy + s) {
                    EXPECT_EQ(p, (kytest::Rgba{255, 0, 0, 255})) << x << "," << y;
                    continue;
                }
                EXPECT_EQ(p[0], 0) << x << "," << y;
                worst = std::max(worst, std::abs(int(p[3]) - int(reference[static_cast<size_t>(y * m + x)])));
            }
        }
        return worst;
    }
};

TEST_F(DropShadowLayerStyleTest, ShadowAlphaIsTheSilhouetteBlurredByImageMagickAndMoved) {
    KY_REQUIRE_TOOLS("convert");
    struct Case {
        const char* name;
        const char* record;
        const char* blurAndMove;
    } cases[] = {
        // Angle 0: the shadow goes the opposite way, 20 px to the left. The blur's radius rule
        // gives 12 taps a side for a size of 5 and 8 for 3: ImageMagick's kernel is cut there too.
        {"angle 0", "[0, 0, 0, 0, 1, 0, 20, 5]", "-blur 12x5 -roll -20+0"},
        // Angle 90: (0, -d) in the composition, whose y grows up the picture: 20 rows down.
        {"angle 90", "[0, 0, 0, 0, 1, 90, 20, 5]", "-blur 12x5 -roll +0+20"},
        {"angle 180", "[0, 0, 0, 0, 1, 180, 12, 3]", "-blur 8x3 -roll +12+0"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> out = drawSquare(200, 100, c.record);
        EXPECT_LE(worstShadowAlpha(out, 200, 60, 45, 90, c.blurAndMove), 3) << c.name;
    }
}

TEST_F(DropShadowLayerStyleTest, HalfResolutionHalvesTheDistanceAndTheBlur) {
    KY_REQUIRE_TOOLS("convert");
    // 200 x 200 at 50 %: 100 x 100 output pixels, the square of 45 at (30, 22.5), the distance
    // 20 -> 10, the blur 5 -> 2.5, rounded to 3.
    const std::vector<uint8_t> out = drawSquare(200, 50, "[0, 0, 0, 0, 1, 0, 20, 5]");
    // The square starts half-way into row 22, so that row is left out of the comparison.
    auto worst = [&](const std::string& move) {
        int w = 0;
        const std::vector<uint8_t> ref = kytest::magickGray(
            "convert -size 100x100 xc:black -fill white -draw 'rectangle 30,23 74,67' -blur 8x3 " + move);
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (x >= 30 && x < 75 && y >= 22 && y < 68) continue;
                w = std::max(w, std::abs(int(pixel(out, 100, x, y)[3]) - int(ref[static_cast<size_t>(y * 100 + x)])));
            }
        }
        return w;
    };
    EXPECT_LE(worst("-roll -10+0"), 3);
    // The same with the full distance is far off: the move is really halved.
    EXPECT_GT(worst("-roll -20+0"), 60);
}

TEST_F(DropShadowLayerStyleTest, ColourAlphaHalvesTheShadowButNotTheLayer) {
    const std::vector<uint8_t> full = drawSquare(100, 100, "[0, 0, 0, 1, 1, 0, 30, 1]");
    const std::vector<uint8_t> half = drawSquare(100, 100, "[0, 0, 0, 1, 0.5, 0, 30, 1]");
    // 20 px left of the square (30..74, 22..66), on its middle row: in the shadow, not the layer.
    const kytest::Rgba inShadow = pixel(full, 100, 10, 45);
    EXPECT_EQ(inShadow, (kytest::Rgba{0, 0, 255, 255}));
    const kytest::Rgba halfShadow = pixel(half, 100, 10, 45);
    EXPECT_NEAR(halfShadow[3], 128, 1);
    EXPECT_EQ(halfShadow[2], 255);
    EXPECT_EQ(pixel(half, 100, 50, 45), (kytest::Rgba{255, 0, 0, 255}));
}

TEST_F(DropShadowLayerStyleTest, RecordGivesTheOffsetByAngleAndRatio) {
    struct Case {
        const char* record;
        int ratio;
        float tx, ty;
    } cases[] = {
        {"[0, 0, 0, 0, 1, 135, 10, 5]", 50, 5.0f * std::cos(315.0f * 0.017453292f),
         5.0f * std::sin(315.0f * 0.017453292f)},
        {"[0, 0, 0, 0, 1, 0, 8, 5]", 100, -8.0f, 0.0f},
        {"[0, 0, 0, 0, 1, 90, 8, 5]", 100, 0.0f, -8.0f},
    };
    for (const Case& c : cases) {
        makeAt(20, 20, c.ratio);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "L", "range": [0, 10],
            "layerStyles": [{"name": "dropShadow/enabled", "data": )" +
                   std::string(c.record) + "}]}]}");
        DropShadowLayerStyle* style = shadowOf();
        ASSERT_NE(style, nullptr) << c.record;
        ASSERT_EQ(style->records().size(), 1u);
        EXPECT_EQ(style->blur()->blurValues(), std::vector<float>{5.0f});
        EXPECT_FALSE(style->hasRecord());
        style->prepareForFrame(TimeUnit(int64_t{0}, 25.0));
        ASSERT_TRUE(style->hasRecord());
        EXPECT_NEAR(style->offset().tx, c.tx, 1e-4) << c.record;
        EXPECT_NEAR(style->offset().ty, c.ty, 1e-4) << c.record;
    }
    EXPECT_NEAR(std::hypot(-8.0f, 0.0f), 8.0f, 0.0f);
}

TEST_F(DropShadowLayerStyleTest, DataFileRecordsByFrameAndCloneKeepsTheBlurSizes) {
    kytest::TempDir dir;
    const std::string folder = dir.file("template");
    kytest::runCommand("mkdir -p '" + folder + "/datas'");
    ASSERT_TRUE(kytest::writeText(folder + "/datas/shadow.json",
                                  "[[0, 0, 0, 0, 1, 0, 4, 1], [0, 0, 0, 0, 1, 0, 4, 2], [0, 1, 0, 0, 1, 0, 4, 3], "
                                  "[0, 0, 0, 0, 1, \"x\", 4, 3], [0, 0, 0, 0, 1, 0, 4]]"));
    auto config = std::make_unique<Config>(std::string("{}"), folder + "/");
    makeAt(20, 20, 100);
    const std::string log = kytest::captureLog([&] {
        rapidjson::Document d = kytest::parseJson(R"({"layers": [{"type": 1, "uuid": "L", "range": [0, 10],
            "layerStyles": [{"name": "dropShadow/enabled", "data": "shadow.json"}]}]})");
        mManager->loadFromJson(d, config.get());
    });
    EXPECT_NE(log.find("DropShadowLayerStyle: 2 records of \"data\" hold fewer than 8 numbers or other values"),
              std::string::npos)
        << log;
    DropShadowLayerStyle* style = shadowOf();
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->records().size(), 3u);
    EXPECT_TRUE(style->hasAnimation());
    EXPECT_EQ(style->blur()->blurValues(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    for (int64_t frame : {-1, 0, 1, 2, 5, 9}) {
        style->prepareForFrame(TimeUnit(frame, 25.0));
        const float expected = frame < 0 ? 1.0f : static_cast<float>(std::min<int64_t>(frame, 2) + 1);
        EXPECT_EQ(style->currentRecord().size, expected) << frame;
    }
    EXPECT_EQ(style->currentRecord().color.r, 1.0f);
    // A clone on another layer keeps the records and has a blur of its own with the same sizes.
    auto other = std::make_unique<RenderAVLayer>(mManager.get());
    std::unique_ptr<RenderLayerStyle> copy(RenderLayerStyleManager::cloneLayerStyle(style, other.get()));
    auto* clone = dynamic_cast<DropShadowLayerStyle*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->parent(), other.get());
    EXPECT_EQ(clone->records().size(), 3u);
    EXPECT_NE(clone->blur(), style->blur());
    EXPECT_EQ(clone->blur()->blurValues(), style->blur()->blurValues());
    EXPECT_EQ(clone->getIndex(), 8u);
}

// Styles without a record draw nothing of their own: the layer, an asymmetric picture, comes
// out exactly as it does without styles (upright, unchanged).
TEST_F(DropShadowLayerStyleTest, StylesWithoutRecordsLeaveTheLayerUpright) {
    std::vector<uint8_t> pic = kytest::rgbaPattern(8, 6);
    for (size_t i = 3; i < pic.size(); i += 4) pic[i] = 255;
    std::vector<uint8_t> plain;
    for (const char* styles : {"", R"(, "layerStyles": [{"name": "dropShadow/enabled"}])",
                               R"(, "layerStyles": [{"name": "solidFill/enabled"}, {"name": "dropShadow/enabled",
                                  "data": [0, 1, 1]}])"}) {
        makeAt(8, 6, 100);
        textureSource("pic", pic, 8, 6);
        loadLayers(std::string(R"({"layers": [{"type": 1, "source": "pic", "range": [0, 10])") + styles + "}]}");
        const std::vector<uint8_t> out = drawFrame(0);
        if (plain.empty()) {
            plain = out;
            EXPECT_EQ(out, pic);
        }
        EXPECT_EQ(out, plain) << styles;
    }
}

}  // namespace
