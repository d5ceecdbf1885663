// Visual track handles over an edit session: placement and fitting, keyframes (the interpolation
// ratio, solving a keyframe for a value at a time, listings, a track at speed 2), the effect lists
// with their insertion order and refusals, the transition, and what a deleted track answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EditLayerAccess.h"
#include "api/edit/KyAnimationEffect.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyFilterEffect.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyRenderTrack.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyTrackAnimationEffect.h"
#include "api/edit/KyVideoEffect.h"
#include "edit/effect/EffectTestUtil.h"
#include "edit/public/KyWYMediaTrack.h"
#include "support/TestUtil.h"

using Value = KyRenderTrack::KeyframeValue;

namespace {

// The trailing slash lets a test append a package folder directly, as in kEffects +
// "filter-negative". The packages are read from the source tree, so the tests need that tree at
// run time as well as for the build.
const std::string kEffects = std::string(KY_SOURCE_DIR) + "/examples/edit/effects/";

constexpr uint32_t kOpacity = KyRenderTrack::KeyframeOpacity;
constexpr uint32_t kPosition = KyRenderTrack::KeyframePosition;
constexpr uint32_t kScale = KyRenderTrack::KeyframeScale;
// The expected ratios below, such as 0.25 at time 250 between keyframes at 0 and 1000, hold only
// because the easing between the keyframes is linear.
constexpr uint32_t kLinear = 1;

// The two variants must hold the same alternative before std::get is used, since std::get throws
// on a mismatch. The ASSERT leaves only this helper: the test that called it goes on with its next
// line. Points are compared per coordinate.
void expectValue(const Value& actual, const Value& expected, const std::string& what) {
    ASSERT_EQ(actual.index(), expected.index()) << what;
    if (const KyPoint* p = std::get_if<KyPoint>(&expected)) {
        EXPECT_NEAR(std::get<KyPoint>(actual).x, p->x, 1e-4) << what;
        EXPECT_NEAR(std::get<KyPoint>(actual).y, p->y, 1e-4) << what;
    } else {
        EXPECT_NEAR(std::get<float>(actual), std::get<float>(expected), 1e-5) << what;
    }
}

// a·(1 − r) + b·r, per coordinate.
Value interpolate(const KyRenderTrack::KeyframeRatio& q) {
    // Both ends must hold the same alternative, or std::get throws. A ratio of 0 gives a and a
    // ratio of 1 gives b; opacities 0 and 1.6 at ratio 0.5 give 0.8.
    const double r = q.ratio;
    if (const KyPoint* a = std::get_if<KyPoint>(&q.a)) {
        const KyPoint& b = std::get<KyPoint>(q.b);
        return KyPoint{a->x * (1 - r) + b.x * r, a->y * (1 - r) + b.y * r};
    }
    return static_cast<float>(std::get<float>(q.a) * (1 - r) + std::get<float>(q.b) * r);
}

// Keeps the order of the list, so a comparison of ids also checks positions. A missing list and an
// empty one both come out as an empty vector; a test that has to tell them apart must look at the
// optional itself.
template <typename Handle>
std::vector<std::string> idsOf(const std::optional<std::vector<std::shared_ptr<Handle>>>& list) {
    std::vector<std::string> ids;
    if (list) {
        for (const auto& e : *list) ids.push_back(e->effectId());
    }
    return ids;
}

// Every test gets its own directory and its own session. The members are destroyed in reverse
// order of declaration, so the fixture lets go of the manager before the directory that holds the
// media files.
class KyRenderTrackTest : public ::testing::Test {
protected:
    // The picture helper runs convert, so the tool is required here once for all tests of the
    // fixture; a test that needs more, such as ffmpeg, asks for it itself.
    void SetUp() override {
        KY_REQUIRE_TOOLS("convert");
        open(320, 240);
    }

    // Can be called again to swap the session for one of another size. Do that before any track is
    // made, because tracks come from the manager that is current at that moment. As in the value
    // helper, a failed ASSERT returns from here only.
    void open(int width, int height) {
        KyEditOptions options;
        options.width = width;
        options.height = height;
        options.fps = 30;
        manager = KyEditManager::create(options);
        ASSERT_TRUE(manager);
    }

