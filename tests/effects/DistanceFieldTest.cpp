/*
 * Draws a disc or a plain picture through DistanceField and checks the resulting map against
 * distances worked out from the geometry. The usual path is a manager at some size and ratio, a
 * source texture, draw(), then readDistances(), which gives floats whether the map is half-float
 * or packed into bytes. Map values are 1.7 x distance / limit, so a value of 1.7 means the limit
 * is reached. The getters for size, steps and format are read after a draw, since they describe
 * the map it made. The source textures belong to the tests, which delete them at the end.
 */
#include "effects/DistanceFieldTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "effects/EffectsTestUtil.h"
#include "effects/neon/DistanceField.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

class DistanceFieldTest : public kytest::RenderManagerTest {
protected:
    // The largest miss of the map against the geometry: map pixel centres whose distance outside
    // the disc (radius 100 at the centre of a 400 x 400 picture) lies in (0, reach].
    float worstOutsideMiss(const DistanceField& field, float limit, float reach) {
        const auto map = kytest::readDistances(field);
        // Map pixels are d picture pixels wide, so a map pixel's centre is scaled by d before it
        // is measured against the disc.
        const float d = static_cast<float>(field.downscale());
        float worst = 0.0f;
        for (int j = 0; j < field.mapSize().y; ++j) {
            for (int i = 0; i < field.mapSize().x; ++i) {
                // With d = 2, map pixel (174, 99) has its centre at (349, 199) in the picture, 149
                // from the middle, so r is about 49 and the expected value at limit 100 is about
                // 0.833.
                const float r = std::hypot((i + 0.5f) * d - 200.0f, (j + 0.5f) * d - 200.0f) - 100.0f;
                // Pixels on or in the disc are seeds and have no outside distance to compare;
                // those beyond reach are left out.
                if (r <= 0.0f || r > reach) continue;
                const float miss = std::fabs(map[static_cast<size_t>(j * field.mapSize().x + i)] - 1.7f * r / limit);
                worst = std::max(worst, miss);
            }
        }
        return worst;
    }
    // The centre and radius are written out again in worstOutsideMiss; the two must change
    // together.
    std::vector<uint8_t> mDisc = kytest::discRGBA(400, 400, 200.0f, 200.0f, 100.0f);
};

TEST_F(DistanceFieldTest, DistancesOutsideADiscFollowTheGeometry) {
    makeManager(400, 400, 100);
    const GLuint texture = kytest::engineTexture(400, 400, mDisc);
    DistanceField field(mManager.get());
    // At full size within 0.02 (1.2 pixels); a downscaled map's seeds are its pixel centres, up
    // to d / sqrt(2) pixels inside the edge, which adds 1.7 x that / 100.
    for (const auto& [d, tolerance] :
         std::vector<std::pair<int, float>>{{1, 0.02f}, {2, 0.02f + 0.024f}, {4, 0.02f + 0.048f}}) {
        field.draw(GLTexture(texture, false), Vec2(400, 400), d, 7, DistanceField::Type::Outside, 100.0f, 0.0f);
        ASSERT_EQ(field.mapSize(), Vec2i(400 / d, 400 / d));
        EXPECT_LE(worstOutsideMiss(field, 100.0f, 50.0f), tolerance) << "downscale " << d;
    }
    // Inside the disc the outside type measures nothing: the shape's own pixels are seeds.
    const auto map = kytest::readDistances(field);
    // The field still holds the last map of the loop, downscale 4 and so 100 x 100, where row 50,
    // column 50 is the middle of the disc.
    EXPECT_LT(map[static_cast<size_t>(50 * 100 + 50)], 0.02f);
    // The inside type: the centre is 100 pixels from the outside.
    field.draw(GLTexture(texture, false), Vec2(400, 400), 1, 7, DistanceField::Type::Inside, 100.0f, 0.0f);
    const auto inside = kytest::readDistances(field);
    // The centre of pixel (200, 200) is at (200.5, 200.5), about 0.71 from the disc's middle,
    // which leaves 99.29 to the edge and a value near 1.69.
    EXPECT_NEAR(inside[static_cast<size_t>(200 * 400 + 200)], 1.7f * (100.0f - std::hypot(0.5f, 0.5f)) / 100.0f, 0.02f);
    // Column 250 is 50.5 from the middle and so 49.5 from the edge: 0.84, within the tolerance of
    // 0.85.
    EXPECT_NEAR(inside[static_cast<size_t>(200 * 400 + 250)], 1.7f * 0.5f, 0.02f);
    // The corner lies outside the disc, and for the inside type those pixels are the seeds, at
    // distance 0.
    EXPECT_LT(inside[static_cast<size_t>(10 * 400 + 10)], 0.02f);
    field.unprepare();
    EXPECT_EQ(field.readTexture(), 0u);
    glDeleteTextures(1, &texture);
}

