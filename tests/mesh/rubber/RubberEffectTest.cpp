/*
 * Checks RubberEffect at two levels. The first fixture drives the effect directly on a bare layer:
 * it sets the composition time, calls prepareForFrame() and compares point locations with computed
 * numbers. The second loads a template, attaches the effect through SetupRubberEffect(), draws
 * whole frames into a texture and finds a red marker in the pixels. In both, a drag is
 * startDrag(), updateRubberPoint() and endDrag(), and the spring then plays out over the following
 * frames. The last two tests run a second thread against drawing and the draw lock.
 */
#include "mesh/rubber/RubberEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comp/CompTreeQuery.h"
#include "effects/EffectHarness.h"
#include "gl/shape/Polygon.h"
#include "mesh/MeshTestUtil.h"
#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// ---- one effect on the harness's 200 x 200 layer (a 50-frame composition at 25 fps) ----

class RubberEffectTest : public kytest::EffectHarness {
protected:
    // The first two vectors are both (100, 100), with no rotation and unit scale, so the layer
    // starts out unshifted and each test adds whatever motion it needs.
    void SetUp() override {
        EffectHarness::SetUp();
        makeLayer(200, 200);
        layer().setParentComp(mManager.get());
        layer().setTransformAtTime(Vec3(100, 100, 0), Vec3(100, 100, 0), Vec3(0, 0, 0), Vec3(1, 1, 1), 0);
    }
    // Points (type, x, y) on the layer's outline, committed.
    std::unique_ptr<RubberEffect> effectWith(const std::vector<float>& points) {
        // The outline goes in before the points, and finishAddRubberPoints() closes the list. The
        // length passed counts floats, not points: 9 for three points.
        auto effect = std::make_unique<RubberEffect>(&layer());
        const Polygon outline = meshtest::squareOutline(0, 200, 5);
        effect->setOutlinePolygon(&outline);
        effect->addRubberPoints(points.data(), points.size());
        effect->finishAddRubberPoints();
        return effect;
    }
    // The manager at frame, then one frame's update of the effect.
    void frame(RubberEffect& effect, int64_t f) {
        // The manager and the effect get the same time, so the layer's motion and the springs are
        // evaluated for one frame.
        const TimeUnit time(f, mManager->frameRate());
        mManager->setCurrentCompTime(time);
        effect.prepareForFrame(time);
    }
};

// Three points of type 0. The tests drag the first, at (100, 20), while the other two hold the
// lower corners.
const std::vector<float> kThreePoints = {0, 100, 20, 0, 20, 180, 0, 180, 180};

}  // namespace

TEST_F(RubberEffectTest, PointsComeInTriplesAndBecomePinsOfTheFirstMesh) {
    // Seven floats are not a multiple of three, and the whole list is refused: no points result,
    // not the two that are complete.
    auto effect = effectWith({0, 10, 10, 1, 50, 50, 2});
    EXPECT_EQ(effect->rubberPointCount(), 0u);
    EXPECT_EQ(effect->getControlPointCount(0), 0u);
    effect = effectWith({0, 100, 20, 1, 20, 180, 2, 180, 180, 5, 100, 100});
    EXPECT_EQ(effect->matchName(), "WY_RUBBER_EFFECT");
    ASSERT_EQ(effect->rubberPointCount(), 4u);
    EXPECT_EQ(effect->getControlPointCount(0), 4u);
    struct Expect {
        RubberPointType type;
        bool engine;
    };
    // Only types 1 and 2 have an engine. The unknown type 5 is kept as given and gets none.
    const Expect expected[] = {{RubberPointTypeFixed, false},
                               {RubberPointTypeSwing, true},
                               {RubberPointTypeLooseSwing, true},
                               {static_cast<RubberPointType>(5), false}};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(effect->rubberPoint(i)->index(), i);
        EXPECT_EQ(effect->rubberPoint(i)->type(), expected[i].type);
        EXPECT_EQ(effect->rubberPoint(i)->hasEngine(), expected[i].engine);
    }
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(3).x, 100.0f);
}