    // A media track over a still picture of that size.
    std::shared_ptr<KyRenderTrack> pictureTrack(int width = 64, int height = 48) {
        // The size is part of the file name, so pictures of two sizes can live side by side in one
        // test, while a second call with the same size just writes the same picture again.
        const std::string png = dir.file("still" + std::to_string(width) + "x" + std::to_string(height) + ".png");
        // EXPECT is used here because the fatal ASSERT macros return without a value, which does
        // not compile in a function that returns a track.
        EXPECT_EQ(kytest::runCommand("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                     " xc:'#3366cc' '" + png + "'"),
                  0);
        KyResource picture(KyResource::MediaFile, png);
        EXPECT_TRUE(picture.isValid());
        // The cast gives null both when no track was made and when it is of another kind, which is
        // why the callers check the result before they use it.
        return std::dynamic_pointer_cast<KyRenderTrack>(manager->createMediaTrack(picture));
    }

    std::shared_ptr<KyRenderTrack> textTrack() {
        return std::dynamic_pointer_cast<KyRenderTrack>(manager->createTextTrack(4.0));
    }

    kytest::TempDir dir;
    std::shared_ptr<KyEditManager> manager;
};

}  // namespace

TEST_F(KyRenderTrackTest, FittingPlacesTheTrackAtTheCompositeCentre) {
    // Replaces the 320 x 240 session from the set-up, and so has to come before the track is made.
    // The centre expected below, 960 and 540, is half of this size.
    open(1920, 1080);
    std::shared_ptr<KyRenderTrack> track = pictureTrack(1080, 1080);
    ASSERT_TRUE(track);
    EXPECT_DOUBLE_EQ(track->getTrackSize().width, 1080.0);
    EXPECT_DOUBLE_EQ(track->getTrackSize().height, 1080.0);

    // The fit takes the smaller of the two side ratios and the fill the larger. With a margin of
    // 90 the width would allow (1920 - 180) / 1080 = 1.611 and the height (1080 - 180) / 1080 =
    // 0.833, so the height decides.
    struct Case {
        bool fill;
        int margin;
        double scale;
    };
    // Fill covers 1920 / 1080 wide; fit keeps the height; a margin comes off both sides.
    for (const Case c : {Case{true, 0, 1.7777778}, Case{false, 0, 1.0}, Case{false, 90, 900.0 / 1080.0}}) {
        // Position and rotation are disturbed before each fit. Without this, the second and third
        // rounds would find the centre and the zero angle left over from the first and prove
        // nothing.
        track->setPosition({10, 20});
        track->setRotation(30);
        track->fitToEditContext(c.fill, c.margin);
        EXPECT_NEAR(track->scale().x, c.scale, 1e-6) << c.fill << " " << c.margin;
        EXPECT_NEAR(track->scale().y, c.scale, 1e-6) << c.fill << " " << c.margin;
        EXPECT_DOUBLE_EQ(track->position().x, 960.0);
        EXPECT_DOUBLE_EQ(track->position().y, 540.0);
        EXPECT_DOUBLE_EQ(track->rotation(), 0.0);
    }
}

TEST_F(KyRenderTrackTest, TransformComposesScaleRotationAndPosition) {
    std::shared_ptr<KyRenderTrack> track = pictureTrack();
    ASSERT_TRUE(track);
    track->setPosition({10, 20});
    // The two scales differ so that the order of scaling and rotation shows. Scaling first gives b
    // = 2 and c = -3; rotating first would give b = 3 and c = -2.
    track->setScale({2, 3});
    track->setRotation(90);
    track->setOpacity(0.25f);
    // The flip is set before the matrix is read, yet the expected entries carry no mirrored sign:
    // the flips are kept apart from the transform and have to be asked for separately. The same
    // goes for the opacity.
    track->setHorizontalFlip(true);
    // x -> position + R(90°) S(2, 3) x: the x axis turns into +y, the y axis into -x.
    const KyAffineTransform m = track->transform();
    const double expected[6] = {0, 2, -3, 0, 10, 20};
    const double actual[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    // Compared with a tolerance because the cosine of 90 degrees does not come out as exactly zero
    // in floating point.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << i;
    EXPECT_FLOAT_EQ(track->opacity(), 0.25f);
    EXPECT_TRUE(track->horizontalFlip());
    EXPECT_FALSE(track->verticalFlip());

    // Taken apart again; the skew of a sheared transform is lost.
    track->setTransform({0, -0.5, 0.5, 0, 100, 50});
    EXPECT_DOUBLE_EQ(track->position().x, 100.0);
    EXPECT_DOUBLE_EQ(track->position().y, 50.0);
    EXPECT_NEAR(track->scale().x, 0.5, 1e-6);
    EXPECT_NEAR(track->scale().y, 0.5, 1e-6);
    EXPECT_NEAR(track->rotation(), -90.0, 1e-4);
}

TEST_F(KyRenderTrackTest, KeyframeSolvedSoThePropertyPassesThroughTheValue) {
    struct Case {
        uint32_t type;
        Value first;   // at 0
        Value second;  // at 1000
        int64_t keyframeTime;
        Value current;  // wanted at 500
        Value solved;   // the keyframe at keyframeTime afterwards
    };
    // At 500 the ratio is 0.5, and the solved end is (wanted - 0.5 * other end) / 0.5. For the key
    // at 1000 that is (0.8 - 0) / 0.5 = 1.6, for the key at 0 it is (0.8 - 0.5) / 0.5 = 0.6. The
    // position at 0 becomes (40 - 50) / 0.5 = -20 and (60 - 100) / 0.5 = -80. The 1.6 also shows
    // that a solved opacity is not clamped to 1.
    const Case cases[] = {
        {kOpacity, 0.0f, 1.0f, 1000, 0.8f, 1.6f},
        {kOpacity, 0.0f, 1.0f, 0, 0.8f, 0.6f},
        {kPosition, KyPoint{0, 0}, KyPoint{100, 200}, 1000, KyPoint{40, 60}, KyPoint{80, 120}},
        {kPosition, KyPoint{0, 0}, KyPoint{100, 200}, 0, KyPoint{40, 60}, KyPoint{-20, -80}},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.type) + " @" + std::to_string(c.keyframeTime);
        // A new track for each case, since a solve changes one of the two keyframes and the next
        // case counts on the original pair.
        std::shared_ptr<KyRenderTrack> track = pictureTrack();
        ASSERT_TRUE(track);
        ASSERT_TRUE(track->addKeyframeData(c.type, 0, c.first, kLinear));
        ASSERT_TRUE(track->addKeyframeData(c.type, 1000, c.second, kLinear));

        // The ratio has to be read before the solve, while both ends still carry the values the
        // case put in.
        std::optional<KyRenderTrack::KeyframeRatio> quarter = track->keyframeInterpolateRatio(c.type, 250);
        ASSERT_TRUE(quarter) << what;
        EXPECT_NEAR(quarter->ratio, 0.25, 1e-6) << what;
        expectValue(quarter->a, c.first, what);
        expectValue(quarter->b, c.second, what);
        // Outside the keyframes the value holds: ratio 0 between one keyframe and itself.
        using Held = std::pair<int64_t, Value>;
        // At -100 both ends are the keyframe at 0, and at 1500 both are the one at 1000, so
        // blending them gives the held value whatever the ratio.
        for (const auto& [time, held] : {Held{-100, c.first}, Held{1500, c.second}}) {
            std::optional<KyRenderTrack::KeyframeRatio> outside = track->keyframeInterpolateRatio(c.type, time);
            ASSERT_TRUE(outside) << what << " at " << time;
            EXPECT_EQ(outside->ratio, 0.0);
            expectValue(outside->a, held, what);
            expectValue(outside->b, held, what);
        }

        // The first time names the keyframe to change, the second the moment at which the wanted
        // value must show. The form without the second time, used in the refusal test, takes a
        // value for the keyframe itself.
        ASSERT_TRUE(track->setKeyframeData(c.type, c.keyframeTime, 500, c.current)) << what;
        const std::optional<std::map<int64_t, KyRenderTrack::KeyframeEntry>> listed = track->keyframesWithType(c.type);
        ASSERT_TRUE(listed && listed->count(c.keyframeTime)) << what;
        expectValue(listed->at(c.keyframeTime).value, c.solved, what);
        std::optional<KyRenderTrack::KeyframeRatio> half = track->keyframeInterpolateRatio(c.type, 500);
        ASSERT_TRUE(half) << what;
        // Checks the outcome without the solving formula: the ends are read back and blended. For
        // the first position case that is 0 * 0.5 + 80 * 0.5 = 40 for x and 0 * 0.5 + 120 * 0.5 =
        // 60 for y.
        expectValue(interpolate(*half), c.current, what + " passes through");
    }

    // Without keyframes there is nothing to solve against.
    std::shared_ptr<KyRenderTrack> bare = pictureTrack();
    EXPECT_EQ(bare->keyframeInterpolateRatio(kOpacity, 500), std::nullopt);
    EXPECT_FALSE(bare->setKeyframeData(kOpacity, 0, 500, 0.5f));
}

TEST_F(KyRenderTrackTest, KeyframeTimesOfATrackAtSpeedTwoAgreeAcrossCalls) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string clip = dir.file("clip.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=4 "
                                 "-c:v libx264 -pix_fmt yuv420p '" +
                                 clip + "'"),
              0);
    auto track =
        std::dynamic_pointer_cast<KyRenderTrack>(manager->createMediaTrack(KyResource(KyResource::MediaFile, clip)));
    ASSERT_TRUE(track);
    // The speed is set on the edit layer's own track, reached through the helper, and not through
    // the handle. The comma expression makes the lambda return 0 whatever setSpeed returns. The
    // cast to a reference throws if the track is not a media track, so a wrong kind cannot pass
    // unnoticed.
    editapitest::onTrack(
        *track, [](KyEdit::KyWYTrack& t) { return dynamic_cast<KyEdit::KyWYMediaTrack&>(t).setSpeed(2.0), 0; });

    ASSERT_TRUE(track->addKeyframeData(kOpacity, 400, 0.5f, kLinear));
    std::optional<std::map<int64_t, KyRenderTrack::KeyframeEntry>> listed = track->keyframesWithType(kOpacity);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    // The keyframe was added at track time 400 and is listed at 400 * 2 = 800. A listed key
    // therefore cannot be handed back to the other calls as it is: the removal below names the
    // same keyframe as 400.
    EXPECT_EQ(listed->begin()->first, 800);

    // The ratio and the solve take track times as the add does: 0 at 0 and 1 at 1000.
    track->removeKeyframeData(kOpacity, 400);
    ASSERT_TRUE(track->keyframesWithType(kOpacity)->empty());
    ASSERT_TRUE(track->addKeyframeData(kOpacity, 0, 0.0f, kLinear));
    ASSERT_TRUE(track->addKeyframeData(kOpacity, 1000, 1.0f, kLinear));
    std::optional<KyRenderTrack::KeyframeRatio> quarter = track->keyframeInterpolateRatio(kOpacity, 250);
    ASSERT_TRUE(quarter);
    EXPECT_NEAR(quarter->ratio, 0.25, 1e-6);
    // Track time 500 lies halfway between the keys, so the end at 1000 is solved to (0.8 - 0) /
    // 0.5 = 1.6. It is listed under 1000 * 2 = 2000.
    ASSERT_TRUE(track->setKeyframeData(kOpacity, 1000, 500, 0.8f));
    listed = track->keyframesWithType(kOpacity);
    ASSERT_TRUE(listed && listed->count(2000));
    expectValue(listed->at(2000).value, 1.6f, "key 2000");
}

