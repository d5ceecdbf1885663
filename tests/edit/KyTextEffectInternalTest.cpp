/*
 * Checks what a text track's layer shows, plain text or a bubble composition, and the ordered list
 * of text animations that act on it. Changes made through the track or its effect take hold in a
 * per-frame step, which tests run directly with step() or as part of session->draw(). The step
 * returns bits that say whether the source or the visible animators changed, and a second step
 * with nothing new returns 0. Tests follow the swaps by looking up source keys in the session's
 * renderer, while a fake animation stands in for the list entries. The last test covers the
 * looping clock of a bubble composition by itself.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyEditTextAnimatorGroup.h"
#include "edit/KyTextBubblePackage.h"
#include "edit/KyTextEffectInternal.h"
#include "edit/KyTextTrackImpl.h"
#include "edit/WyBubbleComp.h"
#include "edit/WyEditRender.h"
#include "support/LogCapture.h"
#include "text/TextBuilder.h"

using namespace KyEdit;

namespace {

// The canvas centre is (320, 180), so a 200-pixel-wide bubble there spans about x = 220 to 420.
constexpr int kW = 640;
constexpr int kH = 360;

// A text animation of the list: a named animator group shown over [start, start + length).
class FakeAnimation : public KyTextAnimationEntry {
public:
    FakeAnimation(std::string id, double start, double length, bool valid = true) : mId(std::move(id)), mValid(valid) {
        // The preset lasts 25 frames at 25 fps, which is 1 s. The start and duration set below
        // replace that with the times the test asks for.
        rapidjson::Document preset;
        preset.Parse(R"({"duration":25,"fps":25,"text_anim":{"text_property":{"size":40},"animator":[{}]}})");
        mGroup = std::make_unique<KyEditTextAnimatorGroup>(preset);
        mGroup->setStartTime(start);
        mGroup->setDuration(length);
        mStart = start;
        mLength = length;
    }
    std::string uuid() const override { return mId; }
    bool isValid() const override { return mValid; }
    // Only counts, so that a test can see the list pass a change of the track's time line on to
    // its entries.
    void updateTimeLine() override { ++timeLineCalls; }
    // Reports a new group once and clears the flag. If it stayed set, each later step would count
    // as an animator change.
    bool prepare() override {
        const bool adopted = freshGroup;
        freshGroup = false;
        return adopted;
    }
    // The entry keeps ownership, so the pointer is good only while the entry lives.
    Orrin::Core::TextAnimatorGroup* currentGroup() override { return mGroup.get(); }
    // The changed id lets a test tell the copy from its source. The call counter and freshGroup
    // start afresh.
    std::unique_ptr<KyTextAnimationEntry> copyFor(KyTextTrackImpl*) const override {
        return std::make_unique<FakeAnimation>(mId + "-copy", mStart, mLength, mValid);
    }
    void toJson(KyJsonWriter& writer) override {
        writer.StartObject();
        writer.Key("id");
        writer.String(mId);
        writer.EndObject();
    }

    int timeLineCalls = 0;
    bool freshGroup = false;

private:
    std::string mId;
    bool mValid;
    double mStart = 0.0;
    double mLength = 0.0;
    std::unique_ptr<KyEditTextAnimatorGroup> mGroup;
};

class KyTextEffectInternalTest : public edittest::TextTrackTest {
protected:
    void SetUp() override {
        edittest::TextTrackTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use track and
        // effect without checking them again.
        makeTextTrack(kW, kH, "Bubble");
        ASSERT_NE(track, nullptr);
        effect = track->textEffect();
    }

    // A bubble template: a 200 x 100 main composition "B" showing a solid and the text slot that
    // "/bubble/text_source" names (omitted when slot is empty).
    std::string bubbleTemplate(const std::string& slot, const std::string& uuid = "bubble-1") {
        // The uuid names both the folder and the package, so one test can hold several templates
        // side by side.
        const std::string folder = dir.file(uuid);
        std::filesystem::create_directories(folder + "/datas");
        std::ofstream(folder + "/datas/t.json")
            << R"({"text_property":{"type":3,"default":"slot","size":30,"fill":"#FFFFFFFF","align":2,)"
               R"("box_text":1,"bound":[0,0,200,100]}})";
        // The text asset has the key "txt". A slot of "txt" therefore finds it, "nothing" names no
        // asset, and an empty slot leaves out the whole "bubble" object.
        std::ofstream(folder + "/config.json")
            << R"({"version":"2.4.0","type":1,"mod_type":6,"uuid":")" << uuid
            << R"(","size":[200,100],"width":200,"height":100,"fps":25,"duration":50,"main":"B",)"
            << (slot.empty() ? "" : R"("bubble":{"text_source":")" + slot + R"("},)")
            << R"("assets":[{"key":"bg","type":4,"name":"#FF3366CC","size":[200,100]},)"
               R"({"key":"txt","type":6,"text_anim":"t.json","size":[200,100]}],)"
               R"("comps":[{"name":"B","size":[200,100],"fps":25,"duration":50,"layers":[)"
               R"({"type":1,"source":"bg","range":[0,0,50],"transform":{"a":[100,50],"p":[100,50]}},)"
               R"({"type":1,"source":"txt","range":[0,0,50],"transform":{"a":[100,50],"p":[100,50]}}]}]})";
        return folder;
    }

    WyEditRender* render() { return session->internal()->render(); }
    // An empty key counts as absent, so the result is false before any source has been made.
    bool hasSource(const std::string& key) { return !key.empty() && render()->source(key) != nullptr; }
    // Runs the per-frame step without drawing and hands back its change bits. Like a draw, it uses
    // up what is pending, so the next call reports only newer changes.
    uint32_t step(double seconds = 0.0) { return effect->prepareForFrame(Orrin::Core::TimeUnit(seconds, 30.0)); }
    std::vector<std::string> order() {
        std::vector<KyTextAnimationEntry*> list;
        effect->getAnimations(list);
        std::vector<std::string> ids;
        for (auto* a : list) ids.push_back(a->uuid());
        return ids;
    }

    kytest::TempDir dir;
    KyTextEffectInternal* effect = nullptr;
};

}  // namespace

TEST_F(KyTextEffectInternalTest, FirstStepMakesThePlainSourceThatTheLayerShows) {
    EXPECT_TRUE(effect->plainSourceId().empty());
    session->setCurrentFrame(0);
    session->draw();
    const std::string plain = effect->plainSourceId();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    ASSERT_EQ(plain.rfind("p_text_", 0), 0u) << plain;
    EXPECT_TRUE(hasSource(plain));
    EXPECT_EQ(track->sourceID(), plain);
    EXPECT_EQ(track->layerOriginSource(), render()->source(plain));
    EXPECT_EQ(step(), 0u) << "nothing changed since";
}

TEST_F(KyTextEffectInternalTest, BubbleSwapsInAtTheNextStepAndThePlainSourceGoesOneStepLater) {
    // The bit is masked out because a step may report an animator change in the same value.
    EXPECT_EQ(step() & KyTextEffectInternal::kSourceChanged, KyTextEffectInternal::kSourceChanged);
    const std::string plain = effect->plainSourceId();
    ASSERT_TRUE(hasSource(plain));

    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    ASSERT_TRUE(track->setBubble(KyWYResource(KyWYResourceTypeTextBubble, bubbleTemplate("txt")), &error));
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_TRUE(effect->hasBubble());
    ASSERT_NE(track->bubbleResource(), nullptr);
    EXPECT_TRUE(hasSource(plain)) << "the render thread still shows the plain text";

    session->setCurrentFrame(0);
    session->draw();  // the swap
    const std::string bubble = effect->getCurrentSourceId();
    EXPECT_EQ(bubble.rfind("bubble_m_", 0), 0u) << bubble;
    EXPECT_TRUE(hasSource(bubble));
    EXPECT_EQ(track->sourceID(), bubble);
    // The mask covers the bits 0x20000, 0x1000 and 0x1, and all three must be set while the bubble
    // is shown. After its removal only 0x1 may remain.
    EXPECT_EQ(track->layerType() & 0x21001, 0x21001) << "a collapsed nested composition";
    EXPECT_TRUE(hasSource(plain)) << "the plain source lives until the step after the swap";
    // The track takes its size from the template's 200 x 100 composition, and its anchor x is half
    // of that width.
    EXPECT_EQ(track->trackWidth(), 200);
    EXPECT_EQ(track->trackHeight(), 100);
    EXPECT_FLOAT_EQ(track->trackAnchorPoint().x, 100.0f);
    ASSERT_NE(effect->getCurrentBubbleData(), nullptr);
    // The track's own text has taken the place of "slot", the default written in the template.
    EXPECT_EQ(effect->getCurrentTextBuilder()->content(), "Bubble");
    EXPECT_TRUE(effect->getCurrentTextBuilder()->adaptive());

    // The current frame is not moved, so the same picture is drawn again. The old source's release
    // depends on a further step, not on time passing.
    session->draw();
    EXPECT_FALSE(hasSource(plain));
    EXPECT_TRUE(effect->plainSourceId().empty());

    // The bubble's picture: its blue solid fills the 200 x 100 box around the track position.
    const auto picture = kytest::readTextureRGBA(session->outputTexture(), kW, kH);
    // The solid is #3366CC, matched within 12 per channel. left and right start outside the range
    // so that the first match sets both.
    int blue = 0, left = kW, right = -1;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * kW + x) * 4];
            if (std::abs(p[0] - 0x33) < 12 && std::abs(p[1] - 0x66) < 12 && std::abs(p[2] - 0xCC) < 12) {
                ++blue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // The text hides part of the solid, so a third of its 20000 pixels is enough. The limits 219
    // and 421 leave one pixel of slack around the box.
    EXPECT_GT(blue, 200 * 100 / 3);
    EXPECT_GE(left, kW / 2 - 101);
    EXPECT_LE(right, kW / 2 + 101);

    // Removing it brings a new plain source back at the next step.
    track->removeBubble();
    EXPECT_FALSE(effect->hasBubble());
    EXPECT_EQ(track->bubbleResource(), nullptr);
    session->draw();
    const std::string again = effect->plainSourceId();
    EXPECT_EQ(again.rfind("p_text_", 0), 0u);
    // A plain source gets a new key each time it is made, so a key kept from before the bubble
    // must not be used again.
    EXPECT_NE(again, plain);
    EXPECT_TRUE(hasSource(again));
    // Here the old source goes in the same draw as the swap, while the plain source above lasted
    // one step longer.
    EXPECT_FALSE(hasSource(bubble));
    EXPECT_EQ(track->sourceID(), again);
    EXPECT_EQ(track->layerType() & 0x21001, 0x1) << "a plain audio-visual layer again";
    EXPECT_GT(track->trackWidth(), 0);
    EXPECT_NE(track->trackWidth(), 200);
}

TEST_F(KyTextEffectInternalTest, SecondBubbleBeforeAStepReplacesThePendingOne) {
    step();
    ASSERT_TRUE(track->setBubble(KyWYResource(KyWYResourceTypeTextBubble, bubbleTemplate("txt", "b-1")), nullptr));
    // The current source id already names the waiting bubble, although no step has swapped it in
    // yet.
    const std::string first = effect->getCurrentSourceId();
    ASSERT_TRUE(hasSource(first));
    ASSERT_TRUE(track->setBubble(KyWYResource(KyWYResourceTypeTextBubble, bubbleTemplate("txt", "b-2")), nullptr));
    EXPECT_FALSE(hasSource(first)) << "the first pending record is released unseen";
    EXPECT_EQ(step() & KyTextEffectInternal::kSourceChanged, KyTextEffectInternal::kSourceChanged);
    EXPECT_NE(effect->getCurrentSourceId(), first);
    EXPECT_EQ(track->bubbleResource()->packageUUid(), "b-2");
}

// A template without a text slot used to be accepted while nothing could show the text.
TEST_F(KyTextEffectInternalTest, BubbleWithoutATextSlotIsAFailure) {
    // This step makes the plain source and uses up its change bit, so the step at the end can show
    // that the failures left nothing pending.
    step();
    const std::string plain = effect->plainSourceId();
    // The cases are a template without a slot entry, a slot that names no asset, a resource of the
    // wrong type and a folder that does not exist. The first two share a code and must also be
    // logged.
    struct Case {
        std::string folder;
        KyWYResourceType type;
        KyWY_ERROR_CODE code;
    } table[] = {
        {bubbleTemplate("", "no-slot"), KyWYResourceTypeTextBubble, KyWY_ERROR_FAILED},
        {bubbleTemplate("nothing", "bad-slot"), KyWYResourceTypeTextBubble, KyWY_ERROR_FAILED},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", KyWYResourceTypeFontFile, KyWY_ERROR_RESOURCE_TYPE},
        {dir.file("absent"), KyWYResourceTypeTextBubble, KyWY_ERROR_INVALID_RESOURCE}};
    for (const Case& c : table) {
        KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
        std::string log = kytest::captureLog(
            [&] { EXPECT_FALSE(track->setBubble(KyWYResource(c.type, c.folder), &error)) << c.folder; });
        EXPECT_EQ(error, c.code) << c.folder;
        EXPECT_FALSE(effect->hasBubble()) << c.folder;
        if (c.code == KyWY_ERROR_FAILED) {
            EXPECT_NE(log.find("has no text slot"), std::string::npos) << log;
        }
    }
    EXPECT_EQ(step() & KyTextEffectInternal::kSourceChanged, 0u);
    EXPECT_EQ(effect->plainSourceId(), plain);
}

TEST_F(KyTextEffectInternalTest, BubbleSurvivesAProjectRoundTripAndACopy) {
    // No step or draw follows, so both the document and the clone must pick up a bubble that is
    // still waiting.
    ASSERT_TRUE(track->setBubble(KyWYResource(KyWYResourceTypeTextBubble, bubbleTemplate("txt")), nullptr));
    const std::string json = session->toJson();
    EXPECT_NE(json.find(R"("bubble":{"pack":"bubble-1"})"), std::string::npos) << json;
    // An empty list is written as a bare array. Once there are animations, the value is an object
    // with an inner "t_anims" array instead.
    EXPECT_NE(json.find(R"("t_anims":[])"), std::string::npos) << json;
    KyWYEditManager reloaded(edittest::silentOptions(kW, kH, 30), json, false, 0u, -1);
    auto* copy = dynamic_cast<KyTextTrackImpl*>(reloaded.track(track->trackId()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->bubbleResource(), nullptr);
    EXPECT_EQ(copy->bubbleResource()->packageUUid(), "bubble-1");

    auto* clone = dynamic_cast<KyTextTrackImpl*>(session->cloneTrack(static_cast<KyWYTrack*>(track)));
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->textEffect()->hasBubble());
}

// An index of -1 or one past the end appends; others insert at that place. From C, A, B, adding D
// at -1 and E at 9 gives C, A, B, D, E, and F at 1 then lands between C and A.
TEST_F(KyTextEffectInternalTest, AnimationsFollowTheIndexRule) {
    auto add = [&](const std::string& id, int index) {
        return effect->insertAnimation(std::make_unique<FakeAnimation>(id, 0.0, 3.0), index);
    };
    ASSERT_NE(add("A", -1), nullptr);
    ASSERT_NE(add("B", -1), nullptr);
    add("C", 0);
    EXPECT_EQ(order(), (std::vector<std::string>{"C", "A", "B"}));
    add("D", -1);
    add("E", 9);
    add("F", 1);
    EXPECT_EQ(order(), (std::vector<std::string>{"C", "F", "A", "B", "D", "E"}));
    EXPECT_EQ(track->numTextAnimations(), 6);
    // An invalid entry is refused even though its index is good.
    EXPECT_EQ(effect->insertAnimation(std::make_unique<FakeAnimation>("bad", 0.0, 1.0, false), 0), nullptr);
    EXPECT_EQ(effect->getAnimation("D")->uuid(), "D");
    EXPECT_EQ(effect->getAnimation("Z"), nullptr);
    KyTextAnimationEntry* copy = effect->addAnimationByCopy(*effect->getAnimation("A"), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(order().front(), "A-copy");

    // The list follows the track's time line.
    auto* a = static_cast<FakeAnimation*>(effect->getAnimation("A"));
    // Inserting may already have updated the time line, so the test compares with a count taken
    // just before the change.
    const int before = a->timeLineCalls;
    track->setDuration(2.0);
    EXPECT_GT(a->timeLineCalls, before);

    // A removed animation leaves the list at once and is deleted before the next draw.
    EXPECT_TRUE(track->removeTextAnimation("C"));
    EXPECT_FALSE(track->removeTextAnimation("C"));
    EXPECT_EQ(effect->getAnimation("C"), nullptr);
    // Six entries plus A-copy make seven, and removing C leaves six. The refused entry and the
    // failed second removal do not count.
    EXPECT_EQ(track->numTextAnimations(), 6);
}

TEST_F(KyTextEffectInternalTest, VisibleAnimationsReachTheTextSourceOncePerChange) {
    // The two are visible over [0, 1) and [0, 3) seconds, so the visible set is both at 0.5 s and
    // only "late" at 1.5 s.
    effect->insertAnimation(std::make_unique<FakeAnimation>("early", 0.0, 1.0), -1);
    effect->insertAnimation(std::make_unique<FakeAnimation>("late", 0.0, 3.0), -1);
    const uint32_t first = step(0.5);
    // The first step also makes the plain source, which is why both bits are set.
    EXPECT_EQ(first, KyTextEffectInternal::kSourceChanged | KyTextEffectInternal::kAnimatorsChanged);
    EXPECT_EQ(step(0.6), 0u) << "the same visible set";
    EXPECT_EQ(step(1.5), KyTextEffectInternal::kAnimatorsChanged) << "one animation ended";
    EXPECT_EQ(step(1.6), 0u);
    // The visible set stays the same here; the change is reported only because prepare() returns
    // true for this one step.
    static_cast<FakeAnimation*>(effect->getAnimation("late"))->freshGroup = true;
    EXPECT_EQ(step(1.7), KyTextEffectInternal::kAnimatorsChanged) << "a new group was adopted";
    EXPECT_TRUE(track->removeTextAnimation("late"));
    // "early" ended at 1 s, so the visible set becomes empty. That must be reported too, or the
    // text source would keep the removed group.
    EXPECT_EQ(step(1.8), KyTextEffectInternal::kAnimatorsChanged);
    // The whole track draws with its animations in place.
    session->setCurrentFrame(10);
    session->draw();
    const std::string json = session->toJson();
    EXPECT_NE(json.find(R"("t_anims":{"t_anims":[{"id":"early"}]})"), std::string::npos) << json;
}

// Time wraps at 50 frames, or 2 s at 25 fps. 2.4 s is frame 60 and gives 10, 4.0 s is frame 100
// and gives 0. Negative time wraps from the end: -0.4 s is frame -10 and gives 40, where a plain
// C++ remainder would give -10.
TEST_F(KyTextEffectInternalTest, BubbleCompositionLoopsItsOwnTime) {
    WyBubbleComp comp(render(), "loop-test");
    comp.setFrameRate(25.0);
    comp.setCompDuration(50);
    struct Case {
        double seconds;
        int64_t frame;
    } table[] = {{0.4, 10}, {2.4, 10}, {4.0, 0}, {5.0, 25}, {-0.4, 40}};
    for (const Case& c : table) {
        comp.setCurrentCompTime(Orrin::Core::TimeUnit(c.seconds, 25.0));
        EXPECT_EQ(comp.currentLocalTime().frame(), c.frame) << c.seconds;
    }
    // comp is a local object, so its name is taken out of the renderer before it goes out of
    // scope.
    render()->removeComp("loop-test", false);
}