TEST_F(RubberEffectTest, OutOfRangeIndicesAreRefusedWithALogLine) {
    auto effect = effectWith(kThreePoints);
    const std::string log = kytest::captureLog([&] {
        effect->updateRubberPoint(3, Vec2(1, 1));
        // This index is unsigned and is logged as 4294967295, while startDrag() takes a signed one
        // and logs -1 as it is.
        effect->updateRubberPoint(0xFFFFFFFFu, Vec2(1, 1));
        effect->startDrag(3);
        effect->startDrag(-1);
        effect->endDrag(7);
        effect->endDrag(-100);
    });
    EXPECT_NE(log.find("updateRubberPoint: no rubber point 3"), std::string::npos) << log;
    EXPECT_NE(log.find("updateRubberPoint: no rubber point 4294967295"), std::string::npos) << log;
    EXPECT_NE(log.find("startDrag: no rubber point -1"), std::string::npos) << log;
    EXPECT_NE(log.find("endDrag: no rubber point 7"), std::string::npos) << log;
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_FALSE(effect->rubberPoint(i)->isDragging());
        // Skips the type at the head of each triple: for point 2 this reads element 7, which is
        // 180.
        EXPECT_FLOAT_EQ(effect->getRubberPointLocation(i).x, kThreePoints[3 * i + 1]);
    }
}

TEST_F(RubberEffectTest, DragAndReleaseWithoutMovingStartsNoSpring) {
    auto effect = effectWith(kThreePoints);
    frame(*effect, 0);
    effect->startDrag(0);
    EXPECT_TRUE(effect->rubberPoint(0)->isDragging());
    // The point is released where it rests, so there is no displacement to spring back from. Frame
    // 5 then confirms that nothing starts later either.
    effect->endDrag(0);
    EXPECT_FALSE(effect->rubberPoint(0)->isSpringing());
    frame(*effect, 5);
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(0).x, 100.0f);
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(0).y, 20.0f);
}

TEST_F(RubberEffectTest, AnIdlePointMovedByTheHostRestsThere) {
    auto effect = effectWith({0, 100, 20, 0, 20, 180, 5, 180, 180});
    // Outside a drag an update moves the rest location itself; during a drag the rest stays behind
    // as the place to return to.
    effect->updateRubberPoint(0, Vec2(110, 30));
    EXPECT_FLOAT_EQ(effect->rubberPoint(0)->restLocation().x, 110.0f);
    // A type without a spring only follows the host, even after a drag.
    effect->startDrag(2);
    effect->updateRubberPoint(2, Vec2(150, 150));
    effect->endDrag(2);
    EXPECT_FALSE(effect->rubberPoint(2)->isSpringing());
    frame(*effect, 3);
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(2).x, 150.0f);
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(0).x, 110.0f);
}

TEST_F(RubberEffectTest, AReleasedPointStartsAtTheDragAndSwingsPastItsRest) {
    auto effect = effectWith(kThreePoints);
    // The spring's age counts from the frame current at release, here frame 2, which is why t
    // below is (f - 2) / 25.
    frame(*effect, 2);
    effect->startDrag(0);
    effect->updateRubberPoint(0, Vec2(120, 20));
    // Only the last position before the release counts: the swing starts 40 pixels from rest, not
    // 20.
    effect->updateRubberPoint(0, Vec2(140, 20));
    effect->endDrag(0);
    ASSERT_TRUE(effect->rubberPoint(0)->isSpringing());
    frame(*effect, 2);
    // At age zero the spring still stands at the release point, so there is no jump.
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(0).x, 140.0f);
    float lowest = 140.0f;
    for (int64_t f = 3; f < 50; ++f) {
        frame(*effect, f);
        const float x = effect->getRubberPointLocation(0).x;
        // The spring's closed form, 40 px from rest, at the frame's age.
        const double t = (f - 2) / 25.0, omega = std::sqrt(124.0);
        // A damped swing that starts at 1 with no speed. The first trough comes at pi / omega,
        // about 0.28 s or frame 9, where s is about -0.32 and x about 87.
        const double s = std::exp(-4.0 * t) * (std::cos(omega * t) + (4.0 / omega) * std::sin(omega * t));
        EXPECT_NEAR(x, 100.0 + 40.0 * s, 0.05) << f;
        lowest = std::min(lowest, x);
    }
    // The trough lies about 13 pixels past the rest, so a margin of 5 proves a real overshoot and
    // not rounding.
    EXPECT_LT(lowest, 100.0f - 5.0f);
    // The rest location itself stays where the drag began.
    EXPECT_FLOAT_EQ(effect->rubberPoint(0)->restLocation().x, 100.0f);
}