TEST_F(KyRenderTrackTest, KeyframeListingsAndRefusals) {
    std::shared_ptr<KyRenderTrack> track = pictureTrack();
    ASSERT_TRUE(track);
    KyBezierPath curve;
    curve.moveToPoint({0, 0});
    // The start point and the one curve make up the two elements that the listing must give back
    // below.
    curve.addCurveToPoint({1, 1}, {0.4, 0}, {0.6, 1});
    ASSERT_TRUE(track->addKeyframeData(kScale, 500, KyPoint{2, 2}, curve));
    ASSERT_TRUE(track->addKeyframeData(kPosition, 200, KyPoint{5, 6}, kLinear));
    // Another easing than the position keyframe at the same time, so that the listing has to keep
    // the easing of each property apart even where they share a key.
    ASSERT_TRUE(track->addKeyframeData(kOpacity, 200, 0.5f, 3));

    // The custom curve is listed as a path without options, under scale only.
    std::optional<std::map<int64_t, KyRenderTrack::KeyframeEntry>> scale = track->keyframesWithType(kScale);
    ASSERT_TRUE(scale && scale->size() == 1 && scale->count(500));
    // A reference into the optional map above, valid only as long as that map is neither changed
    // nor assigned again.
    const KyRenderTrack::KeyframeEntry& curved = scale->at(500);
    ASSERT_TRUE(curved.path);
    EXPECT_EQ(curved.path->elements().size(), 2u);
    EXPECT_EQ(curved.path->elements()[1].type, KyBezierElement::CurveTo);
    EXPECT_EQ(curved.options, std::nullopt);
    EXPECT_EQ(curved.type, kScale);
    expectValue(curved.value, KyPoint{2, 2}, "scale");
    EXPECT_EQ(track->keyframesWithType(kPosition)->count(500), 0u);

    // One key for the position and the opacity at 200: opacity first.
    std::optional<std::map<int64_t, std::vector<KyRenderTrack::KeyframeEntry>>> all = track->keyframes();
    ASSERT_TRUE(all);
    // Three keyframes but two keys: 200, shared by two properties, and 500 for the scale.
    ASSERT_EQ(all->size(), 2u);
    // This refers into the map held by the variable above, which is assigned again near the end of
    // the test; the reference must not be used after that.
    const std::vector<KyRenderTrack::KeyframeEntry>& shared = all->at(200);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].type, kOpacity);
    EXPECT_EQ(shared[0].options, 3);
    EXPECT_EQ(shared[0].path, std::nullopt);
    expectValue(shared[0].value, 0.5f, "opacity");
    EXPECT_EQ(shared[1].type, kPosition);
    EXPECT_EQ(shared[1].options, 1);
    expectValue(shared[1].value, KyPoint{5, 6}, "position");

    struct Refused {
        uint32_t type;
        Value value;
        uint32_t options;
        const char* why;
    };
    for (const Refused& r : {Refused{5, 0.5f, kLinear, "type above 3"}, Refused{4, 0.5f, kLinear, "type 4"},
                             Refused{kOpacity, KyPoint{1, 1}, kLinear, "a point for opacity"},
                             Refused{kPosition, 1.0f, kLinear, "a number for position"},
                             Refused{kOpacity, 0.5f, KyRenderTrack::InterpolatorCustomPath, "curve without a path"}}) {
        // Nothing sits at 700, so an add that went through by mistake would appear as a third key
        // in the count of two further down.
        EXPECT_FALSE(track->addKeyframeData(r.type, 700, r.value, r.options)) << r.why;
        // A set keeps the easing, so only the type and the value can be refused.
        if (r.options == kLinear) {
            // Opacity and position do have a keyframe at 200, so for these types the refusal comes
            // from the kind of value and not from a missing keyframe.
            EXPECT_FALSE(track->setKeyframeData(r.type, 200, r.value)) << r.why;
        }
    }
    EXPECT_FALSE(track->addKeyframeData(5, 700, 0.5f, curve));
    EXPECT_FALSE(track->setKeyframeData(kOpacity, 300, 0.5f)) << "no keyframe at 300";
    EXPECT_FALSE(track->setKeyframeData(5, 200, 300, 0.5f));

    // Types above 3 are asked like an empty type.
    EXPECT_EQ(track->keyframeInterpolateRatio(5, 200), std::nullopt);
    // A live track answers an unknown type with an empty map. A missing value is the answer of a
    // deleted track, so callers can tell the two apart.
    ASSERT_TRUE(track->keyframesWithType(5));
    EXPECT_TRUE(track->keyframesWithType(5)->empty());
    track->removeKeyframeData(5, 200);
    track->clearKeyFrames(7);
    // Still the keys 200 and 500: the remove and the clear with unknown types touched nothing.
    EXPECT_EQ(track->keyframes()->size(), 2u);

    track->removeKeyframeData(kOpacity, 200);
    track->clearKeyFrames(kScale);
    all = track->keyframes();
    // With the scale cleared, its key at 500 is gone altogether and does not stay behind with an
    // empty list. At 200 only the position is left.
    ASSERT_EQ(all->size(), 1u);
    ASSERT_EQ(all->at(200).size(), 1u);
    EXPECT_EQ(all->at(200)[0].type, kPosition);
}

