/*
 * Exercises text animation effects, from building an animator group out of a preset to the pixels
 * it draws. Setting a preset builds a group that waits until prepare(), the frame step, adopts it.
 * getCurrentGroup() gives the newest group, waiting or adopted, while currentGroup() gives only
 * the adopted one, which is what the GL thread draws. The effect's start, duration, speed and
 * extend type are carried into the group. Drawing tests use white text and a red preset, so
 * counting red and white pixels tells whether the animation is applied.
 */
#include "edit/effect/KyTextAnimationEffectImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>

#include "EffectTestUtil.h"
#include "edit/KyTextAnimationPackage.h"
#include "edit/KyTextEffectInternal.h"
#include "edit/KyTextTrackImpl.h"
#include "support/LogCapture.h"
#include "text/TextAnimatorGroup.h"

using namespace KyEdit;

namespace {

constexpr int kW = 320;
constexpr int kH = 180;
// The pixel tests check that this file is there before they draw. It also serves as an existing
// resource of the wrong kind for the refusal test.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Every character filled red for as long as the preset shows.
const char* const kRedFill = R"([{"text_fill":{"color":{"value":["#FFFF0000"]}}}])";

class KyTextAnimationEffectImplTest : public edittest::TextTrackTest {
protected:
    // Gives each test a white "HELLO" on a text track. With white text, red in the picture has to
    // come from a preset.
    void SetUp() override {
        edittest::TextTrackTest::SetUp();
        makeTextTrack(kW, kH, "HELLO");
        ASSERT_NE(track, nullptr);
        track->setFontFile(kDejaVu);
        track->setFontSize(60.0f);
        track->setFillColor("#FFFFFFFF");
    }

    // A text animation template of frames at 25 fps with animators, and extra config members.
    KyWYResource preset(const std::string& name, const std::string& animators = kRedFill, int frames = 25,
                        const std::string& extra = "") {
        // The description repeats the name, which is how tests recognise a preset later. The
        // default 25 frames at 25 fps last one second. The extra text is spliced in after the
        // text_anim object closes, so it must begin with a comma, and animators must be a complete
        // JSON value.
        return effecttest::templateResource(dir, name, 8, KyWYResourceTypeTextAnimation,
                                            R"(,"description":")" + name +
                                                R"(","text_anim":{"text_property":{"size":40},"animator":)" +
                                                animators + "}" + extra,
                                            100, 100, 25, frames);
    }

    // Adds through the track, as a host would. The error starts as a failure, so success has to be
    // written by the call. A refused preset comes back as null, which callers check before using
    // the effect.
    KyTextAnimationEffectImpl* add(const KyWYResource& resource, double duration, int index) {
        KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
        auto* effect =
            dynamic_cast<KyTextAnimationEffectImpl*>(track->addTextAnimation(resource, duration, index, &error));
        EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
        return effect;
    }

    // The presets' names in list order, read from the descriptions that preset() wrote.
    std::vector<std::string> order() {
        std::vector<KyWYTextAnimationEffect*> list;
        track->getTextAnimations(list);
        std::vector<std::string> names;
        for (KyWYTextAnimationEffect* e : list) names.push_back(e->resource()->description());
        return names;
    }

    // For managers built straight from project text, with the composite size used by the fixture.
    static KyWYOptions options() { return edittest::silentOptions(kW, kH, 30); }

    kytest::TempDir dir;
};

// Pixels of the picture that are clearly red, and those that are clearly white.
struct Ink {
    int red = 0;
    int white = 0;
};

Ink inkOf(const std::vector<uint8_t>& rgba) {
    Ink ink;
    // Steps over whole RGBA pixels and ignores alpha. Adding 3 to the index, not subtracting it
    // from the size, keeps an empty buffer from wrapping round.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        // Pixels between the two thresholds, such as blended glyph edges, count as neither. No
        // pixel can count as both, since red needs green below 80 and white needs it above 160.
        if (r > 160 && g < 80 && b < 80) ++ink.red;
        if (r > 160 && g > 160 && b > 160) ++ink.white;
    }
    return ink;
}

}  // namespace

