/*
 * Builds text animations from small JSON tracks, moves them to a frame and compares the value they
 * give with one worked out by hand. A track is an "index", the frame of its first value, and a
 * "value" array with one entry per frame; prepareForFrame picks an entry, and prepareForFloatFrame
 * can also land between two. The tests share one protocol: prepare, ask changed(), then
 * readValue(), which also clears the changed flag, so the order of these calls matters in the
 * assertions. Later tests combine several tracks in one animation, and the last one drives whole
 * animations and a selector through TextAnimator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "text/AnimateAnchor.h"
#include "text/AnimateDocument.h"
#include "text/AnimateFillColor.h"
#include "text/AnimateLineSpace.h"
#include "text/AnimateOpacity.h"
#include "text/AnimatePosition.h"
#include "text/AnimateRotation.h"
#include "text/AnimateScale.h"
#include "text/AnimateSkew.h"
#include "text/AnimateStrokeColor.h"
#include "text/AnimateTracking.h"
#include "text/TextAnimTestUtil.h"
#include "text/TextAnimator.h"

using namespace Orrin::Core;

namespace {

// The tolerance is absolute, which suits the small values used here; interpolated and scaled
// floats need not be bit-exact.
void expectVec2(const Vec2& v, float x, float y) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
}

// Channels run from 0 to 1, so 1e-5 is far below one step of an 8-bit channel (about 0.004) and
// still absorbs rounding from the colour conversions.
void expectColor(const Color& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 1e-5f);
    EXPECT_NEAR(c.g, g, 1e-5f);
    EXPECT_NEAR(c.b, b, 1e-5f);
    EXPECT_NEAR(c.a, a, 1e-5f);
}

TEST(TextPropertyAnimationTest, BakedTrackSampling) {
    // "index" 10 with [0, 90]; frames before the track take the first value, frames after the last.
    rapidjson::Document doc = kytest::json(R"({"index": 10, "value": [0, 90]})");
    AnimateRotation rotation(doc);
    ASSERT_TRUE(rotation.isAnimated());
    // Frame 10 is the first entry and 11 the second, so every later frame holds 90. The int64_t
    // extremes guard the arithmetic: INT64_MIN minus the index 10 does not fit in the type, so the
    // lookup must clamp without relying on that difference.
    struct WholeCase {
        int64_t frame;
        float value;
    } whole[] = {{-5, 0}, {0, 0}, {10, 0}, {11, 90}, {12, 90}, {1000000, 90}, {INT64_MAX, 90}, {INT64_MIN, 0}};
    for (const auto& c : whole) {
        rotation.prepareForFrame(c.frame);
        EXPECT_FLOAT_EQ(rotation.readValue(), c.value) << "frame " << c.frame;
    }
    // Between entries the value is linear: 10.25 gives 0 + 0.25 * 90 = 22.5. At 9.9 the track has
    // not begun and at 11.5 there is no next entry, so both hold an end value. 1e300 is beyond any
    // integer frame and must be clamped before a conversion. NaN, which fails every ordered
    // comparison, is expected to give the last value.
    struct FloatCase {
        double frame;
        float value;
    } fractional[] = {{10.5, 45}, {10.25, 22.5}, {9.9, 0}, {11.5, 90}, {-0.5, 0}, {1e300, 90}, {-1e300, 0}, {NAN, 90}};
    for (const auto& c : fractional) {
        rotation.prepareForFloatFrame(c.frame);
        EXPECT_FLOAT_EQ(rotation.readValue(), c.value) << "frame " << c.frame;
    }

    // A negative fractional frame interpolates between its neighbours and never extrapolates.
    rapidjson::Document early = kytest::json(R"({"index": -1, "value": [0, 10, 40]})");
    // The entries stand at frames -1, 0 and 1, so -0.5 lies halfway between 0 and 10. Rounding
    // toward zero instead of down would start from frame 0 with a fraction of -0.5 and give 10 -
    // 0.5 * 30 = -5.
    AnimateRotation before(early);
    before.prepareForFloatFrame(-0.5);
    EXPECT_FLOAT_EQ(before.readValue(), 5.0f);
}

// A new animation counts as changed until its first read, so a caller picks up the initial value
// without preparing a frame. Preparing the frame it already stands on leaves the flag alone.
TEST(TextPropertyAnimationTest, ChangeFlag) {
    rapidjson::Document doc = kytest::json(R"({"value": [0, 90]})");
    AnimateRotation rotation(doc);
    EXPECT_TRUE(rotation.changed());
    EXPECT_FLOAT_EQ(rotation.readValue(), 0.0f);
    EXPECT_FALSE(rotation.changed());
    rotation.prepareForFrame(0);
    EXPECT_FALSE(rotation.changed());
    rotation.prepareForFloatFrame(0.5);
    EXPECT_TRUE(rotation.changed());
    EXPECT_FLOAT_EQ(rotation.readValue(), 45.0f);

    // One value: not animated, frames are ignored.
    rapidjson::Document still = kytest::json(R"({"value": [30]})");
    AnimateRotation constant(still);
    EXPECT_FALSE(constant.isAnimated());
    // This read clears the initial flag; without it the check after prepareForFrame could not tell
    // a new change from the first one.
    constant.readValue();
    constant.prepareForFrame(7);
    EXPECT_FALSE(constant.changed());
    EXPECT_FLOAT_EQ(constant.readValue(), 30.0f);
}

TEST(TextPropertyAnimationTest, NumberAndPairTracks) {
    // Opacity and scale are written in percent and read as factors, so 100 becomes 1 and [50, 200]
    // becomes (0.5, 2).
    rapidjson::Document opacityDoc = kytest::json(R"({"value": [100, 0]})");
    AnimateOpacity opacity(opacityDoc);
    EXPECT_FLOAT_EQ(opacity.readValue(), 1.0f);
    opacity.prepareForFrame(1);
    EXPECT_FLOAT_EQ(opacity.readValue(), 0.0f);

    rapidjson::Document scaleDoc = kytest::json(R"({"value": [[50, 200]]})");
    AnimateScale scale(scaleDoc);
    expectVec2(scale.readValue(), 0.5f, 2.0f);

    // The second pair has no y and takes 20 from the pair before it. Halfway, x is (10 + 30) / 2 =
    // 20 and y stays 20.
    rapidjson::Document anchorDoc = kytest::json(R"({"value": [[10, 20], [30]]})");
    AnimateAnchor anchor(anchorDoc);
    expectVec2(anchor.readValue(), 10, 20);
    anchor.prepareForFrame(1);
    expectVec2(anchor.readValue(), 30, 20);
    anchor.prepareForFloatFrame(0.5);
    expectVec2(anchor.readValue(), 20, 20);

    // Elements that are not arrays are skipped; a non-number component keeps the one before.
    rapidjson::Document positionDoc = kytest::json(R"({"value": [5, ["a", 5], "x", [7, null], []]})");
    // Skipped elements take up no frame: of the five, ["a", 5], [7, null] and [] remain, at frames
    // 0, 1 and 2. The first has no earlier x to keep and starts from 0; the empty array repeats
    // (7, 5) whole.
    AnimatePosition position(positionDoc);
    expectVec2(position.readValue(), 0, 5);
    position.prepareForFrame(1);
    expectVec2(position.readValue(), 7, 5);
    position.prepareForFrame(2);
    expectVec2(position.readValue(), 7, 5);

    rapidjson::Document lineDoc = kytest::json(R"({"index": 3, "value": [[0, 0], [0, 12]]})");
    AnimateLineSpace line(lineDoc);
    // A quarter of the way from frame 3 to frame 4: 0.25 * 12 = 3.
    line.prepareForFloatFrame(3.25);
    expectVec2(line.readValue(), 0, 3);
}

TEST(TextPropertyAnimationTest, EmptyTracksKeepNeutralValues) {
    // None of these elements is a number or an array, so every track ends up without values even
    // though "value" is not empty. Each animation must then leave characters as they are, which
    // means 1 for the factors and 0 for the offsets and angles.
    rapidjson::Document empty = kytest::json(R"({"index": 4, "value": ["x", null, {}]})");
    AnimateRotation rotation(empty);
    AnimateOpacity opacity(empty);
    AnimateScale scale(empty);
    AnimateAnchor anchor(empty);
    AnimateSkew skew(empty, nullptr);
    AnimateTracking tracking(empty);
    EXPECT_FALSE(rotation.isAnimated());
    EXPECT_FLOAT_EQ(rotation.readValue(), 0.0f);
    EXPECT_FLOAT_EQ(opacity.readValue(), 1.0f);
    expectVec2(scale.readValue(), 1, 1);  // a scale without values leaves characters their size
    expectVec2(anchor.readValue(), 0, 0);
    expectVec2(skew.readValue(), 0, 0);
    expectVec2(tracking.readValue(), 0, 0);
}

TEST(TextPropertyAnimationTest, TrackingTable) {
    // Type 2 puts the amount on x, type 3 on y, and type 1 or no type splits it in halves: 8 gives
    // (4, 4). Another type gives nothing. Entries must be whole numbers, though 2.0 counts as one:
    // 2.5 is skipped, so [2.5, 3] is a single type 3 and not animated. Two types without an amount
    // do not animate either.
    struct Case {
        const char* json;
        float x, y;
        bool animated;
    } cases[] = {
        {R"({"track_type": {"value": [2]}, "amount": {"value": [8]}})", 8, 0, false},
        {R"({"track_type": {"value": [1]}, "amount": {"value": [8]}})", 4, 4, false},
        {R"({"track_type": {"value": [3]}, "amount": {"value": [8]}})", 0, 8, false},
        {R"({"track_type": {"value": [7]}, "amount": {"value": [8]}})", 0, 0, false},
        {R"({"amount": {"value": [8]}})", 4, 4, false},
        {R"({"track_type": {"value": [2]}, "amount": {"value": [2.5]}})", 0, 0, false},
        {R"({"track_type": {"value": [2, 3]}})", 0, 0, false},
        {R"({"track_type": {"value": [2.5, 3]}, "amount": {"value": [8, "9"]}})", 0, 8, false},
        {R"({"track_type": {"value": [2.0]}, "amount": {"value": [8.0]}})", 8, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        rapidjson::Document doc = kytest::json(c.json);
        AnimateTracking tracking(doc);
        EXPECT_EQ(tracking.isAnimated(), c.animated);
        expectVec2(tracking.readValue(), c.x, c.y);
    }

    // At 0.5 the amount is 5 while the type is still 2, so all of it goes to x; at frame 1 type 3
    // moves the full 10 to y.
    rapidjson::Document doc = kytest::json(R"({"track_type": {"value": [2, 3]}, "amount": {"value": [0, 10]}})");
    AnimateTracking moving(doc);
    ASSERT_TRUE(moving.isAnimated());
    moving.prepareForFloatFrame(0.5);  // the amount interpolates, the type steps
    expectVec2(moving.readValue(), 5, 0);
    moving.prepareForFrame(1);
    expectVec2(moving.readValue(), 0, 10);
}

TEST(TextPropertyAnimationTest, SkewAndAxis) {
    // The result carries the skew in x and its axis in y. A null axis, like an axis track without
    // values, reads as 0.
    rapidjson::Document skewDoc = kytest::json(R"({"value": [20]})");
    AnimateSkew alone(skewDoc, nullptr);
    expectVec2(alone.readValue(), 20, 0);

    rapidjson::Document both = kytest::json(R"({"skew": {"value": [0, 10]}, "axis": {"value": [0, 90]},
        "no_axis_values": {"value": []}})");
    AnimateSkew moving(both["skew"], &both["axis"]);
    moving.prepareForFloatFrame(0.5);
    expectVec2(moving.readValue(), 5, 45);
    // Both tracks end at frame 1, so frame 3 holds their last values.
    moving.prepareForFrame(3);
    expectVec2(moving.readValue(), 10, 90);

    AnimateSkew noAxisValues(both["skew"], &both["no_axis_values"]);
    noAxisValues.prepareForFrame(1);
    expectVec2(noAxisValues.readValue(), 10, 0);

    // The axis alone makes the animation move, but only with skew values.
    rapidjson::Document axisOnly = kytest::json(R"({"skew": {"value": [15]}, "axis": {"value": [0, 30]}})");
    AnimateSkew steady(axisOnly["skew"], &axisOnly["axis"]);
    ASSERT_TRUE(steady.isAnimated());
    steady.prepareForFrame(1);
    expectVec2(steady.readValue(), 15, 30);
}

TEST(TextPropertyAnimationTest, ColourTable) {
    // Weight scales the whole effect, hue shift included: 120 at weight 0.5 turns red by 60
    // degrees to yellow. Eight-digit colours carry alpha first, so "#FFFF0000" is opaque red.
    // Saturation and brightness work as in HSV, where red without saturation is white, not grey.
    // Grey counts as hue 0, so full saturation and a shift of 240 make it blue at its old
    // brightness of one half.
    const Color red(1, 0, 0, 1), white(1, 1, 1, 1), black(0, 0, 0, 1), grey(0.5f, 0.5f, 0.5f, 1);
    struct Case {
        const char* name;
        const char* json;
        Color in;
        float weight;
        Color out;
    } cases[] = {
        {"half way to red", R"({"color": {"value": ["#FFFF0000"]}})", white, 0.5f, Color(1, 0.5f, 0.5f, 1)},
        {"hue +120: red to green", R"({"hue": {"value": [120]}})", red, 1, Color(0, 1, 0, 1)},
        {"hue -120: red to blue", R"({"hue": {"value": [-120]}})", red, 1, Color(0, 0, 1, 1)},
        {"hue 480 read as 120", R"({"hue": {"value": [480]}})", red, 1, Color(0, 1, 0, 1)},
        {"hue +60 at half weight", R"({"hue": {"value": [120]}})", red, 0.5f, Color(1, 1, 0, 1)},
        {"saturation -100: red to white", R"({"saturation": {"value": [-100]}})", red, 1, white},
        {"black stays black", R"({"saturation": {"value": [100]}, "hue": {"value": [90]}})", black, 1, black},
        {"grey + saturation 100 + hue 240: blue", R"({"saturation": {"value": [100]}, "hue": {"value": [240]}})", grey,
         1, Color(0, 0, 127.5f / 255.0f, 1)},
        {"brightness -50", R"({"brightness": {"value": [-50]}})", white, 1, grey},
        {"opacity 50 at full weight", R"({"opacity": {"value": [50]}})", red, 1, Color(1, 0, 0, 0.5f)},
        {"weight 0 keeps the character", R"({"color": {"value": ["#00FF00"]}, "opacity": {"value": [0]}})", red, 0,
         red},
        {"empty object: the character's own colour", "{}", Color(0.2f, 0.4f, 0.6f, 1), 1, Color(0.2f, 0.4f, 0.6f, 1)},
        {"wrong kinds are skipped", R"({"color": {"value": [16711680, "#0000FF"]}, "hue": {"value": ["120"]}})", red, 1,
         Color(0, 0, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document doc = kytest::json(c.json);
        // Fill and stroke must compute the same colour from the same JSON; what tells them apart
        // here is type().
        AnimateFillColor fill(doc);
        AnimateStrokeColor stroke(doc);
        EXPECT_EQ(fill.type(), BaseAnimation::AnimationFillColor);
        EXPECT_EQ(stroke.type(), BaseAnimation::AnimationStrokeColor);
        const Color o = c.out;
        expectColor(fill.readValue(c.in, c.weight), o.r, o.g, o.b, o.a);
        expectColor(stroke.readValue(c.in, c.weight), o.r, o.g, o.b, o.a);
        EXPECT_FALSE(fill.changed());
    }
}

TEST(TextPropertyAnimationTest, ColourTracksStep) {
    rapidjson::Document doc = kytest::json(R"({"color": {"value": ["#000000", "#FFFFFF"]},
        "opacity": {"value": [100, 0]}, "hue": {"index": 1, "value": [0, 120]}})");
    AnimateFillColor fill(doc);
    ASSERT_TRUE(fill.isAnimated());
    expectColor(fill.readValue(Color(1, 1, 1, 1), 1), 0, 0, 0, 1);
    // Colour and opacity are halfway, giving grey with alpha 0.5, while hue starts at frame 1 and
    // still adds nothing. Weight 1 replaces the white passed in entirely.
    fill.prepareForFloatFrame(0.5);
    EXPECT_TRUE(fill.changed());
    expectColor(fill.readValue(Color(1, 1, 1, 1), 1), 0.5f, 0.5f, 0.5f, 0.5f);
    fill.prepareForFloatFrame(0.5);
    EXPECT_FALSE(fill.changed());
    fill.prepareForFrame(2);  // white, transparent, hue shift 120 (white has no hue to shift)
    EXPECT_TRUE(fill.changed());
    expectColor(fill.readValue(Color(1, 0, 0, 1), 1), 1, 1, 1, 0);
}

TEST(TextPropertyAnimationTest, DocumentTexts) {
    // Entries need not be complete: "D" has no index and takes effect at 50, the index of the
    // following entry, which has no text. A second text for frame 30 is dropped, and neither the
    // bare 7 nor the non-string value at 60 adds a text.
    rapidjson::Document doc = kytest::json(R"({"value": [{"index": 0, "value": "A"}, {"index": 30, "value": "B"},
        {"index": 30, "value": "dropped"}, {"value": "D"}, {"index": 50}, 7, {"index": 60, "value": 5}]})");
    AnimateDocument document(doc);
    ASSERT_TRUE(document.isAnimated());
    EXPECT_EQ(document.type(), BaseAnimation::AnimationDocument);
    EXPECT_EQ(document.readValue(), "A");
    // Texts never blend: 29.9 still shows "A", and "B" starts exactly at 30. Frames before the
    // first index show the first text.
    struct Case {
        double frame;
        const char* text;
    } cases[] = {{0, "A"}, {29, "A"}, {29.9, "A"}, {30, "B"}, {49, "B"}, {50, "D"}, {60, "D"}, {-5, "A"}, {1e12, "D"}};
    for (const auto& c : cases) {
        document.prepareForFloatFrame(c.frame);
        EXPECT_EQ(document.readValue(), c.text) << "frame " << c.frame;
    }
    // The loop ended on "D", so frame 40 is a change to "B". Frame 45 shows the same text, and a
    // new frame alone does not raise the flag.
    document.prepareForFrame(40);
    EXPECT_TRUE(document.changed());
    EXPECT_EQ(document.readValue(), "B");
    document.prepareForFrame(45);
    EXPECT_FALSE(document.changed());

    // Setting the content replaces the whole track, so later frames can no longer bring back "A",
    // "B" or "D".
    document.setContent("C");
    EXPECT_TRUE(document.changed());
    EXPECT_FALSE(document.isAnimated());
    for (int64_t frame : {0, 30, 100}) {
        document.prepareForFrame(frame);
        EXPECT_EQ(document.readValue(), "C");
    }

    // A single text applies from the start, even before its index of 5. A "value" that is not an
    // array leaves the text empty.
    rapidjson::Document single = kytest::json(R"({"value": [{"index": 5, "value": "only"}]})");
    AnimateDocument one(single);
    EXPECT_FALSE(one.isAnimated());
    EXPECT_EQ(one.readValue(), "only");
    rapidjson::Document none = kytest::json(R"({"value": "A"})");
    EXPECT_EQ(AnimateDocument(none).readValue(), "");
}

TEST(TextPropertyAnimationTest, AnimatorMembers) {
    // Only the first "rotate" and "scale" become animations. The "opacity" and "line_spacing"
    // members are not objects, "skew_axis" means nothing without "skew", and the unknown name is
    // ignored.
    rapidjson::Document doc = kytest::json(R"({
        "rotate": {"value": [0, 90]}, "rotate": {"value": [5]},
        "opacity": [100], "skew_axis": {"value": [45]}, "line_spacing": "x",
        "scale": {"value": [[100, 100]]}, "selector": [{"type": 1, "end": {"value": [100, 50]}}],
        "unknown": {"value": [1]}})");
    TextAnimator animator(doc);
    ASSERT_TRUE(animator.isValid());
    ASSERT_EQ(animator.animations().size(), 2u);
    EXPECT_NE(animator.animation(BaseAnimation::AnimationRotate), nullptr);
    EXPECT_NE(animator.animation(BaseAnimation::AnimationScale), nullptr);
    EXPECT_EQ(animator.animation(BaseAnimation::AnimationOpacity), nullptr);
    EXPECT_EQ(animator.animation(BaseAnimation::AnimationSkew), nullptr);
    EXPECT_EQ(animator.selectorMixer().selectors().size(), 1u);
    // Iterated in ascending type order.
    EXPECT_EQ(animator.animations().begin()->first, BaseAnimation::AnimationScale);

    auto* rotation = static_cast<AnimateRotation*>(animator.animation(BaseAnimation::AnimationRotate));
    // The animator reports a change while any of its parts has one, so rotation, scale and the
    // selector mixer must each be read before it turns false.
    EXPECT_TRUE(animator.changed());
    rotation->readValue();
    static_cast<AnimateScale*>(animator.animation(BaseAnimation::AnimationScale))->readValue();
    animator.selectorMixer().readValue(2);
    EXPECT_FALSE(animator.changed());

    // At frame 1 the selector's end drops from 100 to 50, which covers the first of two characters
    // and gives the weights 1 and 0. Had the second "rotate" won, the angle would be 5.
    animator.prepareForFrame(1);  // the first "rotate" stays
    EXPECT_TRUE(animator.changed());
    EXPECT_FLOAT_EQ(rotation->readValue(), 90.0f);
    kytest::expectWeights(animator.selectorMixer().readValue(2), {1, 0});

    animator.prepareForFloatFrame(0.5);
    EXPECT_FLOAT_EQ(rotation->readValue(), 45.0f);

    // "skew" picks up the animator's "skew_axis", wherever it stands.
    rapidjson::Document skewDoc = kytest::json(R"({"skew": {"value": [10]}, "skew_axis": {"value": [30]}})");
    TextAnimator skewed(skewDoc);
    auto* skew = static_cast<AnimateSkew*>(skewed.animation(BaseAnimation::AnimationSkew));
    ASSERT_NE(skew, nullptr);
    expectVec2(skew->readValue(), 10, 30);

    rapidjson::Document notObject = kytest::json("[1, 2]");
    EXPECT_FALSE(TextAnimator(notObject).isValid());
}

}  // namespace
