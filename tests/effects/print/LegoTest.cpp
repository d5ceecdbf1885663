// The bricks on a layer: the grid from the brick size, each brick the picture's colour at its
// corner, the shading against a CPU model of its formulas, and brick sizes that would divide by
// zero.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
#include "effects/print/Lego.h"
#include "effects/print/StyleTestParams.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// The brick shading written out for a picture of w x h on a grid of gx x gy bricks.
std::array<double, 4> modelLego(const kytest::Picture& picture, int w, int h, int gx, int gy, int x, int y) {
    // Pixel centres as fractions of the canvas, with v pointing up, so the first row is close to 1
    // and brick rows count from the bottom.
    const double u = (x + 0.5) / w, v = 1.0 - (y + 0.5) / h;
    const double g[2] = {u * gx, v * gy};
    const double cell[2] = {std::floor(g[0]), std::floor(g[1])};
    // The whole brick takes the colour at its lower left corner, with y flipped back to picture
    // rows. On 400 x 200 with 10 x 5 bricks, cell (2, 1) samples (80, 160).
    const std::array<double, 4> base =
        kytest::sampleBilinear(picture, w, h, cell[0] / gx * w, (1.0 - cell[1] / gy) * h);
    // Position within the brick from its centre, -0.5 to 0.5, with y up.
    const double lx = g[0] - cell[0] - 0.5, ly = g[1] - cell[1] - 0.5;
    const double rad = std::hypot(lx, ly);
    // Pixels per brick, 40 in the example above. It scales brick distances to pixels, so soft
    // edges stay one pixel wide at any brick size.
    const double ppg = static_cast<double>(w) / gx;
    // The shade starts at a neutral 0.5 and is doubled at the end, so a pixel that no step below
    // touches keeps the brick's colour exactly.
    std::array<double, 4> f = {0.5, 0.5, 0.5, 1.0};
    auto mixIn = [&f](const std::array<double, 4>& c, double t) {
        for (int i = 0; i < 4; ++i) f[i] += (c[i] - f[i]) * t;
    };
    const double light = kytest::smoothstepRef(-0.3, 0.3, ly);
    const double ringDistance = std::abs(rad - 0.285);
    // A ring from 0.27 to 0.3 around the stud, dark at the bottom and light at the top. At 40
    // pixels a brick its middle gets a weight of 0.5 * 0.6 = 0.3.
    if (ringDistance <= 0.015) {
        mixIn({light, light, light, 0}, 0.5 * std::clamp(ppg * (0.015 - ringDistance), 0.0, 1.0));
    }
    // Stopping one pixel short of the stud's radius keeps lx / 0.3 within the range that acos
    // accepts.
    if (std::abs(lx) <= 0.3 - 1.0 / ppg && ly <= 0.0) {
        // The lower edge of the stud's circle at this lx: -0.3 in the middle, rising towards 0 at
        // the sides.
        const double yInt = -std::sin(std::acos(lx / 0.3)) * 0.3;
        // The shadow is darkest at the stud's edge, where s is 0, and fades to the neutral 0.5
        // further down.
        const double s = 0.5 * kytest::smoothstepRef(0.0, 0.2, (yInt - ly) * 1.5 * std::exp(-lx * lx));
        const double a = ly <= yInt ? 1.0 : std::clamp(1.0 - ppg * std::abs(rad - 0.3), 0.0, 1.0);
        mixIn({s, s, s, a}, 0.5 * a);
    }
    // Strips of 0.03 along the right and bottom edges. One strip takes 0.5 to 0.44, which is 0.88
    // of the colour after doubling; the corner gets both.
    if (0.5 - lx <= 0.03) mixIn({0.3, 0.3, 0.3, 0.3}, 0.3);
    if (0.5 + ly <= 0.03) mixIn({0.3, 0.3, 0.3, 0.3}, 0.3);
    // The shading changes only the colour; alpha comes straight from the picture.
    return {base[0] / 255.0 * 2.0 * f[0], base[1] / 255.0 * 2.0 * f[1], base[2] / 255.0 * 2.0 * f[2], base[3] / 255.0};
}

class LegoTest : public kytest::EffectHarness {};