TEST_F(KyRenderTrackTest, EffectsInsertAtTheirIndex) {
    std::shared_ptr<KyRenderTrack> track = pictureTrack();
    ASSERT_TRUE(track);
    KyResource filter(KyResource::Filter, kEffects + "filter-negative");
    ASSERT_TRUE(filter.isValid());
    struct Insert {
        const char* name;
        int index;
    };
    std::map<std::string, std::string> nameOf;
    // Traced step by step: A gives "A", B at 0 gives "BA", C at -1 goes to the end for "BAC", and
    // D at 1 gives "BDAC".
    for (const Insert i : {Insert{"A", 0}, Insert{"B", 0}, Insert{"C", -1}, Insert{"D", 1}}) {
        std::shared_ptr<KyFilterEffect> added = track->addFilter(filter, i.index);
        ASSERT_TRUE(added) << i.name;
        // A filter lasts as long as its template.
        EXPECT_NEAR(added->duration(), filter.duration(), 1e-9);
        nameOf[added->effectId()] = i.name;
    }
    // Reads the list anew on each call and captures the names by reference, so effects added or
    // removed later are seen without changing the lambda.
    auto order = [&] {
        std::string names;
        for (const std::string& id : idsOf(track->getFilters())) names += nameOf[id];
        return names;
    };
    EXPECT_EQ(order(), "BDAC");

    // A copy at the end, from a handle of the list; an unknown id removes nothing.
    std::shared_ptr<KyFilterEffect> copy = track->addFilterByCopy(*track->getFilters()->front(), 99);
    ASSERT_TRUE(copy);
    nameOf[copy->effectId()] = "b";
    EXPECT_EQ(order(), "BDACb");
    track->removeFilter("no-such-effect");
    // Effects are removed by id, not by index, so the first removal does not shift the target of
    // the second. Only the track changes during the loop, not the map being walked.
    for (const auto& [id, name] : nameOf) {
        if (name == "A" || name == "b") track->removeFilter(id);
    }
    EXPECT_EQ(order(), "BDC");
}