TEST_F(RubberEffectTest, PosingHoldsTheSwingingPointsStill) {
    for (int64_t f = 10; f < 50; ++f) {
        // The layer stands still up to frame 10 and then moves 5 pixels a frame, so at frame 13 it
        // is at 115.
        layer().setTransformAtTime(Vec3(100, 100, 0), Vec3(100.0f + 5.0f * static_cast<float>(f - 10), 100, 0),
                                   Vec3(0, 0, 0), Vec3(1, 1, 1), f);
    }
    // Point 0 is of type 1 here: it swings from the layer's own motion, with no drag involved.
    auto effect = effectWith({1, 100, 20, 0, 20, 180, 0, 180, 180});
    frame(*effect, 13);
    // The swing must be visible before posing, or the check that posing stills it would prove
    // nothing.
    EXPECT_GT(std::fabs(effect->getRubberPointLocation(0).x - 100.0f), 0.01f);
    effect->startPosing();
    EXPECT_TRUE(effect->isPosing());
    // (Posing rewinds and clears the layer's motion: put it back.)
    for (int64_t f = 0; f < 50; ++f) {
        // The same motion as before, with the frames ahead of 10 now written out too: the maximum
        // keeps them at 100.
        layer().setTransformAtTime(Vec3(100, 100, 0),
                                   Vec3(100.0f + 5.0f * static_cast<float>(std::max<int64_t>(f, 10) - 10), 100, 0),
                                   Vec3(0, 0, 0), Vec3(1, 1, 1), f);
    }
    frame(*effect, 13);
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(0).x, 100.0f);
    effect->endPosing();
    frame(*effect, 13);
    // With the same motion and the same frame as above, only the end of posing can bring the swing
    // back.
    EXPECT_GT(std::fabs(effect->getRubberPointLocation(0).x - 100.0f), 0.01f);
}

// ---- the sample template ----

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 640;
// Where pin 0 (the red marker on the character's head) rests, in composition pixels.
constexpr float kRestX = 180.0f;
constexpr float kRestY = 262.0f;

class RubberSampleTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        mOutput = kytest::makeTextureRGBA(kWidth, kHeight);
    }
    // The manager was built on a raw pointer to the config, so it goes first. Both go before the
    // texture and before the base class's tear-down.
    void TearDown() override {
        mManager.reset();
        mConfig.reset();
        glDeleteTextures(1, &mOutput);
        kytest::GLTest::TearDown();
    }
    // Returns void because gtest's ASSERT macros require it. The config is kept in a member
    // because the manager holds on to its pointer.
    void load(const std::string& sample) {
        mConfig = std::make_unique<Config>(std::string(KY_SOURCE_DIR) + "/examples/templates/" + sample + "/");
        ASSERT_TRUE(mConfig->isValid());
        mManager = std::make_unique<RenderContext>(mConfig.get(), true, mOutput, -1);
        ASSERT_TRUE(mManager->isValid());
    }
    std::string data(const std::string& name) const { return mConfig->dataFile(name); }
    // Four points with the types 0, 1, 2 and 0; both lengths passed are counts of floats, 8 and
    // 12. The effect returned is the one attached to the layer, so tests do not delete it. It is
    // null when the template has no puppet layer.
    RubberEffect* setup() {
        std::vector<float> outline = {8, 4, 192, 4, 192, 276, 8, 276};
        std::vector<float> points = {0, 100, 22, 1, 45, 180, 2, 155, 180, 0, 100, 255};
        return RubberEffect::SetupRubberEffect(mManager.get(), mConfig->assetFile("puppet.png").c_str(), outline.data(),
                                               static_cast<int>(outline.size()), points.data(),
                                               static_cast<int>(points.size()));
    }
    void draw(int64_t f) { mManager->draw(GLTexture(), TimeUnit(f, 25.0)); }
    // The centre of the red marker's pixels in the frame last drawn (composition pixels, y down;
    // the output texture holds the bottom row first);
    // (-1, -1) when none is seen.
    Vec2 marker() {
        const std::vector<uint8_t> rgba = kytest::readTextureRGBA(mOutput, kWidth, kHeight);
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
                // The thresholds leave room for blended edge pixels to drop out while the marker's
                // solid red still counts.
                if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
                    sx += x + 0.5;
                    // Flips to y down at pixel centres: row 0 gives 639.5 and row 639 gives 0.5.
                    sy += kHeight - y - 0.5;
                    ++n;
                }
            }
        }
        // Avoids dividing by zero, and the point returned lies outside the frame, so no position
        // check can pass by accident.
        if (n == 0) return Vec2(-1, -1);
        return Vec2(static_cast<float>(sx / n), static_cast<float>(sy / n));
    }

    GLuint mOutput = 0;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mManager;
};

}  // namespace