TEST_F(DistanceFieldTest, HalfFloatWhereRenderableElsePackedWithOneLogLine) {
    makeManager(400, 400, 100);
    const GLuint texture = kytest::engineTexture(400, 400, mDisc);
    // Either extension is enough to make half-float targets renderable.
    const bool floatTargets =
        kytest::hasGLExtension("GL_EXT_color_buffer_float") || kytest::hasGLExtension("GL_EXT_color_buffer_half_float");
    {
        DistanceField field(mManager.get());
        const std::string log = kytest::captureLog([&] {
            field.draw(GLTexture(texture, false), Vec2(400, 400), 1, 7, DistanceField::Type::Outside, 100.0f, 0.0f);
        });
        EXPECT_EQ(field.packedDistances(), !floatTargets);
        EXPECT_EQ(log.find("DistanceField") != std::string::npos, !floatTargets) << log;
    }
    // A context that refuses half-float targets: one log line, then 8-bit maps that still measure.
    DistanceField field(mManager.get());
    // The refusal has to come before the first draw, so that the draw meets it and falls back.
    field.refuseHalfFloat();
    std::string log = kytest::captureLog([&] {
        field.draw(GLTexture(texture, false), Vec2(400, 400), 1, 7, DistanceField::Type::Outside, 100.0f, 0.0f);
    });
    EXPECT_TRUE(field.packedDistances());
    EXPECT_NE(log.find("DistanceField"), std::string::npos);
    // Packed distances use two bytes, 65535 steps over kPackedRange, so they are held to the same
    // tolerance as half-float at full size.
    EXPECT_LE(worstOutsideMiss(field, 100.0f, 50.0f), 0.02f);
    // Neither another draw at the same size nor one that changes the size may log the fallback
    // again.
    log = kytest::captureLog([&] {
        field.draw(GLTexture(texture, false), Vec2(400, 400), 1, 7, DistanceField::Type::Outside, 100.0f, 0.0f);
        field.draw(GLTexture(texture, false), Vec2(200, 200), 1, 7, DistanceField::Type::Outside, 100.0f, 0.0f);
    });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(field.packedDistances());
    glDeleteTextures(1, &texture);
}

TEST_F(DistanceFieldTest, FullyOpaqueInsideHasNoSeedsAndSaturates) {
    makeManager(64, 64, 100);
    // The inside type seeds from transparent pixels and this picture has none, so no pixel ever
    // finds a distance.
    const GLuint texture = kytest::engineTexture(64, 64, kytest::solidRGBA(64, 64, {0, 0, 0, 255}));
    for (bool refuse : {false, true}) {
        DistanceField field(mManager.get());
        if (refuse) field.refuseHalfFloat();
        kytest::captureLog([&] {
            field.draw(GLTexture(texture, false), Vec2(64, 64), 1, 6, DistanceField::Type::Inside, 100.0f, 0.0f);
        });
        const auto map = kytest::readDistances(field);
        // A packed map can hold no more than kPackedRange, so it must sit at that top, less a
        // little for rounding. A half-float map has room for a far larger value.
        const float floor = refuse ? DistanceField::kPackedRange - 0.001f : 1000.0f;
        for (float v : map) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GE(v, floor) << "packed " << refuse;
        }
    }
    glDeleteTextures(1, &texture);
}