TEST_F(KyRenderTrackTest, EachFamilyOnMediaAndTextTracks) {
    KyResource filter(KyResource::Filter, kEffects + "filter-negative");
    KyResource animation(KyResource::Animation, kEffects + "animation-zoom-in");
    KyResource video(KyResource::VideoEffect, kEffects + "video-frame");
    // The track animation package has to exist in the temporary directory before the resource on
    // the next line is made from it.
    effecttest::trackAnimationResource(dir, "turn", 30.0);
    KyResource motion(KyResource::TrackAnimation, dir.file("turn"));
    KyResource missing(KyResource::Filter, dir.file("none"));
    ASSERT_TRUE(filter.isValid() && animation.isValid() && video.isValid() && motion.isValid());
    ASSERT_FALSE(missing.isValid());

    // One row for each effect family. The add functions give back the common base handle so that
    // all families fit one signature, and the count functions open the optional list directly,
    // which works only on a live track.
    struct Case {
        const char* family;
        std::function<std::shared_ptr<KyEffect>(KyRenderTrack&)> add;
        std::function<size_t(KyRenderTrack&)> count;
        bool onText;
    };
    const Case cases[] = {
        {"filter", [&](KyRenderTrack& t) { return t.addFilter(filter, 0); },
         [](KyRenderTrack& t) { return t.getFilters()->size(); }, false},
        {"animation", [&](KyRenderTrack& t) { return t.addAnimation(animation, 0); },
         [](KyRenderTrack& t) { return t.getAnimations()->size(); }, true},
        {"video effect", [&](KyRenderTrack& t) { return t.addVideoEffect(video, 0); },
         [](KyRenderTrack& t) { return t.getVideoEffects()->size(); }, false},
        {"generic effect", [](KyRenderTrack& t) { return t.addGenericEffect(KyGenericEffect::GaussianBlur, 0); },
         [](KyRenderTrack& t) { return t.getGenericEffects()->size(); }, false},
        {"track animation", [&](KyRenderTrack& t) { return t.addTrackAnimation(motion, 0); },
         [](KyRenderTrack& t) { return t.getTrackAnimations()->size(); }, true},
    };
    std::shared_ptr<KyRenderTrack> media = pictureTrack();
    std::shared_ptr<KyRenderTrack> text = textTrack();
    ASSERT_TRUE(media && text);
    for (const Case& c : cases) {
        EXPECT_TRUE(c.add(*media)) << c.family;
        // One and not a growing number, though all families are added to the same track: each
        // family has a list of its own.
        EXPECT_EQ(c.count(*media), 1u) << c.family;
        // A text track takes animations and track animations only. The other families answer null,
        // and their lists stay present but empty.
        EXPECT_EQ(c.add(*text) != nullptr, c.onText) << c.family << " on a text track";
        EXPECT_EQ(c.count(*text), c.onText ? 1u : 0u) << c.family;
    }
    // A resource of another type, or one that could not be probed, is refused.
    EXPECT_EQ(media->addFilter(animation, 0), nullptr);
    EXPECT_EQ(media->addFilter(missing, 0), nullptr);
    EXPECT_EQ(media->addAnimation(filter, 0), nullptr);
    // The one filter from the loop: the refused resources above left no entry behind.
    EXPECT_EQ(media->getFilters()->size(), 1u);

    // Copies stay in their family: an animation is no filter.
    std::shared_ptr<KyAnimationEffect> zoom = media->getAnimations()->front();
    EXPECT_EQ(media->addFilterByCopy(*zoom, 0), nullptr);
    EXPECT_EQ(media->addGenericEffectByCopy(*zoom, 0), nullptr);
    // An index of -1 appends, so the original stays first and the copy second, which is the order
    // compared below.
    std::shared_ptr<KyAnimationEffect> copied = media->addAnimationByCopy(*zoom, -1);
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->effectId(), zoom->effectId());
    EXPECT_EQ(idsOf(media->getAnimations()), (std::vector<std::string>{zoom->effectId(), copied->effectId()}));
    // Index 0 puts the copy ahead of its original, so the front of the list must now be the copy.
    std::shared_ptr<KyVideoEffect> frame = media->addVideoEffectByCopy(*media->getVideoEffects()->front(), 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(media->getVideoEffects()->front()->effectId(), frame->effectId());

    media->removeAnimation(zoom->effectId());
    media->removeVideoEffect(frame->effectId());
    media->removeTrackAnimation(media->getTrackAnimations()->front()->effectId());
    EXPECT_EQ(idsOf(media->getAnimations()), std::vector<std::string>{copied->effectId()});
    // What remains is the original from the loop, since only the copy was removed.
    EXPECT_EQ(media->getVideoEffects()->size(), 1u);
    EXPECT_TRUE(media->getTrackAnimations()->empty());
}

