/*
 * Exercises the effects attached to a picture track: transitions, generic effects and track
 * animations, as they act on the group's layout, the project JSON and the drawn frames. The
 * fixture gives each test a new session and a generated 160 x 90 picture. A test makes a track,
 * attaches effects to it, and then saves the session or draws a frame. Texture sources and the
 * state of a running animation are read after a draw, since drawing is what brings them up to
 * date. The region tests use a 480 x 270 picture, larger than the composite, so that part of it
 * falls outside.
 */
#include <gtest/gtest.h>

#include "EffectTestUtil.h"
#include "comp/RenderNullLayer.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/effect/KyGenericEffectManager.h"
#include "edit/effect/KyTrackAnimationManager.h"
#include "edit/effect/KyTransitionEffectImpl.h"
#include "source/AVSource.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

// The composite's size in pixels. The expected regions below are worked out from it, and its
// middle, 160 and 90, is the centred track position.
constexpr int kW = 320;
constexpr int kH = 180;

class KyRenderTrackEffectsTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        session = edittest::newSession(kW, kH, 30, false);
        // Ten seconds at 30 frames a second, longer than the longest layout in these tests.
        session->setDurationInFrame(300);
        picture = dir.file("pic.png");
        edittest::run("convert -size 160x90 plasma:red-blue -seed 11 '" + picture + "'");
    }

    // Makes a track of the fixture's picture and puts it at time 0 of the given group, or of a new
    // group when none is given. A failed creation returns null without touching a group, so
    // callers that need the track assert on it.
    KyMediaTrackImpl* track(double seconds, KyWYTrackGroup* group = nullptr) {
        auto* t = static_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, picture), seconds, nullptr));
        // Tracks sharing a group begin at the same time here. It is arrangeTracks that spreads
        // them out later.
        if (t != nullptr) (group != nullptr ? group : session->addGroupAtIndex(-1))->addTrack(t->trackId(), 0.0);
        return t;
    }

    // The frame has to be chosen before the draw, which renders whatever frame is current.
    void drawFrame(int64_t f) {
        session->setCurrentFrame(f);
        session->draw();
    }

    std::unique_ptr<KyWYEditManager> session;
    kytest::TempDir dir;
    // Path of the 160 x 90 picture, which SetUp writes into dir for each test.
    std::string picture;
};

}  // namespace

TEST_F(KyRenderTrackEffectsTest, TransitionRecordAndDuration) {
    KyMediaTrackImpl* t = track(3.0);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->hasTransition());
    EXPECT_DOUBLE_EQ(t->transitionDuration(), 0.0);
    EXPECT_EQ(t->transitionResource(), nullptr);
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    // A path with nothing behind it fails, yet the attempt leaves a transition object on the
    // track. A non-null transitionEffect() is therefore no sign of a transition: hasTransition()
    // is.
    EXPECT_FALSE(t->setTransition(KyWYResource(KyWYResourceTypeTransition, dir.file("none")), 1.0, &error));
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    EXPECT_FALSE(t->hasTransition());
    EXPECT_NE(t->transitionEffect(), nullptr) << "the transition object exists now";
    const KyWYResource anim = effecttest::trackAnimationResource(dir, "anim", 30.0);
    // A loadable resource of the wrong kind gets a different code from a missing one, so callers
    // can tell the two apart.
    EXPECT_FALSE(t->setTransition(anim, 1.0, &error));
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
    ASSERT_TRUE(t->setTransition(effecttest::transitionResource(dir), 1.5, &error));
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_TRUE(t->hasTransition());
    EXPECT_DOUBLE_EQ(t->transitionDuration(), 1.5);
    EXPECT_NE(t->transitionPackage(), nullptr);
    ASSERT_NE(t->transitionResource(), nullptr);
    EXPECT_EQ(t->transitionResource()->resourceType(), KyWYResourceTypeTransition);
    EXPECT_EQ(t->transitionEffect()->followType(), 2);
    EXPECT_EQ(t->transitionEffect()->extendType(), 2);
    // The duration can be changed on its own, without setting the resource again.
    t->setTransitionDuration(0.5);
    EXPECT_DOUBLE_EQ(t->transitionDuration(), 0.5);
    t->removeTransition();
    EXPECT_FALSE(t->hasTransition());
    // After the removal the duration reads 0 and not the last value set, 0.5.
    EXPECT_DOUBLE_EQ(t->transitionDuration(), 0.0);
}

