/*
 * Turns JSON presets and clock times into animation values and checks the result frame by frame.
 * The main fixture is a preset whose rotate value equals its frame number, so reading the rotation
 * shows directly which frame the group chose. A test parses the document, builds the group from
 * it, sets start, duration, speed and loop, calls a prepare method and only then reads the value.
 * Reading also clears the change mark, so the order of prepare, changed() and readValue() matters.
 * A time takes effect only inside the window, which is empty until a duration is set.
 */
#include "text/TextAnimatorGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "support/TestUtil.h"
#include "text/AnimateRotation.h"
#include "text/TextAnimTestUtil.h"

using namespace Orrin::Core;

namespace {

// A preset of 60 frames at 30 fps whose "rotate" value is the preset frame number (0..60).
std::string framePreset(const std::string& head = R"("fps": 30, "duration": 60, "text_property": {"size": 40},)") {
    // Joins 61 values, 0 to 60, although the preset lasts 60 frames. The extra value is what a
    // held last frame shows (60), which keeps it distinct from a wrapped loop (0).
    std::string values;
    for (int i = 0; i <= 60; ++i) values += (i ? "," : "") + std::to_string(i);
    return "{" + head + R"( "description": "count", "animator": [{"rotate": {"value": [)" + values + "]}}]}";
}

// Borrows the rotate animation of the first animator. The cast is unchecked and relies on the
// lookup by AnimationRotate, so the preset must hold a rotate object in its first animator; at(0)
// throws when there is no animator.
AnimateRotation* rotation(const TextAnimatorGroup& group) {
    return static_cast<AnimateRotation*>(group.animations().at(0)->animation(BaseAnimation::AnimationRotate));
}

TEST(TextAnimatorGroupTest, ReadsThePreset) {
    rapidjson::Document doc = kytest::json(framePreset());
    TextAnimatorGroup group(doc);
    EXPECT_TRUE(group.isValid());
    EXPECT_FALSE(group.isVisible());
    EXPECT_EQ(group.name(), "count");
    EXPECT_FLOAT_EQ(group.frameRate(), 30.0f);
    EXPECT_EQ(group.frame(), 60);
    // 60 frames at 30 fps last 2 s. The ratio below divides the asked size by the preset's text
    // size: 60 / 40 = 1.5.
    EXPECT_DOUBLE_EQ(group.presetDuration(), 2.0);
    EXPECT_EQ(group.textSize(), 40);
    EXPECT_FLOAT_EQ(group.sizeRatio(60), 1.5f);
    ASSERT_EQ(group.animations().size(), 1u);
    EXPECT_TRUE(group.loop());
    EXPECT_FLOAT_EQ(group.speed(), 1.0f);
    // The window starts empty: nothing shows until the owner places the group.
    EXPECT_FALSE(group.isVisibleAtTime(0));
}

TEST(TextAnimatorGroupTest, MembersAreKindChecked) {
    struct Case {
        const char* json;
        // Validity follows the animator array alone: it must be an array with at least one
        // element. An element of the wrong kind still counts, so [5] gives a valid group with one
        // animator, while {} and [] give none.
        bool valid;
        const char* description;
        float fps;
        // A whole number written as 90.0 is taken as 90, but 90.5, the string "90" and 1e20, which
        // exceeds 64 bits, leave 0. The preset duration is then 0 as well, as it is when the frame
        // rate is missing or 0.
        int64_t frames;
        double presetDuration;
        int32_t size;
        size_t animators;
    } cases[] = {
        {R"({"description": "d", "fps": 25, "duration": 50, "text_property": {"size": 20}})", false, "d", 25, 50, 2, 20,
         0},
        {R"({"fps": 25, "duration": 50, "animator": {}})", false, "", 25, 50, 2, 0, 0},
        {R"({"fps": 25, "duration": 50, "animator": []})", false, "", 25, 50, 2, 0, 0},
        {R"({"fps": 25, "duration": 90.0, "animator": [{}]})", true, "", 25, 90, 3.6, 0, 1},
        {R"({"fps": 25, "duration": 90.5, "animator": [{}]})", true, "", 25, 0, 0, 0, 1},
        {R"({"duration": 90, "animator": [{}]})", true, "", 0, 90, 0, 0, 1},
        {R"({"fps": 0, "duration": 90, "animator": [{}]})", true, "", 0, 90, 0, 0, 1},
        {R"({"fps": "30", "duration": "90", "description": 5, "text_property": {"size": 12.5}, "animator": [5]})", true,
         "", 0, 0, 0, 0, 1},
        {R"({"fps": 1e300, "duration": 1e20, "text_property": 40, "animator": [{}, "x"]})", true, "", 0, 0, 0, 0, 2},
        {R"({"fps": 29.97, "duration": 2997, "animator": [{}]})", true, "", 29.97f, 2997, 100, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        rapidjson::Document doc = kytest::json(c.json);
        TextAnimatorGroup group(doc);
        EXPECT_EQ(group.isValid(), c.valid);
        EXPECT_EQ(group.name(), c.description);
        EXPECT_FLOAT_EQ(group.frameRate(), c.fps);
        EXPECT_EQ(group.frame(), c.frames);
        // The tight tolerance needs the quotient formed in double from the document's own rate.
        // Dividing 2997 by the rounded 29.97f would miss 100 by about 2e-6, and a float division
        // of 90 by 25 would miss 3.6 by about 1e-7.
        EXPECT_NEAR(group.presetDuration(), c.presetDuration, 1e-9);
        EXPECT_EQ(group.textSize(), c.size);
        EXPECT_EQ(group.animations().size(), c.animators);
    }

    // A root that is not an object changes nothing; a second preset appends its animators.
    rapidjson::Document doc = kytest::json(framePreset());
    TextAnimatorGroup group(doc);
    rapidjson::Document array = kytest::json("[1]");
    EXPECT_FALSE(group.loadFromJson(array));
    EXPECT_EQ(group.name(), "count");
    // Loading again does not replace the list: the one animator of the first load and the one of
    // the second make two.
    EXPECT_TRUE(group.loadFromJson(doc));
    EXPECT_EQ(group.animations().size(), 2u);
}

// The frame is (time - start) * speed * 30. With the loop on it wraps at 60: start 1, speed 2 and
// time 2.5 give 3 s, frame 90, shown as 30. With the loop off, frame 75 is held at 60. The window
// includes its start and excludes its end, so 2 + 3 = 5.0 is already outside.
TEST(TextAnimatorGroupTest, TimingTable) {
    struct Case {
        const char* name;
        double start, duration;
        float speed;
        bool loop;
        double time;
        bool visible;
        float frame;
    } cases[] = {
        {"loop: 2.5 s is frame 15", 0, 10, 1, true, 2.5, true, 15},
        {"no loop: the last frame holds", 0, 10, 1, false, 2.5, true, 60},
        {"loop: one whole period is frame 0", 0, 10, 1, true, 2.0, true, 0},
        {"fractional preset frame", 0, 10, 1, true, 0.55, true, 16.5f},
        {"speed 2: 0.5 s after the start is 1 s", 1, 10, 2, true, 1.5, true, 30},
        {"speed 2 wraps", 1, 10, 2, true, 2.5, true, 30},
        {"start of the window", 2, 3, 1, true, 2.0, true, 0},
        {"end of the window is outside", 2, 3, 1, true, 5.0, false, 0},
        {"before the window", 2, 3, 1, true, 1.99, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document doc = kytest::json(framePreset());
        TextAnimatorGroup group(doc);
        group.setStartTime(c.start);
        group.setDuration(c.duration);
        group.setSpeed(c.speed);
        group.setLoop(c.loop);
        // Clears the mark a fresh preset carries, so that a change reported later could only come
        // from the prepare call.
        rotation(group)->readValue();
        group.prepareForTime(c.time);
        EXPECT_EQ(group.isVisibleAtTime(c.time), c.visible);
        EXPECT_EQ(group.isVisible(), c.visible);
        // Outside the window nothing moves and nothing counts as changed.
        if (!c.visible) {
            EXPECT_FALSE(group.changed());
        }
        // Rows outside the window expect 0 because the animation still stands at frame 0, where it
        // was before the prepare. Frame 16.5 lies between the values 16 and 17 and reads as their
        // mean.
        EXPECT_NEAR(rotation(group)->readValue(), c.frame, 1e-3f);
    }
}

TEST(TextAnimatorGroupTest, WholeFramesIgnoreTheTiming) {
    rapidjson::Document doc = kytest::json(framePreset());
    TextAnimatorGroup group(doc);
    group.setStartTime(100);
    group.setSpeed(3);
    group.setLoop(false);
    // No duration is set and the start lies at 100 s, yet the group becomes visible. Frame 10 is
    // taken as it is; with speed 3 applied it would read 30.
    group.prepareForFrame(10);
    EXPECT_TRUE(group.isVisible());
    EXPECT_FLOAT_EQ(rotation(group)->readValue(), 10.0f);
}

TEST(TextAnimatorGroupTest, KeyframedRotateAtFractionalTime) {
    rapidjson::Document doc =
        kytest::json(R"({"fps": 30, "duration": 60, "animator": [{"rotate": {"index": 10, "value": [0, 90]}}]})");
    TextAnimatorGroup group(doc);
    // Also opens the window by setting the duration to 2 s; without it the times below would fall
    // outside. Index 10 places the first value at frame 10 and the second at frame 11, so frame
    // 10.5 gives 45 and frame 11 gives 90.
    group.setFpsAndDuration(30, 2);
    group.prepareForTime(10.5 / 30.0);
    EXPECT_NEAR(rotation(group)->readValue(), 45.0f, 1e-3f);
    group.prepareForTime(11.0 / 30.0);
    EXPECT_NEAR(rotation(group)->readValue(), 90.0f, 1e-3f);
}

TEST(TextAnimatorGroupTest, ChangeFollowsVisibilityAndReads) {
    rapidjson::Document doc = kytest::json(framePreset());
    TextAnimatorGroup group(doc);
    EXPECT_FALSE(group.changed());  // not visible yet
    group.setDuration(10);
    group.prepareForTime(0);
    EXPECT_TRUE(group.changed());  // a fresh preset until its values are read
    rotation(group)->readValue();
    EXPECT_FALSE(group.changed());
    group.prepareForTime(0);
    EXPECT_FALSE(group.changed());
    // 0.5 s is frame 15, a move away from frame 0. The repeated prepare at time 0 above stayed on
    // the same frame and so reported nothing.
    group.prepareForTime(0.5);
    EXPECT_TRUE(group.changed());
}

TEST(TextAnimatorGroupTest, PresetWithoutLengthOrTextSizeStaysFinite) {
    // No "/fps", "/duration" 0, no "/text_property/size": the loop has no period and the size
    // ratio no divisor. The first frame shows and the ratio is 1.
    for (const char* head : {R"("duration": 60,)", R"("fps": 30, "duration": 0,)", R"("fps": 30,)"}) {
        SCOPED_TRACE(head);
        rapidjson::Document doc = kytest::json(framePreset(head));
        TextAnimatorGroup group(doc);
        EXPECT_EQ(group.textSize(), 0);
        EXPECT_FLOAT_EQ(group.sizeRatio(48), 1.0f);
        // The window must be long enough to contain 42 s, so that the value tested comes from the
        // missing period and not from being outside.
        group.setDuration(100);
        for (bool loop : {true, false}) {
            group.setLoop(loop);
            for (double t : {0.0, 0.7, 42.0}) {
                group.prepareForTime(t);
                ASSERT_TRUE(group.isVisible());
                const float value = rotation(group)->readValue();
                EXPECT_TRUE(std::isfinite(value));
                EXPECT_FLOAT_EQ(value, 0.0f) << "t " << t;
            }
        }
    }
}

// The result is a set of bits joined over the animators, not a sum: scale and text_fill give 8 +
// 128 = 136, and naming scale twice still gives 136. A member counts only if it is an object of a
// known animation kind, so "rotate": [0] adds nothing.
TEST(TextAnimatorGroupTest, AnimationTypeBits) {
    struct Case {
        const char* animators;
        uint32_t types;
    } cases[] = {
        {R"([{"scale": {"value": [[100, 100]]}, "text_fill": {}}])", 136},
        {R"([{"scale": {}}, {"text_fill": {}, "scale": {}}])", 136},
        {R"([{"anchor": {}, "position": {}, "scale": {}, "skew": {}, "rotate": {}, "opacity": {}},
             {"text_fill": {}, "text_stroke": {}, "text_track": {}, "line_spacing": {}}])",
         2 + 4 + 8 + 16 + 32 + 64 + 128 + 256 + 1024 + 2048},
        {R"([{"skew_axis": {}, "rotate": [0], "document": {}, "selector": []}])", 0},
        {R"([{"text_track": {"amount": {"value": [4]}}}])", 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.animators);
        rapidjson::Document doc = kytest::json(std::string(R"({"animator": )") + c.animators + "}");
        EXPECT_EQ(TextAnimatorGroup(doc).generateAnimationTypes(), c.types);
    }
}

TEST(TextAnimatorGroupTest, FpsAndDurationFromTheOwner) {
    rapidjson::Document doc = kytest::json(framePreset());
    TextAnimatorGroup group(doc);
    group.setSpeed(4);
    group.setStartTime(1);
    // Sets the frame count to 25 * 2 = 50 and puts the speed back from 4 to 1. Below, 30 * 1.0001
    // = 30.003 needs 31 frames to cover the whole duration.
    group.setFpsAndDuration(25, 2.0);
    EXPECT_FLOAT_EQ(group.frameRate(), 25.0f);
    EXPECT_EQ(group.frame(), 50);
    EXPECT_DOUBLE_EQ(group.presetDuration(), 2.0);
    EXPECT_DOUBLE_EQ(group.duration(), 2.0);
    EXPECT_FLOAT_EQ(group.speed(), 1.0f);
    group.setFpsAndDuration(30, 1.0001);
    EXPECT_EQ(group.frame(), 31);  // rounded up
    group.setLoop(false);
    // Clears the start and duration but leaves the loop setting as the owner chose it.
    group.resetUserData();
    EXPECT_DOUBLE_EQ(group.startTime(), 0.0);
    EXPECT_DOUBLE_EQ(group.duration(), 0.0);
    EXPECT_FALSE(group.loop());
}

TEST(TextAnimatorGroupTest, CopySharesAnimatorsAndMayOutliveTheOriginal) {
    std::unique_ptr<TextAnimatorGroup> copy;
    {
        rapidjson::Document doc = kytest::json(framePreset());
        TextAnimatorGroup original(doc);
        original.setDuration(5);
        original.prepareForTime(0.1);
        ASSERT_TRUE(original.isVisible());
        // The copy takes over the window but not the visibility, so it has to be prepared itself
        // before it shows. Both groups point to the same animator objects, which stay alive after
        // the original and the document are gone at the end of this block.
        copy = std::make_unique<TextAnimatorGroup>(original);
        EXPECT_FALSE(copy->isVisible());
        EXPECT_DOUBLE_EQ(copy->duration(), 5.0);
        EXPECT_EQ(copy->animations().at(0), original.animations().at(0));
    }
    copy->prepareForTime(1.0);
    EXPECT_FLOAT_EQ(rotation(*copy)->readValue(), 30.0f);
}

TEST(TextAnimatorGroupTest, FromFile) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("preset.json"), framePreset()));
    TextAnimatorGroup group(dir.file("preset.json"));
    EXPECT_TRUE(group.isValid());
    EXPECT_EQ(group.frame(), 60);

    ASSERT_TRUE(kytest::writeText(dir.file("broken.json"), R"({"fps": 30, "animator": [{)"));
    // Well-formed but nested 100000 levels deep: a parser that recurses without a depth limit
    // would exhaust the stack here instead of returning an error.
    ASSERT_TRUE(kytest::writeText(dir.file("deep.json"), std::string(100000, '[') + std::string(100000, ']')));
    const std::string bad[] = {dir.file("broken.json"), dir.file("deep.json"), dir.file("missing.json"), dir.path()};
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        TextAnimatorGroup group(path);
        EXPECT_FALSE(group.isValid());
        EXPECT_TRUE(group.animations().empty());
        // The broken file names a rate of 30 before it breaks off. A rate of 0 shows that nothing
        // is taken from a document that fails to parse.
        EXPECT_FLOAT_EQ(group.frameRate(), 0.0f);
    }
}

}  // namespace
