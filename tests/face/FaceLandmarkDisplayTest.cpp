/*
 * Draws landmark dots on a white picture and reads the pixels back to see where they fell. The
 * points come straight from updateLandmark, so no landmark library takes part. The tests cover the
 * cap of 68 points, a list with an odd number of values, and a copied effect.
 */
#include "face/FaceLandmarkDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {

class FaceLandmarkDisplayTest : public EffectHarness {};

Picture white(int w, int h) { return Picture(static_cast<size_t>(w) * h * 4, 255); }

// Tests the red channel alone, which is enough for dark dots on white, and returns int so that the
// results can be summed.
int dark(const Picture& p, int w, int x, int y) { return p[(static_cast<size_t>(y) * w + x) * 4] < 64; }

TEST_F(FaceLandmarkDisplayTest, DotsSitOnTheGivenPointsAndOnlySixtyEightAreDrawn) {
    makeLayer(64, 64);
    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("WY_Face_Landmark_Display", &layer()));
    auto* effect = dynamic_cast<FaceLandmarkDisplay*>(made.get());
    ASSERT_NE(effect, nullptr);
    const Picture in = white(64, 64);
    // No points: the copied picture.
    EXPECT_EQ(drawEffect(*effect, texture(in, 64, 64)), in);
    // 70 points: 68 along a row at y = 10, the two extra ones at y = 50.
    std::vector<float> points;
    // The x values repeat every eight points, 4.5, 11.5 up to 53.5, so the 68 points make eight
    // separate dots. The halves put each on a pixel centre: 4.5 is the middle of column 4.
    for (int k = 0; k < 68; ++k) points.insert(points.end(), {4.5f + (k % 8) * 7.0f, 10.5f});
    points.insert(points.end(), {30.5f, 50.5f, 40.5f, 50.5f});
    effect->updateLandmark(points.data(), points.size());
    effect->setPointSize(3.0f);
    const Picture out = drawEffect(*effect, texture(in, 64, 64));
    EXPECT_EQ(effect->drawnPoints(), 68);
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(dark(out, 64, 4 + k * 7, 10)) << k;
    EXPECT_FALSE(dark(out, 64, 30, 50));
    EXPECT_FALSE(dark(out, 64, 40, 50));
    EXPECT_FALSE(dark(out, 64, 8, 30));
}

TEST_F(FaceLandmarkDisplayTest, AShortListDrawsOnlyItsOwnPoints) {
    makeLayer(32, 32);
    FaceLandmarkDisplay effect(&layer());
    const std::vector<float> points = {8.5f, 8.5f, 20.5f, 24.5f, 3.0f};  // two points and a stray value
    effect.updateLandmark(points.data(), points.size());
    // Five values make two whole points; the fifth has no partner and is dropped.
    EXPECT_EQ(effect.drawnPoints(), 2);
    const Picture out = drawEffect(effect, texture(white(32, 32), 32, 32));
    EXPECT_TRUE(dark(out, 32, 8, 8));
    EXPECT_TRUE(dark(out, 32, 20, 24));
    int dots = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) dots += dark(out, 32, x, y);
    }
    // Allows at most 5 by 5 pixels a dot at the default size, so a third dot or a smear across the
    // picture would exceed 50.
    EXPECT_LE(dots, 2 * 25);
    FaceLandmarkDisplay copy(effect);
    EXPECT_EQ(copy.drawnPoints(), 2);
}

}  // namespace
