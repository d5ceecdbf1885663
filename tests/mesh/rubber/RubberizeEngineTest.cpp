#include "mesh/rubber/RubberizeEngine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectHarness.h"
#include "render/RenderManager.h"

using namespace Orrin::Core;

namespace {

class RubberizeEngineTest : public kytest::EffectHarness {
protected:
    void SetUp() override {
        EffectHarness::SetUp();
        makeLayer(200, 200);
        layer().setParentComp(mManager.get());
        for (int64_t f = -100; f <= 200; ++f) {
            layer().setTransformAtTime(Vec3(100, 100, 0), Vec3(100, 100, 0), Vec3(0, 0, 0), Vec3(1, 1, 1), f);
        }
    }
    void goTo(int64_t frame) { mManager->setCurrentCompTime(TimeUnit(frame, mManager->frameRate())); }
};

}  // namespace

TEST_F(RubberizeEngineTest, SettersClampToHalfToNine) {
    RubberizeEngine engine(&layer());
    EXPECT_FLOAT_EQ(engine.frequency(), 6.0f);
    EXPECT_FLOAT_EQ(engine.decay(), 5.0f);
    EXPECT_FLOAT_EQ(engine.amplitude(), 2.5f);
    struct Case {
        float in;
        float stored;
    };
    for (const Case& c : {Case{0.1f, 0.5f}, Case{20.0f, 9.0f}, Case{3.0f, 3.0f}, Case{-4.0f, 0.5f}}) {
        engine.setFrequency(c.in);
        engine.setDecay(c.in);
        engine.setAmplitude(c.in);
        EXPECT_FLOAT_EQ(engine.frequency(), c.stored) << c.in;
        EXPECT_FLOAT_EQ(engine.decay(), c.stored) << c.in;
        EXPECT_FLOAT_EQ(engine.amplitude(), c.stored) << c.in;
    }
}

TEST_F(RubberizeEngineTest, LookBackFollowsTheDecay) {
    RubberizeEngine engine(&layer());
    EXPECT_EQ(engine.lookBackFrames(30.0), 30);
    engine.setDecay(9.0f);
    EXPECT_EQ(engine.lookBackFrames(30.0), 17);
    engine.setDecay(0.5f);
    EXPECT_EQ(engine.lookBackFrames(25.0), 250);
}

TEST_F(RubberizeEngineTest, AStaticLayerAndTheAnchorLeaveThePointUnchanged) {
    RubberizeEngine engine(&layer());
    goTo(40);
    for (const Vec2& p : {Vec2(10, 20), Vec2(190, 5), Vec2(100, 100)}) {
        const Vec2 out = engine.rubberize(p.x, p.y);
        EXPECT_FLOAT_EQ(out.x, p.x);
        EXPECT_FLOAT_EQ(out.y, p.y);
    }
}

TEST_F(RubberizeEngineTest, APointSwingsOnlyAfterTheLayerStartsOrStops) {
    // (The composition is 50 frames at 25 fps.) Still until frame 20, then moving right 4 px a
    // frame until frame 30, then still.
    for (int64_t f = 20; f <= 200; ++f) {
        const float x = 100.0f + 4.0f * static_cast<float>(std::min<int64_t>(f, 30) - 20);
        layer().setPositionAtTime(Vec3(x, 100, 0), f);
    }
    RubberizeEngine engine(&layer());
    const Vec2 top(100, 10);  // above the anchor: a sideways jolt turns it
    // Before the start nothing in the look-back has moved.
    goTo(15);
    EXPECT_FLOAT_EQ(engine.rubberize(top.x, top.y).x, top.x);
    goTo(23);
    const Vec2 afterStart = engine.rubberize(top.x, top.y);
    EXPECT_GT(std::fabs(afterStart.x - top.x), 0.01f);
    // The rotation is about the anchor: the distance to it is kept.
    EXPECT_NEAR(std::hypot(afterStart.x - 100.0f, afterStart.y - 100.0f), 90.0f, 1e-3f);
    goTo(33);
    EXPECT_GT(std::fabs(engine.rubberize(top.x, top.y).x - top.x), 0.01f);
    // Steady motion between start and stop, once the start has left the look-back: decay 9 looks
    // back 14 frames at 25 fps.
    engine.setDecay(9.0f);
    ASSERT_EQ(engine.lookBackFrames(25.0), 14);
    goTo(45);
    EXPECT_FLOAT_EQ(engine.rubberize(top.x, top.y).x, top.x);
    // The anchor itself never moves.
    goTo(23);
    const Vec2 anchor = engine.rubberize(100, 100);
    EXPECT_FLOAT_EQ(anchor.x, 100.0f);
    EXPECT_FLOAT_EQ(anchor.y, 100.0f);
}

TEST_F(RubberizeEngineTest, RotatingByAnAngleTurnsAboutTheAnchor) {
    RubberizeEngine engine(&layer());
    goTo(10);
    const Vec2 out = engine.rubberize(Vec2(150, 100), static_cast<float>(M_PI / 2));
    // -90 degrees in y-down layer space: (50, 0) from the anchor becomes (0, -50).
    EXPECT_NEAR(out.x, 100.0f, 1e-4f);
    EXPECT_NEAR(out.y, 50.0f, 1e-4f);
}