TEST_F(RubberSampleTest, WithoutAPuppetLayerNothingIsAttached) {
    load("basic");
    // The check sits inside the capture so that one call yields both the null result and the log
    // line.
    const std::string log = kytest::captureLog([&] { EXPECT_EQ(setup(), nullptr); });
    EXPECT_NE(log.find("no layer with the UI key \"puppet\""), std::string::npos) << log;
    EXPECT_FALSE(RubberEffect::SetBackgroundFile(mManager.get(), mConfig->assetFile("photo.jpg").c_str()));
    // Without the layer there is no effect to pass either, so null goes in and false must come
    // back.
    EXPECT_FALSE(RubberEffect::SetNewAnimationData(mManager.get(), nullptr, mConfig->assetFile("photo.jpg").c_str()));
}

TEST_F(RubberSampleTest, SetupAttachesTheEffectAndTheMarkerRestsOnItsPin) {
    load("rubber");
    RubberEffect* effect = setup();
    ASSERT_NE(effect, nullptr);
    RenderLayer* puppet = CompTreeQuery::getLayerByUIKey(mManager.get(), "puppet");
    ASSERT_NE(puppet, nullptr);
    EXPECT_EQ(puppet->getEffectByName("WY_RUBBER_EFFECT"), effect);
    EXPECT_EQ(effect->rubberPointCount(), 4u);
    EXPECT_TRUE(RubberEffect::SetBackgroundFile(mManager.get(), mConfig->assetFile("background.jpg").c_str()));
    draw(0);
    const Vec2 at = marker();
    EXPECT_NEAR(at.x, kRestX, 1.5);
    EXPECT_NEAR(at.y, kRestY, 1.5);
}

TEST_F(RubberSampleTest, ADraggedMarkerOvershootsItsRestAndSettles) {
    load("rubber");
    RubberEffect* effect = setup();
    ASSERT_NE(effect, nullptr);
    draw(0);
    effect->startDrag(0);
    // The location is in layer pixels: 140 is 40 right of the pin's 100, which puts the marker at
    // 220 in the composition.
    effect->updateRubberPoint(0, Vec2(140, 22));
    draw(1);
    EXPECT_NEAR(marker().x, kRestX + 40.0f, 1.5);
    effect->endDrag(0);
    std::vector<float> xs;
    // Starts again at frame 1, where the point was released, so xs[i] belongs to frame i + 1 and
    // xs.front() is the spring at age zero.
    for (int64_t f = 1; f <= 100; ++f) {
        draw(f);
        xs.push_back(marker().x);
    }
    EXPECT_NEAR(xs.front(), kRestX + 40.0f, 1.5);
    // Past the rest on the other side, by well over the marker's size in rounding.
    EXPECT_LT(*std::min_element(xs.begin(), xs.end()), kRestX - 5.0f);
    // Settled within about 1.5 s (38 frames) of the release.
    for (size_t i = 38; i < xs.size(); ++i) EXPECT_NEAR(xs[i], kRestX, 1.0) << "frame " << i + 1;
    // The spring has come to rest (its thresholds need about 2.7 s) and the point is idle again.
    EXPECT_FALSE(effect->rubberPoint(0)->isSpringing());
    // In layer pixels, hence 100 and not 180. An idle point reports its rest itself, with no small
    // remainder of the swing.
    EXPECT_FLOAT_EQ(effect->getRubberPointLocation(0).x, 100.0f);
}