TEST_F(KyTextAnimationEffectImplTest, ExtendTypesSetTheGroupsLoopAndSpeed) {
    // A one-second preset on an effect of two seconds starting half a second in.
    struct Case {
        int extend;
        // Speed set on the effect. LoopAtSpeed passes it on, while Loop and Once play at 1 even
        // though the effect is set to 2.
        float effectSpeed;
        bool loop;
        // Speed expected on the group. Stretch fits the preset to the window: 1 s over 2 s is 0.5.
        float groupSpeed;
    } table[] = {{KyWYEffectTimeExtendStretch, 1.0f, false, 0.5f},
                 {KyWYEffectTimeExtendLoopAtSpeed, 2.0f, true, 2.0f},
                 {KyWYEffectTimeExtendLoop, 2.0f, true, 1.0f},
                 {KyWYEffectTimeExtendOnce, 2.0f, false, 1.0f}};
    KyTextAnimationEffectImpl* effect = add(preset("one-second"), 2.0, -1);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->type(), KyWYEffectTypeTextAnimation);
    EXPECT_EQ(effect->extendType(), KyWYEffectTimeExtendStretch) << "the default";
    effect->setStartTime(0.5);
    for (const Case& c : table) {
        SCOPED_TRACE(c.extend);
        effect->setSpeed(c.effectSpeed);
        effect->setEffectExtendType(c.extend);
        // No frame step has run here, so this is the waiting group: the setters reach it before it
        // is adopted.
        Orrin::Core::TextAnimatorGroup* group = effect->getCurrentGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->loop(), c.loop);
        EXPECT_FLOAT_EQ(group->speed(), c.groupSpeed);
        EXPECT_DOUBLE_EQ(group->startTime(), 0.5);
        EXPECT_DOUBLE_EQ(group->duration(), 2.0);
    }
    // An unknown extend type leaves loop and speed as they were.
    effect->setEffectExtendType(9);
    // The values are those the last row, Once, left behind.
    EXPECT_FALSE(effect->getCurrentGroup()->loop());
    EXPECT_FLOAT_EQ(effect->getCurrentGroup()->speed(), 1.0f);
}

TEST_F(KyTextAnimationEffectImplTest, StretchBeforeTheWindowIsSetDoesNotDivide) {
    // A fresh effect: the preset is set before any duration, as every add does.
    KyTextAnimationEffectImpl effect(track);
    ASSERT_TRUE(effect.setResource(preset("early"), nullptr));
    ASSERT_EQ(effect.extendType(), KyWYEffectTimeExtendStretch);
    ASSERT_NE(effect.getCurrentGroup(), nullptr);
    EXPECT_TRUE(std::isfinite(effect.getCurrentGroup()->speed()));
    // With no duration yet there is nothing to stretch to, so the speed stays at 1 where a
    // division would give infinity.
    EXPECT_FLOAT_EQ(effect.getCurrentGroup()->speed(), 1.0f);
    EXPECT_FALSE(effect.getCurrentGroup()->isVisibleAtTime(0.0)) << "an empty window shows nothing";
    effect.setDuration(4.0);
    // Setting the duration works the speed out again from the same preset: 1 s over 4 s.
    EXPECT_FLOAT_EQ(effect.getCurrentGroup()->speed(), 0.25f);

    struct Case {
        // A window that is zero, negative, NaN or infinite gives speed 1. An empty preset in a
        // good window is no such case: 0 / 2 gives 0.
        double preset, window;
        float speed;
    } table[] = {{1.0, 2.0, 0.5f},
                 {1.0, 0.0, 1.0f},
                 {1.0, -1.0, 1.0f},
                 {1.0, std::numeric_limits<double>::quiet_NaN(), 1.0f},
                 {1.0, std::numeric_limits<double>::infinity(), 1.0f},
                 {0.0, 2.0, 0.0f}};
    for (const Case& c : table) {
        EXPECT_FLOAT_EQ(KyTextAnimationEffectImpl::stretchSpeed(c.preset, c.window), c.speed) << c.window;
    }
}

