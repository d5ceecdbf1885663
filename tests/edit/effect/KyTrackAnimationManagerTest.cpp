/*
 * Checks how a track animation turns a moment of its window into a pose, and how the manager
 * chooses which animation sets it. The first tests ask animationTime for the position x in the
 * animation, the next ones give x to processTransformData and read the pose from a bare
 * TransformManager. The last goes through the manager, where updateTrackAnimation leaves the pose
 * on the animateLayer. All build on the fixture's 100x100 track, whose size the expected positions
 * depend on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EffectTestUtil.h"
#include "comp/RenderNullLayer.h"
#include "comp/TransformManager.h"
#include "edit/effect/KyTrackAnimationManager.h"

using namespace KyEdit;
using effecttest::BareTrack;
using Orrin::Core::TransformManager;

namespace {

class KyTrackAnimationManagerTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        session = edittest::newSession(640, 360, 30, false);
        track = std::make_unique<BareTrack>(session->internal(), KyWYTrackTypeMedia);
        track->setWidth(100);
        track->setHeight(100);
        track->setDuration(10.0);
    }
    // Declared before the track because the track is built on its internals: members are destroyed
    // in reverse order, so the track goes first.
    std::unique_ptr<KyWYEditManager> session;
    std::unique_ptr<BareTrack> track;
    kytest::TempDir dir;
};

}  // namespace

// One second of animation (two records at 1 fps): each extend type's clock.
TEST_F(KyTrackAnimationManagerTest, ExtendTypeClocks) {
    const KyWYResource resource = effecttest::trackAnimationResource(dir, "anim", 30.0);
    KyTrackAnimationEffectImpl effect(track.get(), resource, 4.0);
    ASSERT_TRUE(effect.isValid());
    ASSERT_DOUBLE_EQ(effect.animationDuration(), 1.0);
    struct Case {
        int extend;
        float speed;
        double e;
        // With a length of 1 s and a window of 4 s: type 0 loops at the given speed (0.75 * 2 =
        // 1.5, wrapped to 0.5), type 1 loops and ignores speed (1.25 gives 0.25, not 0.5), type 2
        // stretches over the window (1 / 4 = 0.25), type 3 plays once and holds the end (1.25
        // stays at 1).
        double x;
    } table[] = {{0, 2.0f, 0.75, 0.5}, {0, 1.0f, 1.25, 0.25}, {1, 2.0f, 1.25, 0.25},
                 {2, 1.0f, 1.0, 0.25}, {3, 1.0f, 1.25, 1.0},  {3, 1.0f, 0.5, 0.5}};
    for (const Case& c : table) {
        effect.setEffectExtendType(c.extend);
        effect.setSpeed(c.speed);
        double x = -1.0;
        ASSERT_TRUE(KyTrackAnimationManager::animationTime(effect, c.e, x)) << c.extend;
        EXPECT_NEAR(x, c.x, 1e-9) << "extend " << c.extend << " at " << c.e;
    }
    // An unknown type is refused through the return value, not treated as one of the four.
    effect.setEffectExtendType(9);
    double x = 0.0;
    EXPECT_FALSE(KyTrackAnimationManager::animationTime(effect, 0.5, x));
}

// Without a content length or a window no clock divides by it: the pose is the first one.
TEST_F(KyTrackAnimationManagerTest, EmptyContentOrWindowNeverDivides) {
    rapidjson::Document doc;
    doc.Parse(R"({"base":{"dur":0,"ext_type":0},"t_anim":{}})");
    KyTrackAnimationEffectImpl effect(track.get(), doc);
    for (int extend : {0, 1, 2}) {
        effect.setEffectExtendType(extend);
        // Starts at a value no clock gives, so a call that succeeds without writing x is caught.
        double x = -1.0;
        ASSERT_TRUE(KyTrackAnimationManager::animationTime(effect, 0.5, x));
        EXPECT_DOUBLE_EQ(x, 0.0) << extend;
    }
}

TEST_F(KyTrackAnimationManagerTest, RotationIsBlendedOnlyForRealSteps) {
    struct Case {
        double step;
        double x;
        float rotation;
        // Alpha runs from 1 to 0.5 and is blended whatever the step. A rotation step of 0.05 is
        // too small to blend, so half-way already shows the later record's 0.05. Outside 0 to 1
        // the nearest record holds, and 0.995 snaps to the last one: plain blending would give
        // 29.85 and 0.5025, beyond both tolerances.
        float alpha;
    } table[] = {{30.0, 0.5, 15.0f, 0.75f}, {30.0, 0.0, 0.0f, 1.0f},   {30.0, 1.5, 30.0f, 0.5f},
                 {30.0, -0.5, 0.0f, 1.0f},  {0.05, 0.5, 0.05f, 0.75f}, {30.0, 0.995, 30.0f, 0.5f}};
    int n = 0;
    for (const Case& c : table) {
        const KyWYResource resource = effecttest::trackAnimationResource(dir, "anim" + std::to_string(n++), c.step);
        KyTrackAnimationEffectImpl effect(track.get(), resource, 1.0);
        ASSERT_EQ(effect.numRecords(), 2u);
        TransformManager target;
        effect.processTransformData(c.x, target);
        EXPECT_NEAR(target.rotation(0).z, c.rotation, 1e-3) << c.step << " at " << c.x;
        EXPECT_NEAR(target.alpha(0), c.alpha, 1e-5) << c.step << " at " << c.x;
    }
}

// A resource twice the track's width halves anchors and positions after centring.
TEST_F(KyTrackAnimationManagerTest, RecordsAreCentredAndScaledToTheTrack) {
    const KyWYResource resource = effecttest::trackAnimationResource(dir, "wide", 30.0, 200);
    KyTrackAnimationEffectImpl effect(track.get(), resource, 1.0);
    TransformManager target;
    effect.processTransformData(0.0, target);
    // The resource is 200 wide, so its centre is 100 and the ratio to the track 0.5: 50 becomes
    // -25. The record's own scale stays 1, untouched by that ratio.
    EXPECT_FLOAT_EQ(target.position(0).x, (50.0f - 100.0f) * 0.5f);
    EXPECT_FLOAT_EQ(target.position(0).y, (50.0f - 50.0f) * 0.5f);
    EXPECT_FLOAT_EQ(target.anchor(0).x, (50.0f - 100.0f) * 0.5f);
    EXPECT_FLOAT_EQ(target.scale(0).x, 1.0f);
}

TEST_F(KyTrackAnimationManagerTest, LaterVisibleAnimationDrivesTheLayerAndRemovalIsSafe) {
    KyTrackAnimationManager* manager = track->trackAnimationManager();
    const KyWYResource slow = effecttest::trackAnimationResource(dir, "slow", 0.05);
    const KyWYResource turn = effecttest::trackAnimationResource(dir, "turn", 30.0);
    KyTrackAnimationEffectImpl* a = manager->addTrackAnimation(slow, 2.0, -1);
    KyTrackAnimationEffectImpl* b = manager->addTrackAnimation(turn, 2.0, -1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(manager->updateTrackAnimation(1.0));
    // One second into a 2 s window is x = 0.5, half of the 30 degree turn. The animation added
    // first would leave 0.05 here.
    EXPECT_NEAR(manager->animateLayer()->transformManager().rotation(0).z, 15.0f, 1e-3);
    // Both windows have ended by 2.5 s, so nothing is applied and the call says so.
    EXPECT_FALSE(manager->updateTrackAnimation(2.5));
    EXPECT_TRUE(manager->removeTrackAnimation(b->uuid()));
    EXPECT_FALSE(manager->removeTrackAnimation("effect_unknown"));
    EXPECT_TRUE(manager->updateTrackAnimation(1.0));
    EXPECT_NEAR(manager->animateLayer()->transformManager().rotation(0).z, 0.05f, 1e-3);

    // Insert rule.
    std::vector<std::string> ids{a->uuid()};
    // Index 0 goes to the front, 9 is past the end and appends, 1 goes before the present second
    // entry. The ids mirror each add in turn, so the order of these lines matters.
    ids.insert(ids.begin(), manager->addTrackAnimation(turn, 1.0, 0)->uuid());
    ids.push_back(manager->addTrackAnimation(turn, 1.0, 9)->uuid());
    ids.insert(ids.begin() + 1, manager->addTrackAnimation(turn, 1.0, 1)->uuid());
    std::vector<KyTrackAnimationEffectImpl*> list;
    manager->getTrackAnimations(list);
    ASSERT_EQ(list.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(list[i]->uuid(), ids[i]) << i;
    // Nothing was written under this name, so the add yields null instead of an invalid entry.
    EXPECT_EQ(manager->addTrackAnimation(KyWYResource(KyWYResourceTypeTrackAnimation, dir.file("none")), 1.0, -1),
              nullptr);
}