TEST_F(KyRenderTrackTest, GenericEffectsOfOneType) {
    std::shared_ptr<KyRenderTrack> track = pictureTrack();
    ASSERT_TRUE(track);
    std::vector<std::string> blurs;
    // The two Gaussian blurs are separated by another type, so the listing by type has to skip
    // entries and still keep their order.
    for (uint32_t type : {KyGenericEffect::GaussianBlur, KyGenericEffect::ChromaKey, KyGenericEffect::GaussianBlur,
                          KyGenericEffect::FastBlur}) {
        std::shared_ptr<KyGenericEffect> effect = track->addGenericEffect(type, -1);
        ASSERT_TRUE(effect) << type;
        EXPECT_EQ(effect->genericEffectType(), type);
        EXPECT_DOUBLE_EQ(effect->duration(), 3.0);
        if (type == KyGenericEffect::GaussianBlur) blurs.push_back(effect->effectId());
    }
    // The front effect is the first blur. Its copy goes to the very start, which gives the ids
    // copy, first blur, second blur.
    std::shared_ptr<KyGenericEffect> copy = track->addGenericEffectByCopy(*track->getGenericEffects()->front(), 0);
    ASSERT_TRUE(copy);
    blurs.insert(blurs.begin(), copy->effectId());

    EXPECT_EQ(idsOf(track->getGenericEffectsForType(KyGenericEffect::GaussianBlur)), blurs);
    EXPECT_EQ(track->getGenericEffectsForType(KyGenericEffect::ChromaKey)->size(), 1u);
    // A type without effects answers an empty list as long as the track lives.
    EXPECT_TRUE(track->getGenericEffectsForType(KyGenericEffect::TrackMatte)->empty());
    track->removeGenericEffect(blurs[1]);
    blurs.erase(blurs.begin() + 1);
    EXPECT_EQ(idsOf(track->getGenericEffectsForType(KyGenericEffect::GaussianBlur)), blurs);
    // Four effects plus the copy minus the removed blur. Index 1 of the ids was the first blur, so
    // the copy, the chroma key, the second blur and the fast blur remain.
    EXPECT_EQ(track->getGenericEffects()->size(), 4u);
}