TEST_F(KyRenderTrackEffectsTest, ArrangeOverlapsByTheClampedTransition) {
    const KyWYResource tran = effecttest::transitionResource(dir);
    {
        KyWYTrackGroup* group = session->addGroupAtIndex(-1);
        KyMediaTrackImpl* a = track(3.0, group);
        KyMediaTrackImpl* b = track(2.0, group);
        // Five seconds is longer than either track, so the overlap is cut to the shorter one, 2 s.
        // The second track then starts at 3 - 2 = 1.
        ASSERT_TRUE(a->setTransition(tran, 5.0, nullptr));
        group->arrangeTracks(true);
        EXPECT_DOUBLE_EQ(a->trackDisplayTime(), 0.0);
        EXPECT_NEAR(b->trackDisplayTime(), 1.0, 1e-9);
        // With false the transition is ignored and the tracks follow end to end, so b starts when
        // a ends, at 3.
        group->arrangeTracks(false);
        EXPECT_NEAR(b->trackDisplayTime(), 3.0, 1e-9);
    }
    KyWYTrackGroup* group = session->addGroupAtIndex(-1);
    KyMediaTrackImpl* a = track(2.0, group);
    KyMediaTrackImpl* b = track(3.0, group);
    KyMediaTrackImpl* c = track(1.0, group);
    // The overlap comes from the transition on the earlier track of a pair: b starts at 2 - 1 = 1
    // and ends at 4. Having no transition itself, it lets c start right there.
    ASSERT_TRUE(a->setTransition(tran, 1.0, nullptr));
    ASSERT_TRUE(c->setTransition(tran, 1.0, nullptr));
    group->arrangeTracks(true);
    EXPECT_NEAR(a->trackDisplayTime(), 0.0, 1e-9);
    EXPECT_NEAR(b->trackDisplayTime(), 1.0, 1e-9);
    EXPECT_NEAR(c->trackDisplayTime(), 4.0, 1e-9) << "a transition on the last track overlaps nothing";
}

TEST_F(KyRenderTrackEffectsTest, EffectsSaveAndReloadWithTheProject) {
    KyMediaTrackImpl* t = track(4.0);
    ASSERT_NE(t, nullptr);
    auto* blur = t->addGenericEffect(KyWYGenericEffectGaussianBlur, 2.0, -1, nullptr);
    blur->setAttributeFloat("radius", 12.5f);
    blur->setStartTime(0.5);
    auto* key = t->addGenericEffect(KyWYGenericEffectChromaKey, 1.0, -1, nullptr);
    key->setAttributeColor("color", "#0000FF");
    key->setEffectFollowType(3);
    const KyWYResource anim = effecttest::trackAnimationResource(dir, "anim", 30.0);
    auto* move = t->addTrackAnimation(anim, 1.5, -1, nullptr);
    move->setEffectExtendType(1);
    ASSERT_TRUE(t->setTransition(effecttest::transitionResource(dir), 0.75, nullptr));
    const std::string id = t->trackId();
    // Taken after the last edit, so the text holds the complete state that is compared below.
    const std::string text = session->toJson();

    auto other = edittest::newSession(kW, kH, 30, false);
    ASSERT_TRUE(other->loadFromJson(text));
    // Track ids survive the save, so the loaded track is found by the id of the original.
    auto* loaded = dynamic_cast<KyRenderTrackImpl*>(other->track(id));
    ASSERT_NE(loaded, nullptr);
    std::vector<KyWYGenericEffect*> generic;
    loaded->getGenericEffects(generic);
    ASSERT_EQ(generic.size(), 2u);
    // Both the effects' ids and their order in the list must come back as they were saved.
    EXPECT_EQ(generic[0]->uuid(), blur->uuid());
    EXPECT_EQ(generic[1]->uuid(), key->uuid());
    EXPECT_EQ(generic[0]->genericEffectType(), KyWYGenericEffectGaussianBlur);
    EXPECT_DOUBLE_EQ(generic[0]->startTime(), 0.5);
    EXPECT_DOUBLE_EQ(generic[0]->duration(), 2.0);
    KyWYVariant v;
    ASSERT_TRUE(generic[0]->attribute("radius", v));
    EXPECT_FLOAT_EQ(v.getFloat(), 12.5f);
    ASSERT_TRUE(generic[1]->attribute("color", v));
    // The colour was given as hex text and is read as float channels: FF in the last pair becomes
    // blue 1.0.
    EXPECT_FLOAT_EQ(v.getColor().b, 1.0f);
    EXPECT_FLOAT_EQ(v.getColor().g, 0.0f);
    EXPECT_EQ(generic[1]->followType(), 3);
    std::vector<KyWYTrackAnimationEffect*> anims;
    loaded->getTrackAnimations(anims);
    ASSERT_EQ(anims.size(), 1u);
    EXPECT_EQ(anims[0]->uuid(), move->uuid());
    EXPECT_TRUE(anims[0]->isValid());
    EXPECT_EQ(anims[0]->extendType(), 1);
    EXPECT_DOUBLE_EQ(anims[0]->duration(), 1.5);
    EXPECT_TRUE(loaded->hasTransition());
    EXPECT_DOUBLE_EQ(loaded->transitionDuration(), 0.75);
    // Read back, integers come as int64 and doubles as floats: from then on the document is stable.
    const std::string second = other->toJson();
    auto third = edittest::newSession(kW, kH, 30, false);
    ASSERT_TRUE(third->loadFromJson(second));
    // Compared with the second text and not the first, whose numbers were written before they had
    // been through a load.
    EXPECT_EQ(third->toJson(), second);
}

