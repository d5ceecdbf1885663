// Effect handles through the public classes: generic effect attributes, the time window of track
// animations, resources, and what a handle answers (without touching freed memory) once its
// effect, its track or its session is gone, or its session was rebuilt.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EditLayerAccess.h"
#include "api/edit/KyAnimationEffect.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyFilterEffect.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyTextAnimationEffect.h"
#include "api/edit/KyTrackAnimationEffect.h"
#include "api/edit/KyVideoEffect.h"
#include "edit/effect/EffectTestUtil.h"

using editapitest::onRenderTrack;
using editapitest::onTrack;
using Attributes = std::map<std::string, KyGenericEffect::Value>;

namespace {

class KyEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        KyEditOptions options;
        options.width = 320;
        options.height = 240;
        options.fps = 30;
        manager = KyEditManager::create(options);
        ASSERT_TRUE(manager);
        text = manager->createTextTrack(4.0);
        ASSERT_TRUE(text);
    }

    // A media track over a still picture (generic effects are refused on text tracks).
    std::shared_ptr<KyTrack> pictureTrack() {
        const std::string png = dir.file("still.png");
        EXPECT_EQ(kytest::runCommand("convert -size 64x48 xc:'#3366cc' '" + png + "'"), 0);
        KyResource picture(KyResource::MediaFile, png);
        EXPECT_TRUE(picture.isValid());
        return manager->createMediaTrack(picture);
    }

    std::shared_ptr<KyGenericEffect> addGeneric(const KyTrack& track, KyEdit::KyWYGenericEffectType type) {
        std::shared_ptr<KyEffect> effect = onRenderTrack(track, [&](KyEdit::KyWYRenderTrack& t) {
            return KyEffect::effectWith(track, t.addGenericEffect(type, 2.0, -1, nullptr));
        });
        return std::dynamic_pointer_cast<KyGenericEffect>(effect);
    }

    std::shared_ptr<KyTrackAnimationEffect> addTrackAnimation(const KyTrack& track, const std::string& name) {
        const KyEdit::KyWYResource resource = effecttest::trackAnimationResource(dir, name, 30.0);
        std::shared_ptr<KyEffect> effect = onRenderTrack(track, [&](KyEdit::KyWYRenderTrack& t) {
            return KyEffect::effectWith(track, t.addTrackAnimation(resource, 1.0, -1, nullptr));
        });
        return std::dynamic_pointer_cast<KyTrackAnimationEffect>(effect);
    }

    kytest::TempDir dir;
    std::shared_ptr<KyEditManager> manager;
    std::shared_ptr<KyTrack> text;
};

// What every handle of a gone effect answers.
void expectGoneDefaults(KyEffect& effect) {
    EXPECT_DOUBLE_EQ(effect.startTime(), 0.0);
    EXPECT_DOUBLE_EQ(effect.duration(), 0.0);
    EXPECT_EQ(effect.type(), 0u);
    EXPECT_EQ(effect.followType(), 1u);
    EXPECT_DOUBLE_EQ(effect.followOffsetTime(), 0.0);
    EXPECT_EQ(effect.extendType(), 2u);
    EXPECT_DOUBLE_EQ(effect.speed(), 1.0);
    EXPECT_DOUBLE_EQ(effect.durationOfOneCycle(), 1.0);
    EXPECT_EQ(effect.getField("k"), std::nullopt);
    EXPECT_TRUE(effect.fields().empty());
    // Setters do nothing.
    effect.setDuration(3.0);
    effect.setFollowType(0);
    effect.setFollowOffsetTime(1.0);
    effect.setExtendType(1);
    effect.setSpeed(2.0);
    effect.setDurationOfOneCycle(2.0);
    effect.setField("k", "v");
    effect.removeField("k");
    effect.clearFields();
    EXPECT_DOUBLE_EQ(effect.duration(), 0.0);
}