TEST_F(KyRenderTrackTest, Transition) {
    std::shared_ptr<KyRenderTrack> track = pictureTrack();
    ASSERT_TRUE(track);
    std::shared_ptr<KyResource> none = track->getTranistionResource();
    ASSERT_TRUE(none) << "a live track answers a resource that holds none";
    EXPECT_EQ(none->getResource(), nullptr);
    EXPECT_FALSE(none->isValid());
    EXPECT_FALSE(track->hasTransition());
    EXPECT_DOUBLE_EQ(track->getTransitionDuration(), 0.0);

    KyResource fade(KyResource::Transition, kEffects + "transition-crossfade");
    KyResource filter(KyResource::Filter, kEffects + "filter-negative");
    KyResource missing(KyResource::Transition, dir.file("none"));
    ASSERT_TRUE(fade.isValid());
    // Two reasons for a refusal, a resource of the wrong type and a transition without a package.
    // Neither may leave the track with a transition.
    EXPECT_FALSE(track->setTransition(filter, 0.5));
    EXPECT_FALSE(track->setTransition(missing, 0.5));
    EXPECT_FALSE(track->hasTransition());

    ASSERT_TRUE(track->setTransition(fade, 0.5));
    EXPECT_TRUE(track->hasTransition());
    EXPECT_DOUBLE_EQ(track->getTransitionDuration(), 0.5);
    track->setTransitionDuration(0.75);
    EXPECT_DOUBLE_EQ(track->getTransitionDuration(), 0.75);
    // Read after the duration was changed, so this also shows that a new duration keeps the
    // transition's resource.
    std::shared_ptr<KyResource> held = track->getTranistionResource();
    ASSERT_TRUE(held && held->isValid());
    EXPECT_EQ(held->resourceType(), static_cast<uint32_t>(KyResource::Transition));
    track->removeTransition();
    EXPECT_FALSE(track->hasTransition());
    EXPECT_DOUBLE_EQ(track->getTransitionDuration(), 0.0);
    ASSERT_TRUE(track->getTranistionResource());
    EXPECT_FALSE(track->getTranistionResource()->isValid());
}