TEST_F(KyRenderTrackEffectsTest, EmptyManagersWriteNothing) {
    KyMediaTrackImpl* t = track(4.0);
    const std::string id = t->addGenericEffect(KyWYGenericEffectFastBlur, 1.0, -1, nullptr)->uuid();
    // Shows that the member is written while an effect exists, so its absence further down means
    // something.
    EXPECT_NE(session->toJson().find("\"g_eff\""), std::string::npos);
    // The effect is gone but the manager made for it may stay behind, and an empty one must leave
    // no trace in the project.
    t->removeGenericEffect(id);
    const std::string text = session->toJson();
    for (const char* member : {"\"g_eff\"", "\"ta_eff\"", "\"tran\""}) {
        EXPECT_EQ(text.find(member), std::string::npos) << member;
    }
}

// Without effects the picture still reaches the layer through the texture source, and a change of
// the content's size releases the scratch objects once and makes them again at the new size.
TEST_F(KyRenderTrackEffectsTest, TextureSourceCarriesThePictureAndFollowsTheSize) {
    KyMediaTrackImpl* t = track(4.0);
    ASSERT_NE(t, nullptr);
    drawFrame(3);
    Orrin::Core::AVSource* first = t->getTextureSource();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key().rfind("t_texture_source_", 0), 0u);
    EXPECT_EQ(first->width(false), 160);
    // Copied now, because the source itself may be released once the content's size changes.
    const std::string firstKey = first->key();
    EXPECT_EQ(t->sourceID(), firstKey) << "the layer shows the texture source";
    std::string log = kytest::captureLog([&] { t->markTrackContentChanged(); });
    EXPECT_EQ(log.find("Track size changed!"), std::string::npos) << "same size: nothing happens";

    // The crop gives the content a new size, 80 x 40 instead of 160 x 90, with an identity
    // transform.
    t->setCropData(80, 40, KyWYAffine{1, 0, 0, 1, 0, 0});
    log = kytest::captureLog([&] { drawFrame(4); });
    drawFrame(5);
    Orrin::Core::AVSource* second = t->getTextureSource();
    ASSERT_NE(second, nullptr);
    // A different key shows that a new source was made, not the old one resized.
    EXPECT_NE(second->key(), firstKey);
    EXPECT_EQ(second->width(false), 80);
    EXPECT_EQ(second->height(false), 40);
    Orrin::Core::RenderComp* comp = t->getEffectComp();
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->name().rfind("track_effect_", 0), 0u);
    // The effect composition has to follow the same size as the texture source.
    EXPECT_EQ(comp->width(false), 80);
}

