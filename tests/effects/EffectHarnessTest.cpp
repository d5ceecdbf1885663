/*
 * Checks the harness's own references and row order, which the effect tests measure against. The
 * reference tests run on the CPU alone; the fixture test makes a layer and sends a ramp through GL
 * textures in both row orders.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectHarness.h"

using namespace Orrin::Core;

namespace {

TEST(EffectHarnessReference, RampEncodesWhereEachPixelIs) {
    const kytest::Picture ramp = kytest::uvRamp(256, 128);
    for (const auto& [x, y] : {std::pair{0, 0}, {255, 127}, {100, 64}}) {
        const kytest::Point p = kytest::rampSource(&ramp[(static_cast<size_t>(y) * 256 + x) * 4], 256, 128);
        // Bytes round, so the tolerance allows about half a pixel: row 64 of 128 is stored as
        // green 129 and comes back as 64.75, not 64.5.
        EXPECT_NEAR(p.x, x + 0.5, 0.51);
        EXPECT_NEAR(p.y, y + 0.5, 0.51);
    }
}

TEST(EffectHarnessReference, HomographyTakesTheSquareToTheQuadAndBack) {
    const std::array<kytest::Point, 4> quad{{{10, 20}, {200, 5}, {230, 240}, {0, 180}}};
    const kytest::Homography h(quad);
    const std::array<kytest::Point, 4> unit{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    for (int i = 0; i < 4; ++i) {
        const kytest::Point p = h.apply(unit[i]);
        EXPECT_NEAR(p.x, quad[i].x, 1e-9);
        EXPECT_NEAR(p.y, quad[i].y, 1e-9);
    }
    const kytest::Point back = h.inverse(h.apply({0.3, 0.7}));
    EXPECT_NEAR(back.x, 0.3, 1e-9);
    EXPECT_NEAR(back.y, 0.7, 1e-9);
    EXPECT_NEAR(kytest::insideDistance({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, {3, 5}), 3.0, 1e-12);
    // The same square with the opposite winding; a point outside must still come out negative.
    EXPECT_LT(kytest::insideDistance({{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, {-1, 5}), 0.0);
}

TEST(EffectHarnessReference, BilinearSamplingFollowsPixelCentres) {
    const kytest::Picture ramp = kytest::uvRamp(3, 1);  // red 0, 128, 255
    EXPECT_NEAR(kytest::sampleBilinear(ramp, 3, 1, 0.5, 0.5)[0], 0.0, 1e-9);
    // x = 1.0 lies halfway between the centres 0.5 and 1.5, hence the mean of 0 and 128.
    EXPECT_NEAR(kytest::sampleBilinear(ramp, 3, 1, 1.0, 0.5)[0], 64.0, 1e-9);
    EXPECT_NEAR(kytest::sampleBilinear(ramp, 3, 1, 9.0, 0.5)[0], 255.0, 1e-9);
}

using EffectHarnessTest = kytest::EffectHarness;

TEST_F(EffectHarnessTest, PicturesRoundTripTopRowFirstEitherWayStored) {
    makeLayer(16, 8);
    const kytest::Picture ramp = kytest::uvRamp(16, 8);
    for (bool flipped : {false, true}) {
        const GLTexture texture = this->texture(ramp, 16, 8, flipped);
        EXPECT_EQ(readBack(texture, 16, 8), ramp) << flipped;
    }
    EXPECT_EQ(canvas().extendedSize, Vec2i(16, 8));
    setCanvas(Vec2i(20, 10), Vec2(2, 1));
    EXPECT_EQ(canvas().sizeBeforeEffect, Vec2i(20, 10));
    // Growing the canvas through setCanvas() must leave the source size alone.
    EXPECT_EQ(canvas().sourceSize, Vec2i(16, 8));
}

}  // namespace