TEST_F(LegoTest, Brick40On400x200IsTenByFiveBricksOfTheCornerColour) {
    constexpr int kW = 400;
    constexpr int kH = 200;
    makeLayer(kW, kH);
    const kytest::Picture ramp = kytest::uvRamp(kW, kH);
    // The fraction is dropped, not rounded: a brick of 41 would give only nine columns.
    auto lego = loaded<Lego>(kytest::generalEffectJson("WY_Lego", {{1, {40.7f}}}));
    const kytest::Picture out = drawEffect(*lego, texture(ramp, kW, kH));
    EXPECT_EQ(lego->brickSize(), 40);
    EXPECT_EQ(lego->gridFor(Vec2i(kW, kH)), Vec2i(10, 5));
    // Away from stud, ring and edges (brick-local (-0.39, 0.41), y up) the brick is its corner's
    // colour exactly.
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 10; ++i) {
            const int x = 40 * i + 4;
            const int y = kH - 40 * j - 37;
            // The lower left corner in picture rows, so j = 0 samples at the bottom edge, y = 200.
            const std::array<double, 4> corner = kytest::sampleBilinear(ramp, kW, kH, 40.0 * i, kH - 40.0 * j);
            const uint8_t* px = &out[(static_cast<size_t>(y) * kW + x) * 4];
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], corner[static_cast<size_t>(c)], 1) << i << "," << j;
        }
    }
    kytest::expectMatchesModel(
        out, kW, kH, [&](int x, int y) { return modelLego(ramp, kW, kH, 10, 5, x, y); }, 2, 0.01, "brick 40");
}

TEST_F(LegoTest, GridFollowsTheResolutionRatio) {
    const struct {
        int ratio;
        float brick;
        Vec2i canvas;
        // Bricks are counted whole: 400 / 30 gives 13 and 200 / 30 gives 6. At a ratio of 50 the
        // brick shrinks to 20 along with the canvas, so the grid stays 10 x 5. A brick larger than
        // the canvas still leaves one.
        Vec2i grid;
    } cases[] = {{100, 40, {400, 200}, {10, 5}},
                 {50, 40, {200, 100}, {10, 5}},
                 {100, 30, {400, 200}, {13, 6}},
                 {100, 1000, {400, 200}, {1, 1}}};
    for (const auto& c : cases) {
        makeLayer(400, 200, c.ratio);
        auto lego = loaded<Lego>(kytest::generalEffectJson("WY_Lego", {{1, {c.brick}}}));
        Vec2i size;
        drawEffect(*lego, texture(kytest::uvRamp(c.canvas.x, c.canvas.y), c.canvas.x, c.canvas.y), 0, &size);
        EXPECT_EQ(size, c.canvas) << c.ratio;
        EXPECT_EQ(lego->gridFor(size), c.grid) << c.ratio << " " << c.brick;
    }
}

TEST_F(LegoTest, BrickOfNoPixelsIsOnePixelAndLoggedOnce) {
    constexpr int kW = 100;
    constexpr int kH = 50;
    // A brick of one template pixel at a ratio of 40 % converts to no output pixels.
    const struct {
        float brick;
        int ratio;
    } cases[] = {{0.0f, 100}, {0.4f, 100}, {-12.0f, 100}, {1.0f, 40}};
    for (const auto& [brick, ratio] : cases) {
        const int w = kW * ratio / 100;
        const int h = kH * ratio / 100;
        makeLayer(kW, kH, ratio);
        auto lego = loaded<Lego>(kytest::generalEffectJson("WY_Lego", {{1, {brick}}}));
        const kytest::Picture ramp = kytest::uvRamp(w, h);
        // Declared outside the lambda so that the first draw's picture outlives the log capture.
        kytest::Picture out;
        const std::string log = kytest::captureLog([&] {
            out = drawEffect(*lego, texture(ramp, w, h), 0);
            drawEffect(*lego, texture(ramp, w, h), 1);
        });
        // A grid as large as the canvas means bricks of one pixel. At a ratio of 40 that is 40 x
        // 20, because 1 * 0.4 drops to 0 and is raised to 1.
        EXPECT_EQ(lego->gridFor(Vec2i(w, h)), Vec2i(w, h)) << brick;
        const size_t first = log.find("Lego: brick size");
        EXPECT_NE(first, std::string::npos) << brick;
        EXPECT_EQ(log.find("Lego: brick size", first + 1), std::string::npos) << brick;
        ASSERT_EQ(out.size(), static_cast<size_t>(w * h * 4));
    }
    // No data at all: the same guard.
    makeLayer(kW, kH);
    auto bare = loaded<Lego>(R"({"name": "WY_Lego", "data": []})");
    drawEffect(*bare, texture(kytest::uvRamp(kW, kH), kW, kH));
    EXPECT_EQ(bare->gridFor(Vec2i(kW, kH)), Vec2i(kW, kH));
}

}  // namespace