TEST_F(KyTextAnimationEffectImplTest, RefusedPresetsChangeNothing) {
    KyTextAnimationEffectImpl* effect = add(preset("kept"), 1.0, -1);
    ASSERT_NE(effect, nullptr);
    // Kept to compare by address: a refused preset must leave the same group in place, not an
    // equal one built again.
    Orrin::Core::TextAnimatorGroup* group = effect->getCurrentGroup();
    // A path with nothing behind it and an empty resource share one code. An existing file of the
    // wrong kind has its own.
    struct Case {
        KyWYResource resource;
        KyWY_ERROR_CODE code;
    } table[] = {{KyWYResource(KyWYResourceTypeTextAnimation, dir.file("missing")), KyWY_ERROR_INVALID_RESOURCE},
                 {KyWYResource(KyWYResourceTypeFontFile, kDejaVu), KyWY_ERROR_RESOURCE_TYPE},
                 {KyWYResource(), KyWY_ERROR_INVALID_RESOURCE}};
    for (const Case& c : table) {
        KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
        EXPECT_FALSE(effect->setResource(c.resource, &error));
        EXPECT_EQ(error, c.code);
        ASSERT_NE(effect->resource(), nullptr);
        EXPECT_EQ(effect->resource()->description(), "kept");
        EXPECT_EQ(effect->getCurrentGroup(), group);

        error = KyWY_ERROR_SUCCESS;
        // Adding through the track refuses the same resources with the same codes, and returns
        // null.
        EXPECT_EQ(track->addTextAnimation(c.resource, 1.0, -1, &error), nullptr);
        EXPECT_EQ(error, c.code);
    }
    // A template folder of another kind.
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    const KyWYResource style = effecttest::templateResource(dir, "style", 7, KyWYResourceTypeTextStyle, "");
    EXPECT_EQ(track->addTextAnimation(style, 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
    // After the refused adds, the list still holds just the first effect.
    EXPECT_EQ(track->numTextAnimations(), 1);
}

TEST_F(KyTextAnimationEffectImplTest, GroupsAreBuiltAheadAndAdoptedAtTheFrameStep) {
    // Built directly and never added to the track's list, so this test alone decides when
    // prepare() runs.
    KyTextAnimationEffectImpl effect(track);
    EXPECT_FALSE(effect.isValid());
    EXPECT_EQ(effect.getCurrentGroup(), nullptr);
    // Before a preset is set there is no group to adopt, so the frame step reports no change.
    EXPECT_FALSE(effect.prepare());
    ASSERT_TRUE(effect.setResource(preset("first"), nullptr));
    // Replaces the group still waiting from the first preset. Only the newest one is kept for the
    // next frame step.
    ASSERT_TRUE(effect.setResource(preset("second"), nullptr));
    ASSERT_NE(effect.getCurrentGroup(), nullptr);
    EXPECT_EQ(effect.getCurrentGroup()->name(), "second") << "the first group was never adopted";
    EXPECT_EQ(effect.currentGroup(), nullptr) << "the GL thread draws nothing before it adopts";
    EXPECT_TRUE(effect.prepare());
    Orrin::Core::TextAnimatorGroup* adopted = effect.currentGroup();
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->name(), "second");
    // The same address: adopting hands the waiting group over and does not copy it.
    EXPECT_EQ(effect.getCurrentGroup(), adopted);
    EXPECT_FALSE(effect.prepare()) << "nothing new";
    EXPECT_EQ(effect.currentGroup(), adopted);
    // A new preset waits while the adopted group is still drawn.
    ASSERT_TRUE(effect.setResource(preset("third"), nullptr));
    // Between setting a preset and the next frame step the two getters differ: drawing goes on
    // with the old group while the host already sees the new one.
    EXPECT_EQ(effect.currentGroup(), adopted);
    EXPECT_EQ(effect.getCurrentGroup()->name(), "third");
    EXPECT_TRUE(effect.prepare());
    EXPECT_EQ(effect.currentGroup()->name(), "third");
    // Each effect draws its own copy of the preset's group.
    auto* package = static_cast<KyTextAnimationPackage*>(effect.package());
    ASSERT_NE(package, nullptr);
    // Timing is written into the effect's group, so it must be a separate object from the one the
    // package holds.
    EXPECT_NE(static_cast<Orrin::Core::TextAnimatorGroup*>(package->animation()), effect.currentGroup());
    EXPECT_TRUE(effect.currentGroup()->isValid());

    // A template whose animators do not parse replaces the group with an empty one.
    ASSERT_TRUE(effect.setResource(preset("none", "[]"), nullptr));
    // The empty group is adopted like any other, so the previous animation stops. isValid() then
    // tells that there is nothing to play.
    EXPECT_TRUE(effect.prepare());
    ASSERT_NE(effect.currentGroup(), nullptr);
    EXPECT_FALSE(effect.currentGroup()->isValid());
}

// The host's thread changes the preset while the GL thread steps frames and reads what it adopted.
TEST_F(KyTextAnimationEffectImplTest, PresetChangesRaceNoFrameStep) {
    const KyWYResource presets[] = {preset("one"), preset("two", R"([{"opacity":{"value":[50]}}])", 50)};
    KyTextAnimationEffectImpl effect(track);
    // Set before the thread starts, so each group it publishes must already carry this duration
    // when it is adopted.
    effect.setDuration(2.0);
    std::atomic<bool> done{false};
    std::thread host([&] {
        // The last pass has i = 199, which picks the preset "two" expected at the end.
        for (int i = 0; i < 200; ++i) effect.setResource(presets[i % 2], nullptr);
        done = true;
    });
    int adoptions = 0;
    while (!done.load()) {
        if (effect.prepare()) ++adoptions;
        // The pointer is used on the thread that calls prepare(), so the group is not swapped out
        // while this block reads it.
        if (Orrin::Core::TextAnimatorGroup* group = effect.currentGroup()) {
            EXPECT_TRUE(group->isValid());
            EXPECT_DOUBLE_EQ(group->duration(), 2.0) << "published timed";
            group->prepareForTime(0.5);
        }
    }
    host.join();
    // The host may have published its last group after the loop's final frame step. One more step
    // adopts it, if it is still waiting.
    if (effect.prepare()) ++adoptions;
    // How many groups are adopted depends on scheduling, since a waiting one can be replaced
    // before a frame step sees it. At least one must get through.
    EXPECT_GE(adoptions, 1);
    EXPECT_EQ(effect.currentGroup()->name(), "two");
}

TEST_F(KyTextAnimationEffectImplTest, PresetTimingTypesApplyOnlyWhenAsked) {
    // The config's numbers 0 and 3 must arrive as Absolute and Once, replacing the effect's
    // defaults.
    const std::string timing = R"(,"textanim":{"follow_type":0,"time_extend":3})";
    KyTextAnimationEffectImpl* asked = add(preset("asked", kRedFill, 25, timing), 1.0, -1);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->followType(), KyWYEffectTimeFollowAbsolute);
    EXPECT_EQ(asked->extendType(), KyWYEffectTimeExtendOnce);
    EXPECT_FLOAT_EQ(asked->getCurrentGroup()->speed(), 1.0f);

    KyWYResource ignored = preset("ignored", kRedFill, 25, timing);
    // The same timing members are in the config, but with this switched off the effect keeps its
    // defaults, Begin and Stretch.
    ignored.setApplyResourceSettings(false);
    KyTextAnimationEffectImpl* plain = add(ignored, 1.0, -1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->followType(), KyWYEffectTimeFollowBegin);
    EXPECT_EQ(plain->extendType(), KyWYEffectTimeExtendStretch);

    // A follow type of -1 counts as not given, and time_extend is absent, so both defaults stay.
    KyTextAnimationEffectImpl* unset = add(preset("unset", kRedFill, 25, R"(,"textanim":{"follow_type":-1})"), 1.0, -1);
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(unset->followType(), KyWYEffectTimeFollowBegin);
    EXPECT_EQ(unset->extendType(), KyWYEffectTimeExtendStretch);
}