TEST_F(DistanceFieldTest, SizesDownscalesAndStepsAreBounded) {
    EXPECT_EQ(DistanceField::unscaledMapSize(Vec2(1000, 500), 4), Vec2i(250, 125));
    // Partial pixels round up: 1001 / 4 = 250.25 gives 251 and 501 / 4 = 125.25 gives 126.
    EXPECT_EQ(DistanceField::unscaledMapSize(Vec2(1001, 501), 4), Vec2i(251, 126));
    EXPECT_EQ(DistanceField::unscaledMapSize(Vec2(1000, 500), 0), Vec2i(1000, 500));
    // Downscales are held to 1 to 4, so 0 above acts as 1 and 7 here as 4.
    EXPECT_EQ(DistanceField::unscaledMapSize(Vec2(1000, 500), 7), Vec2i(250, 125));
    struct Case {
        int ratio, downscale, steps;
        Vec2i map;
        int clampedDownscale, clampedSteps;
        float limit;
    };
    // Steps are held to 1 to 10. The limit is scaled to map pixels: at ratio 50 and downscale 4,
    // 100 x 0.5 / 4 = 12.5, and the map is 125 x 62, with 62.5 cut down.
    const std::vector<Case> cases = {
        {100, 4, 6, {250, 125}, 4, 6, 25.0f},
        {100, 0, 11, {1000, 500}, 1, 10, 100.0f},
        {100, 7, 0, {250, 125}, 4, 1, 25.0f},
        {50, 4, 6, {125, 62}, 4, 6, 12.5f},
    };
    // The texture is only 4 x 4: the map's size follows the size passed to draw(), not the
    // texture's.
    const GLuint texture = kytest::engineTexture(4, 4, kytest::solidRGBA(4, 4, {0, 0, 0, 255}));
    for (const Case& c : cases) {
        makeManager(1000, 500, c.ratio);
        DistanceField field(mManager.get());
        field.draw(GLTexture(texture, false), Vec2(1000, 500), c.downscale, c.steps, DistanceField::Type::Outside,
                   100.0f, 0.0f);
        EXPECT_EQ(field.mapSize(), c.map) << c.ratio << " " << c.downscale;
        EXPECT_EQ(field.downscale(), c.clampedDownscale);
        EXPECT_EQ(field.steps(), c.clampedSteps);
        EXPECT_FLOAT_EQ(field.distanceLimit(), c.limit);
    }
    glDeleteTextures(1, &texture);
}

TEST_F(DistanceFieldTest, BlurSmoothsOnlyFromOnePixel) {
    makeManager(400, 400, 100);
    const GLuint texture = kytest::engineTexture(400, 400, mDisc);
    DistanceField field(mManager.get());
    auto mapWith = [&](float blur) {
        field.draw(GLTexture(texture, false), Vec2(400, 400), 2, 7, DistanceField::Type::Outside, 100.0f, blur);
        return kytest::readDistances(field);
    };
    const auto sharp = mapWith(0.0f);
    // Exact equality: a blur under one pixel must leave the map untouched, not merely close.
    EXPECT_EQ(mapWith(0.5f), sharp);
    const auto blurred = mapWith(3.0f);
    EXPECT_NE(blurred, sharp);
    // A distance field is nearly linear away from the disc: the blur keeps its values there.
    const size_t far = static_cast<size_t>(100 * 200 + 185);  // 70 map pixels right of the centre
    // Column 185 of the 200 wide map is 85.5 map pixels from the middle, or 171 in the picture: 71
    // outside the disc, for a value near 1.21.
    EXPECT_NEAR(blurred[far], sharp[far], 0.01f);
    // Two empty maps would agree with each other as well; this makes sure that a real distance was
    // compared.
    EXPECT_GT(sharp[far], 0.5f);
    glDeleteTextures(1, &texture);
}

}  // namespace