// While a track animation covers the frame the track hangs below the animate layer, whose parent
// carries the placement; afterwards it is unlinked again.
TEST_F(KyRenderTrackEffectsTest, TrackAnimationLinksTheLayerWhileItPlays) {
    KyMediaTrackImpl* t = track(4.0);
    ASSERT_NE(t, nullptr);
    t->setTrackPosition(100.0f, 50.0f);
    t->setTrackOpacity(0.8f);
    const KyWYResource anim = effecttest::trackAnimationResource(dir, "anim", 30.0, 160);
    ASSERT_NE(t->addTrackAnimation(anim, 1.0, -1, nullptr), nullptr);
    KyTrackAnimationManager* manager = t->existingTrackAnimationManager();
    ASSERT_NE(manager, nullptr);
    // Frame 15 is 0.5 s, the middle of the one-second animation.
    drawFrame(15);
    EXPECT_TRUE(t->trackAnimationActive());
    // The link lasts only while the frame is drawn, so trackAnimationActive() is what can be asked
    // afterwards.
    EXPECT_EQ(t->linkedLayer(), nullptr) << "the composition's layers are cleared after the frame";
    EXPECT_FLOAT_EQ(manager->parentLayer()->transformManager().position(0).x, 100.0f);
    // Halfway through, the rotation is half of the 30 given to the template.
    EXPECT_NEAR(manager->animateLayer()->transformManager().rotation(0).z, 15.0f, 1e-3);
    // The animation's opacity multiplies the track's own and does not replace it: 0.8 * 0.75 =
    // 0.6.
    EXPECT_NEAR(t->transformManager().alpha(0), 0.8f * 0.75f, 1e-3);
    // Frame 60 is 2 s, past the animation's end, so the opacity and position set on the track
    // apply to its own layer again.
    drawFrame(60);
    EXPECT_FALSE(t->trackAnimationActive());
    EXPECT_NEAR(t->transformManager().alpha(0), 0.8f, 1e-3);
    EXPECT_FLOAT_EQ(t->transformManager().position(0).x, 100.0f);
}

// The part of a picture larger than the composite that shows, for placements whose answer is
// worked out by hand (composite 320 x 180, picture 480 x 270, anchored at its middle). The part
// and its mirror images are given, so an off-centre placement gives the whole width or height.
TEST_F(KyRenderTrackEffectsTest, ShownRegionFollowsThePlacement) {
    const std::string big = dir.file("big.png");
    edittest::run("convert -size 480x270 plasma:green-yellow -seed 5 '" + big + "'");
    // Created directly, because track() would use the fixture's smaller picture.
    auto* t = static_cast<KyMediaTrackImpl*>(
        session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, big), 4.0, nullptr));
    ASSERT_NE(t, nullptr);
    session->addGroupAtIndex(-1)->addTrack(t->trackId(), 0.0);
    struct Case {
        float x, y, scale, degrees;
        Orrin::Core::Rect expected;
    };
    // At scale 1 and centred, (480 - 320) / 2 = 80 columns are hidden on each side, which is 80 /
    // 480 = 1/6. The rows give the same: 45 / 270.
    const float sixth = 1.0f / 6.0f;
    // At scale 0.5 the picture is 240 x 135 and fits, so the whole of it shows. At scale 2 only
    // 160 x 90 of its pixels show, a third each way. At position 0, 0 columns 240 to 480 show, and
    // with their mirror image that makes the full width.
    const Case cases[] = {
        {160.0f, 90.0f, 1.0f, 0.0f, {sixth, sixth, 4.0f * sixth, 4.0f * sixth}},
        {160.0f, 90.0f, 0.5f, 0.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
        {160.0f, 90.0f, 2.0f, 0.0f, {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f}},
        // A quarter turn: 180 rows of the composite across the picture, 320 columns down it.
        {160.0f, 90.0f, 1.0f, 90.0f, {150.0f / 480.0f, 0.0f, 180.0f / 480.0f, 1.0f}},
        // Moved right by 40: columns 40 to 360 and their mirror 120 to 440.
        {200.0f, 90.0f, 1.0f, 0.0f, {40.0f / 480.0f, sixth, 400.0f / 480.0f, 4.0f * sixth}},
        {0.0f, 0.0f, 1.0f, 0.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " x" << c.scale << " " << c.degrees << " deg");
        t->setTrackPosition(c.x, c.y);
        t->setTrackScale(c.scale, c.scale);
        t->setTrackRotation(c.degrees);
        // Asked without drawing first: the region follows from the placement just set.
        const Orrin::Core::Rect r = t->shownRegion();
        EXPECT_NEAR(r.x, c.expected.x, 1e-4);
        EXPECT_NEAR(r.y, c.expected.y, 1e-4);
        EXPECT_NEAR(r.width, c.expected.width, 1e-4);
        EXPECT_NEAR(r.height, c.expected.height, 1e-4);
    }
    // Back to the centred placement, where the answer without an animation would be the middle
    // four sixths. The full region expected below can then come only from the running animation.
    t->setTrackPosition(160.0f, 90.0f);
    t->setTrackScale(1.0f, 1.0f);
    t->setTrackRotation(0.0f);
    ASSERT_NE(t->addTrackAnimation(effecttest::trackAnimationResource(dir, "anim", 30.0, 160), 1.0, -1, nullptr),
              nullptr);
    drawFrame(15);
    ASSERT_TRUE(t->trackAnimationActive());
    const Orrin::Core::Rect moved = t->shownRegion();
    EXPECT_EQ(moved, Orrin::Core::Rect(0.0f, 0.0f, 1.0f, 1.0f)) << "a track animation moves the layer itself";
}