TEST_F(KyTextAnimationEffectImplTest, CopyOwnsItsPackageAndGroup) {
    auto source = std::make_unique<KyTextAnimationEffectImpl>(track);
    ASSERT_TRUE(source->setResource(preset("copied"), nullptr));
    source->setStartTime(0.25);
    source->setDuration(2.0);
    // The source has not been through a frame step, so its group is still waiting when it is
    // copied.
    std::unique_ptr<KyTextAnimationEntry> copy = source->copyFor(track);
    auto* effect = dynamic_cast<KyTextAnimationEffectImpl*>(copy.get());
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->uuid(), source->uuid());
    EXPECT_NE(effect->package(), source->package());
    EXPECT_NE(effect->getCurrentGroup(), source->getCurrentGroup());
    // The source goes first, so whatever the copy still borrowed from it would be gone for the
    // checks below.
    source.reset();
    ASSERT_TRUE(effect->isValid());
    EXPECT_EQ(effect->resource()->description(), "copied");
    // The copy holds a waiting group of its own, which its first frame step adopts.
    EXPECT_TRUE(effect->prepare());
    ASSERT_NE(effect->getCurrentGroup(), nullptr);
    EXPECT_TRUE(effect->getCurrentGroup()->isValid());
    EXPECT_DOUBLE_EQ(effect->getCurrentGroup()->startTime(), 0.25);
    // The timing came along with the copy: a preset of 1 s in a window of 2 s.
    EXPECT_FLOAT_EQ(effect->getCurrentGroup()->speed(), 0.5f);
}