void expectGoneGeneric(KyGenericEffect& effect) {
    expectGoneDefaults(effect);
    EXPECT_EQ(effect.genericEffectType(), 4u);
    EXPECT_FALSE(effect.setAttributeInt("edge_thin", 1));
    EXPECT_FALSE(effect.setAttributeFloat("radius", 1.0f));
    EXPECT_FALSE(effect.setAttributeString("path", "x"));
    EXPECT_EQ(effect.getAttributeValue("radius"), std::nullopt);
    EXPECT_EQ(effect.getAttributes(), std::nullopt);
    effect.resetAttributes();
}

TEST_F(KyEffectTest, GenericEffectAttributesOfTheirThreeKinds) {
    KY_REQUIRE_TOOLS("convert");
    std::shared_ptr<KyTrack> media = pictureTrack();
    ASSERT_TRUE(media);
    std::shared_ptr<KyGenericEffect> key = addGeneric(*media, KyEdit::KyWYGenericEffectChromaKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->genericEffectType(), 1u);
    EXPECT_EQ(key->type(), 8u);
    EXPECT_EQ(key->kind(), KyEffect::Generic);
    // The colour and the doubles exist but are not of the three kinds.
    EXPECT_EQ(key->getAttributes(), (Attributes{{"edge_feather", 0}, {"edge_thin", 0}}));
    EXPECT_EQ(key->getAttributeValue("color"), std::nullopt);
    EXPECT_EQ(key->getAttributeValue("similarity"), std::nullopt);
    EXPECT_EQ(key->getAttributeValue("nothing"), std::nullopt);
    EXPECT_FALSE(key->setAttributeInt("nothing", 3));

    EXPECT_TRUE(key->setAttributeFloat("similarity", 0.2f));
    EXPECT_TRUE(key->setAttributeInt("edge_thin", 3));
    EXPECT_EQ(key->getAttributes(), (Attributes{{"edge_feather", 0}, {"edge_thin", 3}, {"similarity", 0.2f}}));
    key->resetAttributes();
    EXPECT_EQ(key->getAttributes(), (Attributes{{"edge_feather", 0}, {"edge_thin", 0}}));

    std::shared_ptr<KyGenericEffect> blur = addGeneric(*media, KyEdit::KyWYGenericEffectFastBlur);
    ASSERT_TRUE(blur);
    const std::optional<Attributes> fast = blur->getAttributes();
    ASSERT_TRUE(fast);
    EXPECT_EQ(*fast, (Attributes{{"radius", 8.0f}, {"strength", 2}}));
    EXPECT_TRUE(std::holds_alternative<int32_t>(fast->at("strength")));
    EXPECT_TRUE(std::holds_alternative<float>(fast->at("radius")));

    std::shared_ptr<KyGenericEffect> matte = addGeneric(*media, KyEdit::KyWYGenericEffectTrackMatte);
    ASSERT_TRUE(matte);
    EXPECT_TRUE(matte->setAttributeString("path", "/tmp/matte.png"));
    EXPECT_EQ(matte->getAttributeValue("path"), KyGenericEffect::Value(std::string("/tmp/matte.png")));

    // Two handles of one effect are equal, of two effects not; fields live on the effect.
    std::shared_ptr<KyGenericEffect> again = std::make_shared<KyGenericEffect>(
        editapitest::LinkAccess::of(*media), key->effectId(), media->trackId(), media->compositeId());
    EXPECT_TRUE(*again == *key);
    EXPECT_FALSE(*blur == *key);
    key->setField("name", "green screen");
    EXPECT_EQ(again->getField("name"), "green screen");
    EXPECT_EQ(again->getField("other"), "");

    // Removed: the defaults.
    ASSERT_TRUE(
        onRenderTrack(*media, [&](KyEdit::KyWYRenderTrack& t) { return t.removeGenericEffect(key->effectId()); }));
    expectGoneGeneric(*key);
    EXPECT_EQ(blur->genericEffectType(), 6u);
}

