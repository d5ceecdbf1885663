/*
 * Draws the neon effect over a blue disc of radius 100 in the middle of a 400 x 400 picture and
 * looks at single pixels of the result. By default the strokes run outwards from the disc's edge,
 * so on the row through the centre they follow one another to the right of x = 300, and the tests
 * work out where a stroke's middle falls there. Parameters go in as JSON records, and the effect
 * is unprepared once its output or state has been checked. Where a glow would fill the gaps
 * between strokes, its opacity is set to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/DistanceFieldTest.h"
#include "effects/EffectsTestUtil.h"
#include "effects/neon/DistanceField.h"
#include "effects/neon/NeonEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// One parameter record by name: type 5 a number, type 6 a colour.
std::string param(const std::string& name, float value) {
    return "{\"param_index\": 0, \"name\": \"" + name +
           "\", \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(value) + "}";
}
std::string colorParam(int index, const Color& c) {
    return "{\"param_index\": 0, \"name\": \"Color " + std::to_string(index) +
           "\", \"type\": 6, \"frames\": 1, \"value\": [" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
           std::to_string(c.b) + ", " + std::to_string(c.a) + "]}";
}

// Holds the layer the effects are built on and the texture they read. The layer is the effects'
// parent, so a test must let go of its effects before TearDown, as local pointers do.
class NeonEffectTest : public kytest::RenderManagerTest {
protected:
    static constexpr int kSize = 400;
    void SetUp() override {
        RenderManagerTest::SetUp();
        makeManager(kSize, kSize, 100);
        mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, false);
        mLayer->layerSizeExtendData().reset(Vec2i(kSize, kSize));
        mTexture =
            kytest::engineTexture(kSize, kSize, kytest::discRGBA(kSize, kSize, 200.0f, 200.0f, 100.0f, {0, 0, 255}));
    }
    // The layer was built from the base class's manager, so it goes first and the base's TearDown
    // runs last.
    void TearDown() override {
        glDeleteTextures(1, &mTexture);
        mLayer.reset();
        RenderManagerTest::TearDown();
    }
    // Joins the records into the effect's data list and loads it. Log text containing Neon during
    // the load fails the test.
    std::unique_ptr<NeonEffect> neon(const std::vector<std::string>& params) {
        std::string list;
        for (const std::string& p : params) list += (list.empty() ? "" : ", ") + p;
        auto effect = std::make_unique<NeonEffect>(mLayer.get());
        const auto doc = kytest::json("{\"data\": [" + list + "]}");
        const std::string log = kytest::captureLog([&] { effect->loadFromJson(doc, nullptr); });
        EXPECT_EQ(log.find("Neon"), std::string::npos) << log;
        return effect;
    }
    std::vector<uint8_t> run(NeonEffect& effect) {
        effect.draw(GLTexture(mTexture, false), TimeUnit(int64_t(0), 25.0));
        auto out = kytest::readTextureRGBA(effect.getOutputTexture().id, kSize, kSize);
        effect.unprepare();
        return out;
    }
    // Points into the buffer passed in, so that buffer must outlive the pointer. Pixels are four
    // bytes each, row by row: (300, 200) starts at (200 x 400 + 300) x 4 = 321200.
    static const uint8_t* at(const std::vector<uint8_t>& out, int x, int y) {
        return &out[static_cast<size_t>((y * kSize + x) * 4)];
    }
    // The alpha on the row through the centre, offset pixels right of the disc's edge.
    static int alphaOutside(const std::vector<uint8_t>& out, float offset) {
        return at(out, static_cast<int>(300.0f + offset), 200)[3];
    }
    // Stroke s of count (start 1, end 100, width 10): its middle, in pixels outside the edge.
    static float strokeMiddle(int s, int count) {
        // pos runs evenly from the start, 0.01, to 1; 0.05 is half the width, and 100 / 1.7 turns
        // the sum into pixels. Of five strokes, number 0 lies at 0.06 x 58.8 = 3.5 and number 2 at
        // 0.555 x 58.8 = 32.6. A single stroke sits at the start, since count - 1 would be 0.
        const float s0 = 0.01f;
        const float pos = count > 1 ? s0 + (1.0f - s0) * s / (count - 1) : s0;
        return (pos + 0.05f) * 100.0f / 1.7f;
    }

    std::unique_ptr<RenderLayer> mLayer;
    GLuint mTexture = 0;
};

TEST_F(NeonEffectTest, JumpStepsFollowReachAndQuality) {
    // The steps are the base-two logarithm of reach / quality, rounded up and at least 1: 160 / 4
    // = 40 needs 6, as 2^5 = 32 falls short, and 1025 needs one more than 1024. Quality 0 counts
    // as 1.
    EXPECT_EQ(NeonEffect::calculateJFAIteration(160.0f, 4), 6);
    EXPECT_EQ(NeonEffect::calculateJFAIteration(160.0f, 1), 8);
    EXPECT_EQ(NeonEffect::calculateJFAIteration(1.0f, 1), 1);
    EXPECT_EQ(NeonEffect::calculateJFAIteration(1024.0f, 1), 10);
    EXPECT_EQ(NeonEffect::calculateJFAIteration(1025.0f, 1), 11);
    EXPECT_EQ(NeonEffect::calculateJFAIteration(160.0f, 0), 8);
    struct Case {
        std::vector<std::string> params;
        int steps;
        Vec2i map;
    };
    // The map's side is 400 / quality. With nothing set it matches quality 4, and 9 gives the
    // same, being held to 4.
    const std::vector<Case> cases = {
        {{}, 6, {100, 100}},
        {{param("Quality", 1)}, 8, {400, 400}},
        {{param("Quality", 2)}, 7, {200, 200}},
        {{param("Quality", 9)}, 6, {100, 100}},
    };
    for (const Case& c : cases) {
        auto effect = neon(c.params);
        effect->draw(GLTexture(mTexture, false), TimeUnit(int64_t(0), 25.0));
        EXPECT_EQ(effect->jumpSteps(), c.steps);
        ASSERT_NE(effect->distanceField(), nullptr);
        EXPECT_EQ(effect->distanceField()->steps(), c.steps);
        EXPECT_EQ(effect->distanceField()->mapSize(), c.map);
        effect->unprepare();
    }
}

TEST_F(NeonEffectTest, VisibilityRevealsStrokesFromTheChosenEnd) {
    struct Case {
        float visibility;
        int direction;
        std::vector<bool> shown;
    };
    // At 50 the middle stroke of five is shown from either end, so three show: 0 to 2 for
    // direction 1, 2 to 4 for direction 2. At 0 neither direction leaves one.
    const std::vector<Case> cases = {
        {50, 1, {true, true, true, false, false}},   {50, 2, {false, false, true, true, true}},
        {100, 1, {true, true, true, true, true}},    {0, 1, {false, false, false, false, false}},
        {0, 2, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        auto effect = neon({param("Stroke Count", 5), param("Visibility", c.visibility),
                            param("Direction", c.direction), param("Glow Opacity", 0), param("Quality", 1)});
        const auto out = run(*effect);
        for (int s = 0; s < 5; ++s) {
            const int alpha = alphaOutside(out, strokeMiddle(s, 5));
            if (c.shown[s]) {
                EXPECT_GT(alpha, 200) << "stroke " << s << " visibility " << c.visibility << " direction "
                                      << c.direction;
            } else {
                EXPECT_LT(alpha, 8) << "stroke " << s << " visibility " << c.visibility << " direction " << c.direction;
            }
        }
        // Between strokes and inside the shape nothing is drawn; the strokes are white.
        EXPECT_LT(alphaOutside(out, (strokeMiddle(0, 5) + strokeMiddle(1, 5)) / 2.0f), 8);
        EXPECT_EQ(at(out, 200, 200)[3], 0);
        if (c.shown[2]) {
            EXPECT_GT(at(out, static_cast<int>(300.0f + strokeMiddle(2, 5)), 200)[0], 240);
        }
    }
}

TEST_F(NeonEffectTest, GlowRandomBelowOnePercentIsNotRandom) {
    // The cases share the seed and differ in Glow Random alone. A value of 0.5 must give the very
    // bytes of the plain draw, and 90 is kept as the fraction 0.9.
    const std::vector<std::string> base = {param("Stroke Count", 4), param("Glow Random Seed", 7), param("Quality", 1)};
    auto plain = neon(base);
    const auto reference = run(*plain);
    auto small = base;
    small.push_back(param("Glow Random", 0.5f));
    auto tiny = neon(small);
    EXPECT_EQ(run(*tiny), reference);
    EXPECT_FLOAT_EQ(tiny->glowRandom(), 0.0f);
    auto large = base;
    large.push_back(param("Glow Random", 90.0f));
    auto random = neon(large);
    EXPECT_NE(run(*random), reference);
    EXPECT_FLOAT_EQ(random->glowRandom(), 0.9f);
    // The default glow: a soft halo between the strokes.
    EXPECT_GT(alphaOutside(reference, (strokeMiddle(0, 4) + strokeMiddle(1, 4)) / 2.0f), 0);
}

TEST_F(NeonEffectTest, OneStrokeAndPaletteCountsOutsideTheirRange) {
    // One stroke: placed at the start distance, without a division by zero.
    auto one = neon({param("Stroke Count", 1), param("Glow Opacity", 0), param("Quality", 1), param("Color Type", 3)});
    auto out = run(*one);
    EXPECT_EQ(one->strokeCount(), 1);
    EXPECT_GT(alphaOutside(out, strokeMiddle(0, 1)), 200);
    // 30 pixels out is well clear of the one stroke, whose middle lies at 3.5.
    EXPECT_LT(alphaOutside(out, 30.0f), 8);
    EXPECT_GT(at(out, static_cast<int>(300.0f + strokeMiddle(0, 1)), 200)[0], 240);

    // Twenty colours asked for: the palette holds eight, and stroke 9 takes colour 9 mod 8.
    std::vector<std::string> params = {param("Stroke Count", 10), param("Glow Opacity", 0), param("Quality", 1),
                                       param("Color Count", 20)};
    // Color 2 is red and the other seven are green. Strokes count from 0 and the names from 1, so
    // strokes 1 and 9 (9 mod 8 = 1) both take Color 2 and must come out red.
    for (int i = 1; i <= 8; ++i) params.push_back(colorParam(i, i == 2 ? Color(1, 0, 0, 1) : Color(0, 1, 0, 1)));
    auto many = neon(params);
    out = run(*many);
    EXPECT_EQ(many->colorCount(), 8);
    const uint8_t* ninth = at(out, static_cast<int>(300.0f + strokeMiddle(9, 10)), 200);
    EXPECT_GT(ninth[3], 200);
    EXPECT_GT(ninth[0], 240);
    EXPECT_LT(ninth[1], 8);
    const uint8_t* second = at(out, static_cast<int>(300.0f + strokeMiddle(1, 10)), 200);
    EXPECT_GT(second[0], 240);

    // No colours: one (white) colour, random colours still drawn.
    auto none = neon({param("Color Count", 0), param("Color Type", 2), param("Glow Opacity", 0), param("Quality", 1)});
    out = run(*none);
    EXPECT_EQ(none->colorCount(), 1);
    const uint8_t* stroke = at(out, static_cast<int>(300.0f + strokeMiddle(1, 3)), 200);
    EXPECT_GT(stroke[3], 200);
    EXPECT_GT(stroke[1], 240);
}

TEST_F(NeonEffectTest, CompositeLaysTheStrokesOverTheLayer) {
    auto alone = neon({param("Glow Opacity", 0), param("Quality", 1)});
    auto over = neon({param("Glow Opacity", 0), param("Quality", 1), param("Composite", 2)});
    const auto a = run(*alone);
    const auto b = run(*over);
    // Alone, the disc's centre is empty. Composited, it shows the layer's opaque blue, while the
    // corner at (10, 10), beyond both disc and strokes, stays transparent.
    EXPECT_EQ(at(a, 200, 200)[3], 0);
    EXPECT_EQ(at(b, 200, 200)[2], 255);
    EXPECT_EQ(at(b, 200, 200)[3], 255);
    EXPECT_EQ(at(b, 10, 10)[3], 0);
    EXPECT_GT(alphaOutside(b, strokeMiddle(1, 3)), 200);
}

TEST_F(NeonEffectTest, InsideTypeDrawsWithinTheShape) {
    auto inside = neon({param("Neon Type", 1), param("Glow Opacity", 0), param("Quality", 1)});
    const auto out = run(*inside);
    EXPECT_TRUE(inside->measuresInside());
    // The strokes are mirrored about the edge: this middle lies 32.6 pixels inwards, at x = 267,
    // and the same distance outwards is empty.
    EXPECT_GT(at(out, static_cast<int>(300.0f - strokeMiddle(1, 3)), 200)[3], 200);
    EXPECT_LT(alphaOutside(out, strokeMiddle(1, 3)), 8);
}

// A layer opaque up to its own edge has nothing outside it on its own canvas: an inside map has
// no seed, every distance is beyond the strokes and nothing is drawn (not strokes along the
// canvas's edge).
TEST_F(NeonEffectTest, InsideTypeOnALayerOpaqueToItsEdgeDrawsNoStrokes) {
    // Replaces the texture from SetUp. The old one has to be freed here, because TearDown deletes
    // just the one mTexture names by then.
    glDeleteTextures(1, &mTexture);
    mTexture = kytest::engineTexture(kSize, kSize, std::vector<uint8_t>(size_t(kSize) * kSize * 4, 255));
    // Covers a full-size map and a half-size one. The glow keeps its default, so the count below
    // would pick up a halo as well as strokes.
    for (int quality : {1, 2}) {
        SCOPED_TRACE(quality);
        auto inside = neon({param("Neon Type", 1), param("Quality", quality)});
        const auto out = run(*inside);
        int drawn = 0;
        for (size_t i = 3; i < out.size(); i += 4) drawn += out[i] > 0 ? 1 : 0;
        EXPECT_EQ(drawn, 0);
    }
}

TEST_F(NeonEffectTest, RegisteredAndCloned) {
    std::unique_ptr<RenderEffect> created(RenderEffectManager::createEffect("WY_Neon", mLayer.get()));
    auto* effect = dynamic_cast<NeonEffect*>(created.get());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->matchName(), "WY_Neon");
    const auto doc = kytest::json("{\"data\": [" + param("Stroke Count", 7) + "]}");
    effect->loadFromJson(doc, nullptr);
    effect->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(effect->strokeCount(), 7);
    // Declared before the copy so that it is destroyed after it, as it is the copy's parent.
    RenderLayer other(mManager.get(), 0, false);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect, &other));
    auto* copied = dynamic_cast<NeonEffect*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // The parameters are cloned but the distance field is not: the copy has none until it is
    // prepared itself.
    EXPECT_EQ(copied->distanceField(), nullptr);
    copied->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(copied->strokeCount(), 7);
    EXPECT_NE(copied->distanceField(), nullptr);
    EXPECT_EQ(copied->parent(), &other);
    // Both effects were prepared by hand and not through run, so both are unprepared here, before
    // their layers go.
    copied->unprepare();
    effect->unprepare();
}

}  // namespace