TEST_F(KyTextAnimationEffectImplTest, TrackAddsFollowTheIndexRule) {
    ASSERT_NE(add(preset("A"), 1.0, -1), nullptr);
    ASSERT_NE(add(preset("B"), 1.0, -1), nullptr);
    // Index 0 puts C in front: C, A, B. Then -1 and the too large 9 both append: C, A, B, D, E.
    // Index 1 finally puts F after C.
    add(preset("C"), 1.0, 0);
    add(preset("D"), 1.0, -1);
    add(preset("E"), 1.0, 9);
    KyTextAnimationEffectImpl* f = add(preset("F"), 1.0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(order(), (std::vector<std::string>{"C", "F", "A", "B", "D", "E"}));
    EXPECT_EQ(track->numTextAnimations(), 6);
    // Lookup is by id and returns the effect itself. An unknown id gives null.
    EXPECT_EQ(track->getTextAnimation(f->uuid()), static_cast<KyWYTextAnimationEffect*>(f));
    EXPECT_EQ(track->getTextAnimation("effect_unknown"), nullptr);
    EXPECT_DOUBLE_EQ(f->duration(), 1.0);
}

TEST_F(KyTextAnimationEffectImplTest, PresetRedrawsTheTextOnlyInsideItsWindow) {
    KY_REQUIRE_TOOLS(kDejaVu);
    KyTextAnimationEffectImpl* effect = add(preset("red"), 1.0, -1);
    ASSERT_NE(effect, nullptr);
    // The window is now 1 s to 2 s, frames 30 to 60 at 30 fps. The last row of the table goes back
    // to frame 15, so stepping backwards must also give the plain text.
    effect->setStartTime(1.0);
    struct Case {
        int64_t frame;
        bool animated;
    } table[] = {{0, false}, {15, false}, {36, true}, {45, true}, {75, false}, {15, false}};
    for (const Case& c : table) {
        SCOPED_TRACE(c.frame);
        const Ink ink = inkOf(edittest::drawnFrame(*session, c.frame, kW, kH));
        if (c.animated) {
            EXPECT_GT(ink.red, 200);
            // The fill replaces the white and does not lie beside it: fewer than one white pixel
            // for 20 red ones may remain.
            EXPECT_LT(ink.white, ink.red / 20);
        } else {
            EXPECT_GT(ink.white, 200);
            EXPECT_EQ(ink.red, 0);
        }
    }
    // Removed, the text is plain again at the next draw.
    ASSERT_TRUE(track->removeTextAnimation(effect->uuid()));
    const Ink after = inkOf(edittest::drawnFrame(*session, 45, kW, kH));
    EXPECT_EQ(after.red, 0);
    EXPECT_GT(after.white, 200);
}

TEST_F(KyTextAnimationEffectImplTest, ProjectRoundTripKeepsTheAnimations) {
    KyTextAnimationEffectImpl* first = add(preset("first"), 1.0, -1);
    KyTextAnimationEffectImpl* second = add(preset("second"), 2.0, -1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    first->setStartTime(0.5);
    second->setEffectExtendType(KyWYEffectTimeExtendLoop);
    const std::string json = session->toJson();
    // The effect stores a link to its package by name, not the package itself. The reload has to
    // resolve that link.
    EXPECT_NE(json.find(R"("t_anim":{"pack":"first"})"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("t_anim":{"pack":"second"})"), std::string::npos) << json;

    KyWYEditManager reloaded(options(), json, false, 0u, -1);
    auto* copy = dynamic_cast<KyTextTrackImpl*>(reloaded.track(track->trackId()));
    ASSERT_NE(copy, nullptr);
    std::vector<KyWYTextAnimationEffect*> list;
    copy->getTextAnimations(list);
    // The list keeps its order, and each effect its own timing.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->resource()->description(), "first");
    EXPECT_DOUBLE_EQ(list[0]->startTime(), 0.5);
    EXPECT_EQ(list[1]->extendType(), KyWYEffectTimeExtendLoop);
    EXPECT_DOUBLE_EQ(list[1]->duration(), 2.0);
    EXPECT_EQ(reloaded.toJson(), json);

    // A link the project does not hold refuses the project, naming the track and the link: the
    // animation would be left out of every picture.
    std::string broken = json;
    const std::string link = R"("t_anim":{"pack":"first"})";
    // Only the first effect's link is changed, so the rest of the project text stays loadable.
    broken.replace(broken.find(link), link.size(), R"("t_anim":{"pack":"nowhere"})");
    std::unique_ptr<KyWYEditManager> again;
    kytest::captureLog([&] { again = std::make_unique<KyWYEditManager>(options(), broken, false, 0u, -1); });
    // The manager is still constructed. The refusal shows in the missing track and in loadError().
    EXPECT_EQ(again->track(track->trackId()), nullptr);
    EXPECT_NE(again->loadError().find("(\"" + track->trackId() + "\")"), std::string::npos) << again->loadError();
    EXPECT_NE(again->loadError().find("the member \"pack\" names the resource \"nowhere\""), std::string::npos)
        << again->loadError();
}

TEST_F(KyTextAnimationEffectImplTest, CopiedTrackKeepsItsKeyframesAndAnimations) {
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(0.0f), KyWYProgressInterpolatorLinear));
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypeOpacity, 1000, KyWYVariant(1.0f), KyWYProgressInterpolatorLinear));
    track->setTrackPosition(40.0f, 30.0f);
    track->setField("mark", "7");
    ASSERT_NE(add(preset("moved"), 1.0, -1), nullptr);
    // Keyframes, placement, custom field, animation and text are kept in different places on the
    // track, so one of each is checked on the clone.
    auto* clone = dynamic_cast<KyTextTrackImpl*>(session->cloneTrack(static_cast<KyWYTrack*>(track)));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->keyframeSize(KyWYKeyframeTypeOpacity), 2u);
    EXPECT_FLOAT_EQ(clone->trackPosition().x, 40.0f);
    EXPECT_EQ(clone->getField("mark"), "7");
    EXPECT_EQ(clone->numTextAnimations(), 1);
    EXPECT_EQ(clone->content(), "HELLO");
}

