#include <gtest/gtest.h>

#include <cstdlib>

#include "EffectTemplateFolders.h"
#include "EffectTestUtil.h"
#include "comp/RenderComp.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyAnimationEffectComp.h"
#include "edit/effect/KyAnimationEffectImpl.h"
#include "edit/effect/KyAnimationManager.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

class KyAnimationEffectTest : public effecttest::DrawnEffectTest {
protected:
    void SetUp() override {
        DrawnEffectTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Red above, blue below: the picture's orientation shows through an animation.
        picture = dir.file("halves.png");
        edittest::run("convert -size " + std::to_string(kW) + "x" + std::to_string(kH / 2) + " xc:red -size " +
                      std::to_string(kW) + "x" + std::to_string(kH / 2) + " xc:blue -append '" + picture + "'");
    }

    KyMediaTrackImpl* track(double seconds) {
        auto* t = static_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, picture), seconds, nullptr));
        if (t != nullptr) session->addGroupAtIndex(-1)->addTrack(t->trackId(), 0.0);
        return t;
    }

    KyWYResource framed(const std::string& name, const std::string& background, int frames = 10) {
        return KyWYResource(KyWYResourceTypeAnimation,
                            effecttest::writeFramedAnimation(dir.file(name), kW, kH, background, frames));
    }

    std::vector<uint8_t> pixelAt(const std::vector<uint8_t>& frame, int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kW + x) * 4;
        return {frame[at], frame[at + 1], frame[at + 2]};
    }

    std::vector<uint8_t> frameAt(double seconds) {
        return edittest::drawnFrame(*session, static_cast<int64_t>(seconds * kFps + 0.5), kW, kH);
    }

    void expectColour(const std::vector<uint8_t>& got, const std::string& colour, const char* where) {
        const std::vector<uint8_t> want = magickColour("'xc:" + colour + "'");
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(std::abs(got[c] - want[c]), 3)
                << where << " channel " << c << ": " << int(got[c]) << ", " << colour << " is " << int(want[c]);
        }
    }

    std::string picture;
};

}  // namespace

// Two animations cover the frame: the later one in the list is drawn, with the track's picture
// (upright) at half size in the middle of its background.
TEST_F(KyAnimationEffectTest, OnlyTheLastVisibleAnimationIsDrawn) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    KyWYAnimationEffect* green = t->addAnimation(framed("green", "#FF00FF00"), 10.0, -1, &error);
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    KyWYAnimationEffect* yellow = t->addAnimation(framed("yellow", "#FFFFFF00"), 10.0, -1, &error);
    ASSERT_NE(yellow, nullptr);
    EXPECT_TRUE(t->hasVideoAnimationAtTime(2.0));
    std::vector<uint8_t> frame = frameAt(2.0);
    expectColour(pixelAt(frame, 5, 5), "yellow", "corner");
    expectColour(pixelAt(frame, kW / 2, kH / 2 - 12), "red", "upper middle");
    expectColour(pixelAt(frame, kW / 2, kH / 2 + 12), "blue", "lower middle");

    ASSERT_TRUE(t->removeAnimation(yellow->uuid()));
    frame = frameAt(2.0);
    expectColour(pixelAt(frame, 5, 5), "lime", "corner once the later one is removed");

    // Outside every window the track is drawn as it is.
    green->setDuration(1.0);
    EXPECT_FALSE(t->hasVideoAnimationAtTime(2.0));
    frame = frameAt(2.0);
    expectColour(pixelAt(frame, 5, 5), "red", "corner without an animation");
    expectColour(pixelAt(frame, 5, kH - 5), "blue", "lower corner without an animation");
}