// A colour adjustment of a picture larger than the composite, drawn only where it shows, makes
// the very frame that the same adjustment makes of the shown part cut out beforehand by
// ImageMagick.
TEST_F(KyRenderTrackEffectsTest, ColourAdjustmentOfTheShownPartMakesTheSameFrame) {
    const std::string big = dir.file("big.png");
    const std::string cut = dir.file("cut.png");
    edittest::run("convert -size 480x270 plasma:red-blue -seed 9 '" + big + "'");
    // The offsets 80 and 45 are the hidden margins, (480 - 320) / 2 and (270 - 180) / 2. Repaging
    // drops the canvas offset that a crop keeps, so the file is a plain 320 x 180 picture.
    edittest::run("convert '" + big + "' -crop 320x180+80+45 +repage '" + cut + "'");
    std::vector<std::vector<uint8_t>> frames;
    for (const std::string& path : {big, cut}) {
        // Each picture gets a session of its own, so nothing cached for the first can reach the
        // second frame.
        auto s = edittest::newSession(kW, kH, 30, false);
        s->setDurationInFrame(300);
        auto* t = static_cast<KyMediaTrackImpl*>(
            s->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, path), 4.0, nullptr));
        ASSERT_NE(t, nullptr);
        s->addGroupAtIndex(-1)->addTrack(t->trackId(), 0.0);
        KyWYGenericEffect* adjust = t->addGenericEffect(KyWYGenericEffectColorAdjustment, 4.0, -1, nullptr);
        ASSERT_NE(adjust, nullptr);
        ASSERT_TRUE(adjust->setAttributeFloat("saturation", -0.4f));
        ASSERT_TRUE(adjust->setAttributeFloat("brightness", 0.1f));
        frames.push_back(edittest::drawnFrame(*s, 3, kW, kH));
        const Orrin::Core::Rect shown = t->shownRegion();
        if (path == big) {
            // The track keeps its default placement, which shows the middle of the picture: 1/6
            // hidden on the left and 320 / 480 = 2/3 visible.
            EXPECT_NEAR(shown.x, 1.0f / 6.0f, 1e-4);
            EXPECT_NEAR(shown.width, 2.0f / 3.0f, 1e-4);
        } else {
            // The cut picture has exactly the composite's size, so nothing of it is hidden.
            EXPECT_EQ(shown, Orrin::Core::Rect(0.0f, 0.0f, 1.0f, 1.0f));
        }
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    EXPECT_EQ(frames[0], frames[1]);
    // The equality check above does not end the test, so on a mismatch this still reports how far
    // apart the frames are.
    EXPECT_GE(kytest::psnr(frames[0], frames[1]), 50.0);
}