TEST_F(KyTextAnimationEffectImplTest, ExamplePresetLoadsAndMovesTheText) {
    KY_REQUIRE_TOOLS(kDejaVu);
    const KyWYResource example(KyWYResourceTypeTextAnimation,
                               std::string(KY_SOURCE_DIR) + "/examples/edit/effects/textanim/rise");
    ASSERT_TRUE(example.isValid());
    EXPECT_GT(example.duration(), 0.0);
    // Drawn before the effect is added, as the reference for the frames inside and after its
    // window.
    const std::vector<uint8_t> plain = edittest::drawnFrame(*session, 15, kW, kH);
    KyTextAnimationEffectImpl* effect = add(example, 2.0, -1);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->getCurrentGroup(), nullptr);
    EXPECT_TRUE(effect->getCurrentGroup()->isValid());
    const std::vector<uint8_t> animated = edittest::drawnFrame(*session, 15, kW, kH);
    ASSERT_EQ(plain.size(), animated.size());
    size_t differing = 0;
    // Compares one channel per pixel, the red one. That is enough for white text, which changes
    // red wherever it moves.
    for (size_t i = 0; i < plain.size(); i += 4) differing += plain[i] != animated[i] ? 1 : 0;
    EXPECT_GT(differing, 100u) << "the preset changes the drawn text inside its window";
    // Frame 75 is 2.5 s, after the window of 2 s, and must match the reference byte for byte.
    EXPECT_EQ(edittest::drawnFrame(*session, 75, kW, kH), plain) << "and leaves it plain after";
}