TEST_F(RubberSampleTest, NewAnimationDataMustBeATransformArray) {
    load("rubber");
    RubberEffect* effect = setup();
    ASSERT_NE(effect, nullptr);
    RenderLayer* puppet = CompTreeQuery::getLayerByUIKey(mManager.get(), "puppet");
    kytest::TempDir dir;
    struct Case {
        const char* text;
        bool accepted;
    };
    // Text that is no JSON, valid JSON with an object at the top, and an array cut short. Each
    // must be refused and leave the layer's motion as it was.
    for (const Case& c :
         {Case{"not json at all", false}, Case{R"({"a": [100, 140], "p": [0, 0]})", false}, Case{"[1, 2", false}}) {
        const std::string path = dir.file("motion.json");
        ASSERT_TRUE(kytest::writeText(path, c.text));
        EXPECT_EQ(RubberEffect::SetNewAnimationData(mManager.get(), effect, path.c_str()), c.accepted) << c.text;
        EXPECT_FLOAT_EQ(puppet->getPosition(12).x, 180.0f) << c.text;
    }
    // Moves the time off zero first; otherwise the check for frame 0 below could not show that new
    // data rewinds the manager.
    mManager->setCurrentCompTime(TimeUnit(int64_t{30}, 25.0));
    ASSERT_TRUE(RubberEffect::SetNewAnimationData(mManager.get(), effect, data("sway.json").c_str()));
    EXPECT_EQ(mManager->currentLocalTime().frame(), 0);
    // At frame 12 of a 50-frame sway the sine is about 0.998, so the layer stands near 219.92.
    EXPECT_NEAR(puppet->getPosition(12).x, 180.0f + 40.0f * std::sin(2 * M_PI * 12 / 50), 1e-2);
}

TEST_F(RubberSampleTest, AHostThreadDragsWhileFramesDraw) {
    load("rubber");
    RubberEffect* effect = setup();
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(RubberEffect::SetNewAnimationData(mManager.get(), effect, data("sway.json").c_str()));
    // Atomic because the test thread clears it while the host thread polls it.
    std::atomic<bool> drawing{true};
    std::thread host([&] {
        int round = 0;
        // The flag is read only between rounds, so a drag that was started is also ended before
        // the thread leaves. The final check that no point is dragging depends on this.
        while (drawing.load()) {
            // Four points against a posing cycle of seven rounds: the two shift against each
            // other, so over 28 rounds each point is dragged at every stage of posing.
            const int index = round % 4;
            effect->startDrag(index);
            for (int step = 0; step < 5; ++step) {
                effect->updateRubberPoint(index, Vec2(100.0f + 4.0f * step, 22.0f + 2.0f * step));
            }
            effect->endDrag(index);
            (void)effect->getRubberPointLocation(index);
            if (round % 7 == 3) effect->startPosing();
            if (round % 7 == 5) effect->endPosing();
            ++round;
        }
    });
    // After frame 249 the time jumps back to 0, so the drags also meet a clock that runs
    // backwards.
    for (int64_t f = 0; f < 300; ++f) draw(f % 250);
    // Must come before join(), or the host thread would never leave its loop.
    drawing = false;
    host.join();
    for (unsigned i = 0; i < 4; ++i) EXPECT_FALSE(effect->rubberPoint(i)->isDragging());
}

TEST_F(RubberSampleTest, SetupWaitsForTheFrameDrawToEnd) {
    load("rubber");
    RenderLayer* puppet = CompTreeQuery::getLayerByUIKey(mManager.get(), "puppet");
    ASSERT_NE(puppet, nullptr);
    const size_t before = puppet->numEffects();
    // The test's thread stands for a frame draw in progress; the set-up (without a picture, so it
    // makes no GL object) must wait for it.
    mManager->drawLock()->wait();
    // Written by the host thread and read here; null means that set-up has not returned an effect.
    std::atomic<RubberEffect*> made{nullptr};
    std::thread host([&] {
        std::vector<float> outline = {8, 4, 192, 4, 192, 276, 8, 276};
        std::vector<float> points = {0, 100, 22, 0, 100, 255};
        made = RubberEffect::SetupRubberEffect(mManager.get(), nullptr, outline.data(), 8, points.data(), 6);
    });
    while (mManager->drawLock()->waiting() == 0) std::this_thread::yield();
    // The loop above ends once the host thread is queued on the lock, so an unchanged count shows
    // that it waits before attaching anything.
    EXPECT_EQ(puppet->numEffects(), before);
    mManager->drawLock()->signal();
    // Joining first ensures that the set-up has finished before its result and the effect count
    // are read.
    host.join();
    ASSERT_NE(made.load(), nullptr);
    EXPECT_EQ(puppet->numEffects(), before + 1);
    EXPECT_EQ(made.load()->rubberPointCount(), 2u);
}