TEST_F(KyAnimationEffectTest, ExtendTypesMapEffectTimeToTemplateTime) {
    struct Row {
        int type;
        double t, D, speed, duration;
        bool ok;
        double expected;
    };
    const Row rows[] = {
        {0, 1.5, 2.0, 2.0, 4.0, true, 1.0},    // (t x speed) mod D
        {0, 0.5, 2.0, 1.0, 4.0, true, 0.5},    //
        {1, 5.0, 2.0, 3.0, 9.0, true, 1.0},    // t mod D, the speed unused
        {1, 4.0, 2.0, 1.0, 9.0, true, 0.0},    // a whole number of loops is the start
        {2, 1.0, 2.0, 1.0, 4.0, true, 0.5},    // t x D / duration
        {2, 0.5, 1.0, 1.0, 2.0, true, 0.25},   //
        {2, 1.0, 2.0, 1.0, 0.0, true, 0.0},    // a window of 0 has no stretch
        {3, 0.7, 2.0, 5.0, 4.0, true, 0.7},    // as it is
        {4, 0.7, 2.0, 1.0, 4.0, false, -1.0},  // no clock: the time is not set
        {-1, 0.7, 2.0, 1.0, 4.0, false, -1.0},
    };
    for (const Row& r : rows) {
        double x = -1.0;
        EXPECT_EQ(KyAnimationEffectComp::templateTime(r.type, r.t, r.D, r.speed, r.duration, x), r.ok)
            << "type " << r.type;
        EXPECT_NEAR(x, r.expected, 1e-9) << "type " << r.type << " t " << r.t;
    }
}

// Extend type 2, a 1-second template in a 2-second animation: 0.5 s into it the template is at
// 0.25 s, through the template's own composition.
TEST_F(KyAnimationEffectTest, TheTemplateCompositionRunsByTheExtendType) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    auto* effect =
        dynamic_cast<KyAnimationEffectImpl*>(t->addAnimation(framed("clock", "#FF00FF00"), 2.0, -1, nullptr));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->extendType(), 2);
    Orrin::Core::RenderComp* comp = effect->getCurrentRender();
    ASSERT_NE(comp, nullptr);
    EXPECT_TRUE(comp->setCurrentCompTime(Orrin::Core::TimeUnit(0.5, 30.0)));
    EXPECT_NEAR(comp->currentLocalTime().seconds(), 0.25, 1e-6);
    effect->setEffectExtendType(1);
    EXPECT_TRUE(comp->setCurrentCompTime(Orrin::Core::TimeUnit(1.5, 30.0)));
    EXPECT_NEAR(comp->currentLocalTime().seconds(), 0.5, 1e-6);
    effect->setEffectExtendType(7);
    EXPECT_FALSE(comp->setCurrentCompTime(Orrin::Core::TimeUnit(0.2, 30.0)));
    EXPECT_NEAR(comp->currentLocalTime().seconds(), 0.5, 1e-6) << "an unknown type leaves the time";
}