// A copy onto another text track animates that track with its own effect: changing or removing
// one leaves the other as it was. Null or a missing effect is refused with -201.
TEST_F(KyTextAnimationEffectImplTest, AddByCopyGivesAnotherTrackItsOwnAnimation) {
    KY_REQUIRE_TOOLS(kDejaVu);
    KyTextTrackImpl* other = edittest::groupedTextTrack(*session, 3.0);
    ASSERT_NE(other, nullptr);
    other->setContent("HELLO");
    other->setFontFile(kDejaVu);
    other->setFontSize(60.0f);
    other->setFillColor("#FFFFFFFF");
    // One track in the top half of the picture, the other in the bottom half.
    track->setTrackPosition(kW / 2.0f, kH / 4.0f);
    other->setTrackPosition(kW / 2.0f, kH * 3.0f / 4.0f);
    KyTextAnimationEffectImpl* source = add(preset("red"), 1.0, -1);
    ASSERT_NE(source, nullptr);
    // Set before the copy is made, so the copy must take this start time over.
    source->setStartTime(1.0);

    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    KyWYTextAnimationEffect* copy = other->addTextAnimationByCopy(source, -1, &error);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_NE(copy->uuid(), source->uuid());
    EXPECT_EQ(other->getTextAnimation(copy->uuid()), copy);
    EXPECT_EQ(track->numTextAnimations(), 1) << "the source keeps its own list";
    EXPECT_DOUBLE_EQ(copy->startTime(), 1.0);
    EXPECT_DOUBLE_EQ(copy->duration(), 1.0);
    EXPECT_EQ(copy->resource()->description(), "red");

    // Red ink in the top half (this track) and in the bottom half (the other).
    auto halves = [&](int64_t frame) {
        const std::vector<uint8_t> rgba = edittest::drawnFrame(*session, frame, kW, kH);
        // Half the bytes are exactly 90 of the 180 rows, so the cut falls between the two texts,
        // placed at heights 45 and 135.
        const size_t half = rgba.size() / 2;
        const std::vector<uint8_t> top(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(half));
        const std::vector<uint8_t> bottom(rgba.begin() + static_cast<std::ptrdiff_t>(half), rgba.end());
        return std::pair{inkOf(top), inkOf(bottom)};
    };
    // Frame 45 is 1.5 s, inside the window from 1 s to 2 s that both effects have at this point.
    auto [top, bottom] = halves(45);
    EXPECT_GT(top.red, 200) << "the source animates";
    EXPECT_GT(bottom.red, 200) << "the copy animates";
    std::tie(top, bottom) = halves(15);
    EXPECT_EQ(top.red + bottom.red, 0) << "neither before their window";

    // The copy moved to the start: only the other track is red at 0.5 s.
    copy->setStartTime(0.0);
    EXPECT_DOUBLE_EQ(source->startTime(), 1.0);
    std::tie(top, bottom) = halves(15);
    EXPECT_EQ(top.red, 0);
    EXPECT_GT(bottom.red, 200);
    // The source removed, the copy plays on.
    ASSERT_TRUE(track->removeTextAnimation(source->uuid()));
    std::tie(top, bottom) = halves(15);
    // The source's group went with it, so the copy must be drawing from its own.
    EXPECT_GT(bottom.red, 200);

    error = KyWY_ERROR_SUCCESS;
    EXPECT_EQ(other->addTextAnimationByCopy(nullptr, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    // The refused call adds nothing: the list still holds the one copy made earlier.
    EXPECT_EQ(other->numTextAnimations(), 1);
}