TEST_F(KyRenderTrackTest, DeletedTrackAnswersDefaults) {
    std::shared_ptr<KyRenderTrack> track = pictureTrack();
    ASSERT_TRUE(track);
    KyResource filter(KyResource::Filter, kEffects + "filter-negative");
    KyResource fade(KyResource::Transition, kEffects + "transition-crossfade");
    // Values other than the defaults are set first, so the answers after the deletion cannot be
    // mistaken for the track's old state.
    track->setPosition({5, 6});
    track->setOpacity(0.5f);
    ASSERT_TRUE(track->addKeyframeData(kOpacity, 0, 0.5f, kLinear));
    std::shared_ptr<KyFilterEffect> negative = track->addFilter(filter, 0);
    ASSERT_TRUE(negative);
    ASSERT_TRUE(track->setTransition(fade, 0.5));
    // The handle is still held and outlives the track. From here on it must answer by itself
    // instead of reaching a track that is gone.
    manager->deleteTrack(track->trackId());

    EXPECT_FLOAT_EQ(track->opacity(), 1.0f);
    EXPECT_DOUBLE_EQ(track->position().x, 0.0);
    EXPECT_DOUBLE_EQ(track->position().y, 0.0);
    // The default scale is 0 while the default transform below is the identity, whose scale would
    // be 1. Do not work out one from the other for a deleted track.
    EXPECT_DOUBLE_EQ(track->scale().x, 0.0);
    EXPECT_DOUBLE_EQ(track->rotation(), 0.0);
    const KyAffineTransform m = track->transform();
    EXPECT_TRUE(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0);
    EXPECT_DOUBLE_EQ(track->getTrackSize().width, 0.0);
    EXPECT_FALSE(track->verticalFlip() || track->horizontalFlip());

    // No value at all, unlike a live track without keyframes, which answers an empty map.
    EXPECT_EQ(track->keyframes(), std::nullopt);
    EXPECT_EQ(track->keyframesWithType(kOpacity), std::nullopt);
    EXPECT_EQ(track->keyframeInterpolateRatio(kOpacity, 0), std::nullopt);
    EXPECT_FALSE(track->addKeyframeData(kOpacity, 0, 0.5f, kLinear));
    EXPECT_FALSE(track->setKeyframeData(kOpacity, 0, 0.5f));

    EXPECT_EQ(track->getFilters(), std::nullopt);
    EXPECT_EQ(track->getAnimations(), std::nullopt);
    EXPECT_EQ(track->getVideoEffects(), std::nullopt);
    EXPECT_EQ(track->getGenericEffects(), std::nullopt);
    EXPECT_EQ(track->getGenericEffectsForType(KyGenericEffect::GaussianBlur), std::nullopt);
    EXPECT_EQ(track->getTrackAnimations(), std::nullopt);
    EXPECT_EQ(track->addFilter(filter, 0), nullptr);
    EXPECT_EQ(track->addFilterByCopy(*negative, 0), nullptr);
    EXPECT_EQ(track->addGenericEffect(KyGenericEffect::GaussianBlur, 0), nullptr);

    // Null here, whereas a live track without a transition gives a handle that holds no value.
    // Code that opens the result has to check for both.
    EXPECT_EQ(track->getTranistionResource(), nullptr);
    EXPECT_FALSE(track->hasTransition());
    EXPECT_FALSE(track->setTransition(fade, 0.5));
    EXPECT_DOUBLE_EQ(track->getTransitionDuration(), 0.0);
    // Setters and removes change nothing and do not fail.
    track->setPosition({1, 1});
    track->fitToEditContext(true, 0);
    track->removeFilter(negative->effectId());
    track->removeTransition();
    track->clearKeyFrames(kOpacity);
    // The setter asked for 1 and the fit would have moved the track to the centre at 160, so a
    // zero shows that neither was stored.
    EXPECT_DOUBLE_EQ(track->position().x, 0.0);
}