TEST_F(KyEffectTest, TrackAnimationTimesAndResources) {
    ASSERT_TRUE(text->trackType() == KyTrack::Text);
    std::shared_ptr<KyTrackAnimationEffect> turn = addTrackAnimation(*text, "turn");
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->type(), 7u);
    EXPECT_DOUBLE_EQ(turn->duration(), 1.0);
    EXPECT_DOUBLE_EQ(turn->speed(), 1.0);

    // Anchored to the end: start 0.5 s and 1 s long on a 4 s track starts at 2.5 s.
    turn->setFollowType(KyEffect::FollowEnd);
    turn->setFollowOffsetTime(0.5);
    turn->setDuration(1.0);
    EXPECT_EQ(turn->followType(), 2u);
    EXPECT_DOUBLE_EQ(turn->followOffsetTime(), 0.5);
    EXPECT_DOUBLE_EQ(turn->startTime(), 2.5);
    // Absolute: start 3 s on a track whose source starts 1 s in gives 2 s.
    onTrack(*text, [](KyEdit::KyWYTrack& t) { return t.setOffsetTime(1.0), 0; });
    turn->setFollowType(KyEffect::FollowAbsolute);
    turn->setFollowOffsetTime(3.0);
    EXPECT_DOUBLE_EQ(turn->startTime(), 2.0);
    turn->setFollowType(KyEffect::FollowBegin);
    EXPECT_DOUBLE_EQ(turn->startTime(), 3.0);
    turn->setExtendType(1);
    EXPECT_EQ(turn->extendType(), 1u);

    // Speed is kept in single precision; a cycle sets it from the content's length (1 s).
    turn->setSpeed(0.1);
    EXPECT_DOUBLE_EQ(turn->speed(), static_cast<double>(0.1f));
    turn->setDurationOfOneCycle(0.5);
    EXPECT_NEAR(turn->speed(), 2.0, 1e-6);
    EXPECT_NEAR(turn->durationOfOneCycle(), 0.5, 1e-6);

    // The resource: a copy of the animation's, and one of another type is refused.
    std::shared_ptr<KyResource> resource = turn->getResource();
    ASSERT_TRUE(resource);
    EXPECT_TRUE(resource->isValid());
    effecttest::transitionResource(dir, "tran");
    KyResource transition(KyEdit::KyWYResourceTypeTransition, dir.file("tran"));
    ASSERT_TRUE(transition.isValid());
    EXPECT_FALSE(turn->setResource(transition));
    KyResource missing(KyEdit::KyWYResourceTypeTrackAnimation, dir.file("none"));
    EXPECT_FALSE(turn->setResource(missing));
    effecttest::trackAnimationResource(dir, "slow", 0.05);
    KyResource slow(KyEdit::KyWYResourceTypeTrackAnimation, dir.file("slow"));
    EXPECT_TRUE(turn->setResource(slow));
    ASSERT_TRUE(turn->getResource());
    EXPECT_TRUE(turn->getResource()->isValid());

    // The same effect wrapped under another kind is not found.
    KyFilterEffect wrongKind(editapitest::LinkAccess::of(*text), turn->effectId(), text->trackId(),
                             text->compositeId());
    EXPECT_FLOAT_EQ(wrongKind.alpha(), 1.0f);
    EXPECT_EQ(wrongKind.getResource(), nullptr);
}

