/*
 * Pins down the state an effect keeps apart from its drawing: id, time window, speed, cycle length
 * and saved form. A Gaussian blur stands in for effects in general, and a track animation effect
 * is used where the content has a length of its own. The public setters take times that the effect
 * converts by the track's speed into raw stored ones, and copying and the JSON document work on
 * the raw values. Visibility is then worked out from the raw window, the follow type and the
 * track's offset and duration.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EffectTestUtil.h"
#include "edit/effect/KyGenericEffectImpl.h"
#include "edit/effect/KyTrackAnimationEffectImpl.h"
#include "support/LogCapture.h"

using namespace KyEdit;
using effecttest::BareTrack;

namespace {

class KyBaseEffectImplTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        session = edittest::newSession(640, 360, 30, false);
    }
    KyCompositeImpl* root() { return session->internal(); }
    std::unique_ptr<KyWYEditManager> session;
    kytest::TempDir dir;
};

// The effect is handed to the caller and is not added to the track's own list. The tests declare
// the track first, so the effect, which was created with a pointer to it, is destroyed before it.
std::unique_ptr<KyGenericEffectImpl> blur(KyRenderTrackImpl* track) {
    return KyGenericEffectImpl::create(track, KyWYGenericEffectGaussianBlur);
}

}  // namespace

TEST_F(KyBaseEffectImplTest, NewEffectDefaults) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    track.setDuration(10.0);
    auto effect = blur(&track);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The size
    // check then asks for something after the 7 characters of the prefix.
    EXPECT_EQ(effect->uuid().rfind("effect_", 0), 0u);
    EXPECT_GT(effect->uuid().size(), 7u);
    EXPECT_EQ(effect->type(), KyWYEffectTypeGeneric);
    EXPECT_FLOAT_EQ(effect->speed(), 1.0f);
    EXPECT_DOUBLE_EQ(effect->startTime(), 0.0);
    EXPECT_DOUBLE_EQ(effect->duration(), 0.0);
    EXPECT_EQ(effect->followType(), 1);
    EXPECT_EQ(effect->extendType(), 2);
    // A duration of 0 is an empty window, so even its own start at 0.0 is outside.
    for (double t : {0.0, 0.5, 5.0}) EXPECT_FALSE(effect->visibleAtTime(t)) << t;
}

TEST_F(KyBaseEffectImplTest, WindowByFollowType) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    track.setOffsetTime(5.0);
    track.setDuration(10.0);
    auto effect = blur(&track);
    effect->setStartTime(1.0);
    effect->setDuration(2.0);
    struct Case {
        double t;
        // The offset of 5 plus the start of 1 opens the window at 6, and the duration of 2 closes
        // it at 8. Both ends sit slightly early to absorb rounding: 5.9999995 already counts as
        // inside and 7.9999995 already as outside, while 7.999998 is still in.
        bool visible;
    } follow1[] = {{5.9999995, true}, {6.0, true}, {7.999998, true}, {7.9999995, false}, {8.0, false}, {5.99, false}};
    for (const Case& c : follow1) EXPECT_EQ(effect->visibleAtTime(c.t), c.visible) << c.t;

    BareTrack fromZero(root(), KyWYTrackTypeMedia);
    fromZero.setDuration(10.0);
    auto anchored = blur(&fromZero);
    anchored->setStartTime(1.0);
    anchored->setDuration(2.0);
    // Follow type 2 measures the start back from the track's end: 10 - 1 - 2 = 7, so the window is
    // 7 up to but not including 9.
    anchored->setEffectFollowType(2);
    EXPECT_DOUBLE_EQ(anchored->rawStartTime(), 7.0);
    EXPECT_DOUBLE_EQ(anchored->rawDuration(), 2.0);
    EXPECT_FALSE(anchored->visibleAtTime(6.99));
    EXPECT_TRUE(anchored->visibleAtTime(7.0));
    EXPECT_TRUE(anchored->visibleAtTime(8.99));
    EXPECT_FALSE(anchored->visibleAtTime(9.0));

    // Follow type 3 covers the whole track whatever was set before: start 0 and duration 10, which
    // the offset of 5 turns into 5 to 15.
    effect->setEffectFollowType(3);
    EXPECT_DOUBLE_EQ(effect->startTime(), 0.0);
    EXPECT_DOUBLE_EQ(effect->duration(), track.trackDuration());
    EXPECT_TRUE(effect->visibleAtTime(5.0));
    EXPECT_TRUE(effect->visibleAtTime(14.9));
    EXPECT_FALSE(effect->visibleAtTime(15.0));
    EXPECT_FALSE(effect->visibleAtTime(4.9));
    effect->setDuration(1.0);
    EXPECT_DOUBLE_EQ(effect->rawDuration(), 10.0) << "follow 3 stores the track's duration";

    // An unknown follow type has no window at all; 6.0 was visible under type 3 just above.
    effect->setEffectFollowType(7);
    EXPECT_FALSE(effect->visibleAtTime(0.0));
    EXPECT_FALSE(effect->visibleAtTime(6.0));
}

TEST_F(KyBaseEffectImplTest, SpeedTwoTrackStoresTrackLocalTimes) {
    BareTrack track(root(), KyWYTrackTypeMedia, 2.0);
    track.setDuration(10.0);
    auto effect = blur(&track);
    // Raw times are the public ones multiplied by the track's speed of 2, so 1 is stored as 2 and
    // 3 as 6, and the getters divide again. The document holds the raw pair, so a reader must not
    // scale it a second time.
    effect->setStartTime(1.0);
    effect->setDuration(3.0);
    EXPECT_DOUBLE_EQ(effect->startTime(), 1.0);
    EXPECT_DOUBLE_EQ(effect->duration(), 3.0);
    EXPECT_DOUBLE_EQ(effect->rawStartTime(), 2.0);
    EXPECT_DOUBLE_EQ(effect->rawDuration(), 6.0);
    rapidjson::StringBuffer buffer;
    KyJsonWriter writer(buffer);
    effect->toJson(writer);
    rapidjson::Document doc;
    doc.Parse(buffer.GetString());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_DOUBLE_EQ(doc["base"]["start"].GetDouble(), 2.0);
    EXPECT_DOUBLE_EQ(doc["base"]["dur"].GetDouble(), 6.0);
}

TEST_F(KyBaseEffectImplTest, CopyKeepsTheWindowButNotTheId) {
    BareTrack a(root(), KyWYTrackTypeMedia, 2.0);
    BareTrack b(root(), KyWYTrackTypeMedia);
    auto effect = blur(&a);
    effect->setStartTime(1.0);
    effect->setDuration(3.0);
    effect->setEffectFollowType(0);
    effect->setSpeed(1.5f);
    // The two tracks differ in speed to show that the raw times are carried over. Passing the
    // public 1 and 3 through the setters on b would store 1 and 3 instead of 2 and 6.
    auto copy = KyGenericEffectImpl::copy(&b, *effect);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->uuid(), effect->uuid());
    EXPECT_DOUBLE_EQ(copy->rawStartTime(), 2.0);
    EXPECT_DOUBLE_EQ(copy->rawDuration(), 6.0);
    EXPECT_EQ(copy->followType(), 0);
    EXPECT_FLOAT_EQ(copy->speed(), 1.5f);
}

TEST_F(KyBaseEffectImplTest, BaseJsonSkipsMembersOfTheWrongType) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    auto effect = blur(&track);
    rapidjson::Document doc;
    doc.Parse(R"({"base":{"uuid":"effect_saved","fo_type":"2","ext_type":0,"start":1,"dur":2.5,"speed":2,)"
              R"("extra_data":{"k":"v"}}})");
    effect->loadFromJson(doc);
    EXPECT_EQ(effect->uuid(), "effect_saved");
    EXPECT_EQ(effect->followType(), 1) << "a string is not an integer";
    EXPECT_EQ(effect->extendType(), 0);
    EXPECT_DOUBLE_EQ(effect->rawStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(effect->rawDuration(), 2.5);
    EXPECT_FLOAT_EQ(effect->speed(), 2.0f);
    EXPECT_EQ(effect->fields().size(), 1u);

    auto fresh = blur(&track);
    const std::string id = fresh->uuid();
    // With keepIds set, the effect keeps the id it was made with and ignores the saved one. The
    // flag lives on the session's composite, shared by later loads, so it is cleared straight
    // away.
    session->internal()->jsonLoadAttr().keepIds = true;
    fresh->loadFromJson(doc);
    session->internal()->jsonLoadAttr().keepIds = false;
    EXPECT_EQ(fresh->uuid(), id);

    rapidjson::Document none;
    none.Parse(R"({"gen":{}})");
    auto untouched = blur(&track);
    untouched->setSpeed(3.0f);
    untouched->loadFromJson(none);
    EXPECT_FLOAT_EQ(untouched->speed(), 3.0f);
}

// A cycle of 0 or below would make the speed infinite or negative, and every loop of the content
// divide by it.
TEST_F(KyBaseEffectImplTest, CycleDurationOfZeroIsRefused) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    track.setDuration(10.0);
    const KyWYResource resource = effecttest::trackAnimationResource(dir, "anim", 30.0);
    ASSERT_TRUE(resource.isValid());
    KyTrackAnimationEffectImpl effect(&track, resource, 4.0);
    ASSERT_TRUE(effect.isValid());
    EXPECT_DOUBLE_EQ(resource.duration(), 1.0);
    // The speed is the content's length over the cycle: 1 s / 2 s = 0.5, and the getter gives back
    // 1 / 0.5 = 2.
    effect.setDurationOfOneCycle(2.0);
    EXPECT_FLOAT_EQ(effect.speed(), 0.5f);
    EXPECT_DOUBLE_EQ(effect.durationOfOneCycle(), 2.0);
    // NaN compares false with everything, so a check written as cycle <= 0 would let it through.
    for (double cycle : {0.0, -1.0, std::nan("")}) {
        const std::string log = kytest::captureLog([&] { effect.setDurationOfOneCycle(cycle); });
        EXPECT_NE(log.find("must be above 0"), std::string::npos) << cycle;
        EXPECT_FLOAT_EQ(effect.speed(), 0.5f) << cycle;
        EXPECT_TRUE(std::isfinite(effect.durationOfOneCycle())) << cycle;
    }
    auto generic = blur(&track);
    generic->setDurationOfOneCycle(0.0);
    EXPECT_FLOAT_EQ(generic->speed(), 1.0f);
    EXPECT_DOUBLE_EQ(generic->durationOfOneCycle(), 0.0);
}

// A speed of 0, below 0, infinite or undefined (set, reached through a tiny cycle, or read from a
// document) would stop the content clock, run it backwards or make its times undefined: refused,
// the speed stays.
TEST_F(KyBaseEffectImplTest, SpeedsOfZeroOrBelowAreRefused) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    track.setDuration(10.0);
    const KyWYResource resource = effecttest::trackAnimationResource(dir, "anim", 30.0);
    KyTrackAnimationEffectImpl effect(&track, resource, 4.0);
    ASSERT_TRUE(effect.isValid());
    // A speed other than the default of 1 shows that a refusal keeps the current value and does
    // not reset it.
    effect.setSpeed(1.5f);
    for (const float bad : {0.0f, -0.0f, -2.0f, INFINITY, NAN}) {
        const std::string log = kytest::captureLog([&] { effect.setSpeed(bad); });
        EXPECT_NE(log.find("must be above 0"), std::string::npos) << bad;
        EXPECT_FLOAT_EQ(effect.speed(), 1.5f) << bad;
    }
    // A 1 s content over this cycle asks for a speed of 1e60, finite as a double but far above the
    // largest float, about 3.4e38. The same holds for "1e60" in the documents below.
    effect.setDurationOfOneCycle(1e-60);
    EXPECT_FLOAT_EQ(effect.speed(), 1.5f);
    for (const char* speed : {"0", "-1", "1e60"}) {
        rapidjson::Document doc;
        doc.Parse((std::string(R"({"base":{"speed":)") + speed + "}}").c_str());
        effect.loadFromJson(doc);
        EXPECT_FLOAT_EQ(effect.speed(), 1.5f) << speed;
    }
}
