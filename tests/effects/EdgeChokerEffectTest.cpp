// The edge choker: an ImageMagick disc eroded by the edge width (measured with "convert -trim"),
// the clip border, the resolution ratio, and soft alpha squared without choking.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/key/EdgeChokerEffect.h"

using namespace Orrin::Core;

namespace {

using kytest::Rgba;

constexpr int kSide = 64;

class EdgeChokerEffectTest : public kytest::LayerEffectTest {
protected:
    // An opaque white disc of radius 16 round the centre, without anti-aliasing, over transparency.
    std::vector<uint8_t> disc() {
        std::string out;
        EXPECT_EQ(kytest::runCommand("convert -size 64x64 xc:none -fill white +antialias -draw 'circle 32,32 32,16' "
                                     "-depth 8 rgba:-",
                                     &out),
                  0);
        return {out.begin(), out.end()};
    }
    kytest::TempDir mDir;
};

TEST_F(EdgeChokerEffectTest, WidthShrinksAnOpaqueDiscByThatManyPixels) {
    KY_REQUIRE_TOOLS("convert");
    const std::vector<uint8_t> picture = disc();
    ASSERT_EQ(picture.size(), size_t(kSide * kSide * 4));
    const std::string before = kytest::trimmedAlpha(mDir, picture, kSide, kSide);
    EXPECT_EQ(before, "33x33 64x64+16+16");
    struct Case {
        int ratio;
        float width;
        int side;
        const char* trimmed;
    } cases[] = {
        {100, 2.0f, 64, "29x29 64x64+18+18"},
        {100, 4.0f, 64, "25x25 64x64+20+20"},
        // At half resolution the same width erodes one output pixel of a disc of radius 8.
        {50, 2.0f, 32, "15x15 32x32+9+9"},
    };
    for (const Case& c : cases) {
        RenderLayer* layer = singleLayer(kSide, kSide, picture, c.ratio);
        EdgeChokerEffect effect(layer);
        effect.setEdgeWidth(c.width);
        std::vector<uint8_t> input = picture;
        if (c.ratio != 100) {
            std::string out;
            ASSERT_EQ(kytest::runCommand("convert -size 32x32 xc:none -fill white +antialias "
                                         "-draw 'circle 16,16 16,8' -depth 8 rgba:-",
                                         &out),
                      0);
            input.assign(out.begin(), out.end());
            EXPECT_EQ(kytest::trimmedAlpha(mDir, input, c.side, c.side), "17x17 32x32+8+8");
        }
        // The canvas is in template pixels; the input is the picture at output size.
        effect.parent()->layerSizeExtendData().reset(Vec2i(kSide, kSide));
        const GLuint texture = kytest::engineTexture(c.side, c.side, kytest::reverseRows(input, c.side, c.side));
        mTextures.push_back(texture);
        effect.draw(GLTexture(texture, false), TimeUnit(int64_t(0), 25.0));
        ASSERT_EQ(effect.getDestination()->width(), c.side);
        const std::vector<uint8_t> out =
            kytest::reverseRows(kytest::readTextureRGBA(effect.getOutputTexture().id, c.side, c.side), c.side, c.side);
        EXPECT_EQ(kytest::trimmedAlpha(mDir, out, c.side, c.side), c.trimmed)
            << "ratio " << c.ratio << " width " << c.width;
        // Colour is left as it is; what stays is opaque.
        EXPECT_EQ(pixel(out, c.side, c.side / 2, c.side / 2), (Rgba{255, 255, 255, 255}));
    }
}

TEST_F(EdgeChokerEffectTest, ClipLeavesATransparentBorder) {
    KY_REQUIRE_TOOLS("convert");
    RenderLayer* layer = singleLayer(100, 100, kytest::solid(100, 100, {255, 255, 255, 255}));
    EdgeChokerEffect effect(layer);
    effect.setClip(0.1f, 0.1f, 0.1f, 0.1f);
    const std::vector<uint8_t> out = drawAlone(&effect, kytest::solid(100, 100, {40, 80, 120, 255}), 100, 100);
    EXPECT_EQ(kytest::trimmedAlpha(mDir, out, 100, 100), "80x80 100x100+10+10");
    EXPECT_EQ(pixel(out, 100, 9, 50)[3], 0);
    EXPECT_EQ(pixel(out, 100, 10, 50), (Rgba{40, 80, 120, 255}));
    EXPECT_EQ(pixel(out, 100, 50, 90)[3], 0);
    // Only the left edge: a quarter of the columns (pixel centres below u = 0.25) go.
    effect.setClip(0.0f, 0.0f, 0.25f, 0.0f);
    const std::vector<uint8_t> left = drawAlone(&effect, kytest::solid(100, 100, {40, 80, 120, 255}), 100, 100);
    for (int x = 0; x < 100; ++x) {
        for (int y : {0, 50, 99}) ASSERT_EQ(pixel(left, 100, x, y)[3], x < 25 ? 0 : 255) << x << "," << y;
    }
}

TEST_F(EdgeChokerEffectTest, NoChokingSquaresSoftAlpha) {
    // A template's effect reads no JSON: width 0 and no inset. The pixel's own alpha starts the
    // choke and is multiplied by the smallest alpha found (itself here), so soft alpha is squared
    // (0.5 leaves as 0.25) and colour is left alone; an opaque layer touching the canvas edge is
    // not eroded from it.
    RenderLayer* layer = singleLayer(16, 16, kytest::solid(16, 16, {0, 0, 0, 0}));
    std::unique_ptr<RenderEffect> created(RenderEffectManager::createEffect("WY_EdgeChokerEffect", layer));
    auto* effect = dynamic_cast<EdgeChokerEffect*>(created.get());
    ASSERT_NE(effect, nullptr);
    effect->loadFromJson(kytest::json(R"({"data": [5, 0.2, 0.2, 0.2, 0.2]})"), nullptr);
    EXPECT_EQ(effect->edgeWidth(), 0.0f);
    EXPECT_TRUE(effect->hasAnimation());
    const auto squared = [](const Rgba& c) {
        const double a = c[3] / 255.0;
        return Rgba{c[0], c[1], c[2], static_cast<uint8_t>(std::lround(a * a * 255.0))};
    };
    const auto near = [](const Rgba& got, const Rgba& want) {
        for (int i = 0; i < 4; ++i) {
            if (std::abs(int(got[i]) - int(want[i])) > 1) return false;
        }
        return true;
    };
    for (const Rgba& c :
         {Rgba{200, 100, 50, 128}, Rgba{200, 100, 50, 255}, Rgba{10, 20, 30, 1}, Rgba{90, 90, 90, 64}}) {
        const std::vector<uint8_t> out = drawAlone(effect, kytest::solid(16, 16, c), 16, 16);
        for (const auto& [x, y] : {std::pair{7, 7}, std::pair{0, 15}}) {
            EXPECT_TRUE(near(pixel(out, 16, x, y), squared(c)))
                << int(c[3]) << " -> " << int(pixel(out, 16, x, y)[3]) << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(squared({200, 100, 50, 128})[3], 64);
    effect->setEdgeWidth(3.0f);
    const std::vector<uint8_t> opaque = drawAlone(effect, kytest::solid(16, 16, {200, 100, 50, 255}), 16, 16);
    EXPECT_EQ(opaque, kytest::solid(16, 16, {200, 100, 50, 255}));
    // A negative width erodes nothing beyond the squaring.
    effect->setEdgeWidth(-3.0f);
    const std::vector<uint8_t> soft = drawAlone(effect, kytest::solid(16, 16, {200, 100, 50, 128}), 16, 16);
    EXPECT_TRUE(near(pixel(soft, 16, 8, 8), Rgba{200, 100, 50, 64}));

    RenderLayer other(mManager.get(), 0, false);
    effect->setClip(0.1f, 0.2f, 0.3f, 0.4f);
    std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(effect, &other));
    auto* cloned = dynamic_cast<EdgeChokerEffect*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->edgeWidth(), -3.0f);
    EXPECT_EQ(cloned->clip().w, 0.4f);
    EXPECT_EQ(cloned->parent(), &other);
}

}  // namespace