// Fault: a speed of 0, below 0 or not a number reached the effect, whose content clock then
// stopped, ran backwards or divided by it; it is refused and the speed stays.
TEST_F(KyEffectTest, SpeedsAndCyclesOfZeroOrBelowAreRefused) {
    std::shared_ptr<KyTrackAnimationEffect> turn = addTrackAnimation(*text, "turn");
    ASSERT_TRUE(turn);
    turn->setSpeed(1.5);
    for (const double bad :
         {0.0, -1.0, -0.0, 1e-60, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        turn->setSpeed(bad);
        EXPECT_DOUBLE_EQ(turn->speed(), 1.5) << bad;
        turn->setDurationOfOneCycle(bad);
        EXPECT_DOUBLE_EQ(turn->speed(), 1.5) << bad;
        EXPECT_TRUE(std::isfinite(turn->durationOfOneCycle())) << bad;
    }
}

TEST_F(KyEffectTest, HandlesOfEveryFamilyAnswerTheirDefaultsWhenNotFound) {
    const std::shared_ptr<EditSessionLink> link = editapitest::LinkAccess::of(*text);
    const std::string track = text->trackId();
    const std::string composite = text->compositeId();
    KyFilterEffect filter(link, "effect_none", track, composite);
    expectGoneDefaults(filter);
    EXPECT_FLOAT_EQ(filter.alpha(), 1.0f);
    filter.setAlpha(0.5f);
    EXPECT_FLOAT_EQ(filter.alpha(), 1.0f);
    EXPECT_EQ(filter.getResource(), nullptr);
    KyAnimationEffect animation(link, "effect_none", track, composite);
    KyVideoEffect video(link, "effect_none", track, composite);
    KyTextAnimationEffect textAnimation(link, "effect_none", track, composite);
    KyTrackAnimationEffect motion(link, "effect_none", track, composite);
    for (KyEffect* effect : std::initializer_list<KyEffect*>{&animation, &video, &textAnimation, &motion}) {
        expectGoneDefaults(*effect);
    }
    EXPECT_EQ(animation.getResource(), nullptr);
    EXPECT_EQ(video.getResource(), nullptr);
    EXPECT_EQ(textAnimation.getResource(), nullptr);
    EXPECT_EQ(motion.getResource(), nullptr);
    kytest::TempDir folder;
    effecttest::trackAnimationResource(folder, "turn", 1.0);
    KyResource resource(KyEdit::KyWYResourceTypeTrackAnimation, folder.file("turn"));
    EXPECT_FALSE(motion.setResource(resource));
    // No session, no track, or an emptied id: not found either.
    KyGenericEffect unlinked(nullptr, "effect_x", track, composite);
    expectGoneGeneric(unlinked);
    KyGenericEffect wrongTrack(link, "effect_x", "track_none", composite);
    expectGoneGeneric(wrongTrack);
    // Transitions are never wrapped as effects.
    EXPECT_EQ(KyEffect::effectWith(*text, nullptr), nullptr);
    KyGenericEffect blank(link, "", track, composite);
    EXPECT_FALSE(blank == blank);
}

// Fault: handles the host keeps must not reach an effect through a track that was deleted (and
// freed at the next frame), nor a session that was rebuilt or stopped: under the address
// sanitizer this test shows any use of freed memory.
TEST_F(KyEffectTest, HandlesOutliveTheirTrackTheirSessionAndARebuild) {
    std::shared_ptr<KyTrackAnimationEffect> onDeleted = addTrackAnimation(*text, "a");
    std::shared_ptr<KyTrack> kept = manager->createTextTrack(3.0);
    std::shared_ptr<KyTrackAnimationEffect> onKept = addTrackAnimation(*kept, "b");
    ASSERT_TRUE(onDeleted && onKept);
    onKept->setField("label", "kept");
    onKept->setFollowOffsetTime(0.25);

    manager->deleteTrack(text->trackId());
    ASSERT_TRUE(manager->seek(0.0f));  // the next frame frees the deleted track
    expectGoneDefaults(*onDeleted);
    EXPECT_EQ(onDeleted->getResource(), nullptr);
    EXPECT_EQ(text->trackType(), KyTrack::None);

    // A rebuilt session: the project is laid out again at a new size from its document, and the
    // handle finds the rebuilt effect by its ids.
    ASSERT_TRUE(manager->resetEditSize(KySize{400, 300}));
    ASSERT_TRUE(manager->seek(0.0f));
    EXPECT_EQ(onKept->getField("label"), "kept");
    EXPECT_DOUBLE_EQ(onKept->followOffsetTime(), 0.25);
    EXPECT_EQ(onKept->type(), 7u);
    expectGoneDefaults(*onDeleted);

    // A stopped session, then a released manager.
    EXPECT_TRUE(manager->stop());
    expectGoneDefaults(*onKept);
    manager.reset();
    expectGoneDefaults(*onKept);
    EXPECT_EQ(kept->trackType(), KyTrack::None);
}

}  // namespace