TEST_F(KyAnimationEffectTest, InsertRuleChecksAndList) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    EXPECT_EQ(t->addAnimation(KyWYResource(KyWYResourceTypeAnimation, dir.file("none")), 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    const KyWYResource transition(KyWYResourceTypeTransition, effecttest::writeCrossfade(dir.file("tran"), kW, kH));
    EXPECT_EQ(t->addAnimation(transition, 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
    EXPECT_EQ(t->numAnimations(), 0);

    const KyWYResource r = framed("list", "#FF00FF00");
    KyWYAnimationEffect* a = t->addAnimation(r, 1.0, -1, nullptr);
    KyWYAnimationEffect* b = t->addAnimation(r, 1.0, -1, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(a->duration(), 1.0);
    KyWYAnimationEffect* front = t->addAnimation(r, 1.0, 0, nullptr);
    KyWYAnimationEffect* second = t->addAnimation(r, 1.0, 1, nullptr);
    KyWYAnimationEffect* past = t->addAnimation(r, 1.0, 9, nullptr);
    std::vector<KyWYAnimationEffect*> listed{nullptr};
    t->getAnimations(listed);
    const std::vector<KyWYAnimationEffect*> expected{nullptr, front, second, a, b, past};
    EXPECT_EQ(listed, expected) << "appended after what the vector held";
    EXPECT_EQ(t->getAnimation(b->uuid()), b);
    EXPECT_FALSE(t->removeAnimation("effect_none"));
    EXPECT_EQ(t->getAnimation("effect_none"), nullptr);

    // A copy on a text-less track copies the template.
    KyMediaTrackImpl* other = track(10.0);
    ASSERT_NE(other, nullptr);
    KyWYAnimationEffect* copy = other->addAnimationByCopy(a, -1, &error);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_NE(copy->uuid(), a->uuid());
    ASSERT_NE(copy->resource(), nullptr);
    EXPECT_EQ(copy->resource()->resourcePath(), r.resourcePath());
    EXPECT_EQ(other->addAnimationByCopy(nullptr, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
}

// The animation manager is saved under "va_eff" only when it holds an animation, and loads back.
TEST_F(KyAnimationEffectTest, AnimationsAreSavedWithTheTrackAndLoadBack) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    t->getAnimation("effect_none");  // makes the manager, which holds nothing
    EXPECT_EQ(session->toJson().find("va_eff"), std::string::npos);
    KyWYAnimationEffect* a = t->addAnimation(framed("saved", "#FF00FF00"), 2.0, -1, nullptr);
    ASSERT_NE(a, nullptr);
    a->setEffectExtendType(1);
    a->setStartTime(0.5);
    const std::string text = session->toJson();
    EXPECT_NE(text.find(R"("va_eff":{"anims":[{"base":)"), std::string::npos) << text;

    auto other = edittest::newSession(kW, kH, kFps, false);
    ASSERT_TRUE(other->loadFromJson(text));
    auto* loaded = dynamic_cast<KyRenderTrackImpl*>(other->track(t->trackId()));
    ASSERT_NE(loaded, nullptr);
    std::vector<KyWYAnimationEffect*> anims;
    loaded->getAnimations(anims);
    ASSERT_EQ(anims.size(), 1u);
    EXPECT_EQ(anims[0]->uuid(), a->uuid());
    EXPECT_TRUE(anims[0]->isValid());
    EXPECT_EQ(anims[0]->extendType(), 1);
    EXPECT_DOUBLE_EQ(anims[0]->startTime(), 0.5);
    EXPECT_DOUBLE_EQ(anims[0]->duration(), 2.0);
    EXPECT_EQ(other->toJson(), text);

    // An animation without a template link is dropped on load.
    rapidjson::Document bare;
    bare.Parse(R"({"va_eff":{"anims":[{"base":{"type":5},"anim":{}}]}})");
    KyMediaTrackImpl* third = track(10.0);
    ASSERT_NE(third, nullptr);
    third->loadEffectsFromJson(bare);
    EXPECT_EQ(third->numAnimations(), 0);
}

// An unusable template is kept (the track has the animation) but nothing of it is drawn: the
// track's own picture stands.
TEST_F(KyAnimationEffectTest, UnusableTemplateLogsAndTheTrackStillDraws) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    const std::string folder = effecttest::writeFramedAnimation(dir.file("broken"), kW, kH, "#FF00FF00");
    std::string text = kytest::readText(folder + "/config.json");
    text.erase(text.find(R"("type":1,)"), 9);  // the engine reads nothing of a template without a type
    kytest::writeText(folder + "/config.json", text);
    KyWYAnimationEffect* a = nullptr;
    const std::string log = kytest::captureLog(
        [&]() { a = t->addAnimation(KyWYResource(KyWYResourceTypeAnimation, folder), 10.0, -1, nullptr); });
    ASSERT_NE(a, nullptr);
    EXPECT_NE(log.find("animation template error"), std::string::npos) << log;
    EXPECT_TRUE(t->hasVideoAnimationAtTime(2.0));
    const std::vector<uint8_t> frame = frameAt(2.0);
    expectColour(pixelAt(frame, 5, 5), "red", "upper corner");
    expectColour(pixelAt(frame, 5, kH - 5), "blue", "lower corner");
}

TEST_F(KyAnimationEffectTest, TemplateRegistrationsGoWithTheAnimationAndWithTheTrack) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    KyWYAnimationEffect* first = t->addAnimation(framed("warm", "#FF00FF00"), 10.0, -1, nullptr);
    ASSERT_NE(first, nullptr);
    frameAt(2.0);  // the composite's own auxiliary layers are made now and stay
    ASSERT_TRUE(t->removeAnimation(first->uuid()));
    frameAt(2.0);
    const auto baseline = registrations(t);
    KyWYAnimationEffect* a = t->addAnimation(framed("a", "#FF00FF00"), 10.0, -1, nullptr);
    ASSERT_NE(a, nullptr);
    a->setResource(framed("b", "#FFFFFF00"), nullptr);  // replaces a template never drawn
    frameAt(2.0);
    a->setResource(framed("c", "#FF0000FF"), nullptr);  // replaces the drawn one
    frameAt(2.0);
    EXPECT_GT(registrations(t).first, baseline.first);
    ASSERT_TRUE(t->removeAnimation(a->uuid()));
    frameAt(2.0);
    EXPECT_EQ(registrations(t), baseline);

    // A track that goes takes its animations' registrations with it.
    const auto beforeSecond = registrations(t);
    KyMediaTrackImpl* other = track(10.0);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->addAnimation(framed("d", "#FF00FF00"), 10.0, -1, nullptr), nullptr);
    frameAt(2.0);
    session->deleteTrack(other->trackId());
    frameAt(2.0);
    EXPECT_EQ(registrations(t), beforeSecond);
}

// An animated track of a lower group comes back as the picture below the next pass: the plain
// track of the upper group is drawn over it and the animated picture stays upright.
TEST_F(KyAnimationEffectTest, AnAnimatedPictureUnderAnUpperGroupStaysUpright) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->addAnimation(framed("below", "#FF00FF00"), 10.0, -1, nullptr), nullptr);
    const std::string small = dir.file("small.png");
    edittest::run("convert -size 20x10 xc:yellow '" + small + "'");
    auto* upper = static_cast<KyMediaTrackImpl*>(
        session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, small), 10.0, nullptr));
    ASSERT_NE(upper, nullptr);
    session->addGroupAtIndex(-1)->addTrack(upper->trackId(), 0.0);
    upper->setTrackPosition(10.0f, 5.0f);
    const std::vector<uint8_t> frame = frameAt(2.0);
    expectColour(pixelAt(frame, 5, 3), "yellow", "upper track");
    expectColour(pixelAt(frame, kW - 5, kH - 5), "lime", "animation background");
    expectColour(pixelAt(frame, kW / 2, kH / 2 - 12), "red", "upper middle");
    expectColour(pixelAt(frame, kW / 2, kH / 2 + 12), "blue", "lower middle");
}

// The sample zoom-in shipped with the SDK: at its start the picture is still transparent over the
// dark background; once it has played the track is drawn as it is.
TEST_F(KyAnimationEffectTest, ExampleZoomInTemplateLoadsAndDraws) {
    KyMediaTrackImpl* t = track(10.0);
    ASSERT_NE(t, nullptr);
    const KyWYResource example(KyWYResourceTypeAnimation,
                               std::string(KY_SOURCE_DIR) + "/examples/edit/effects/animation-zoom-in");
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    KyWYAnimationEffect* zoom = t->addAnimation(example, 0.6, -1, &error);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_EQ(zoom->extendType(), 2);
    EXPECT_EQ(zoom->followType(), 1);
    std::vector<uint8_t> frame = frameAt(0.0);
    expectColour(pixelAt(frame, kW / 2, kH / 2 - 12), "#202830", "upper middle at the start");
    frame = frameAt(1.0);
    expectColour(pixelAt(frame, kW / 2, kH / 2 - 12), "red", "upper middle once played");
    expectColour(pixelAt(frame, kW / 2, kH / 2 + 12), "blue", "lower middle once played");
}
