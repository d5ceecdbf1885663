/*
 * Exercises a map from time keys to values: what a read gives on, between and outside the keys,
 * how easing bends a segment, and how edits, JSON text and a second thread act on it. Each test
 * builds its own manager, adds keyframes, and reads back through getValue,
 * keyframeInterpolateRatio or keyframes(). A keyframe's easing governs the segment that begins at
 * it and runs to the next key. The JSON tests send a manager through toJson and parse to check
 * that the loaded one holds the same content.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>
#include <string>
#include <thread>

#include "edit/effect/KyKeyframeManagerImpl.h"

using KyEdit::KyJsonWriter;
using KyEdit::KyKeyframeManagerImpl;
using KyEdit::KyWYSegmentPath;
using KyEdit::KyWYVariant;
using KyEdit::KyWYVec2;

namespace {

constexpr int kHold = 0;
constexpr int kLinear = 1;
constexpr int kQuadIn = 2;
// The type a keyframe reports once it has been given a curve. Passed as a plain number to a
// keyframe without one, it is refused.
constexpr int kPath = 32;

// Both points lie on y = x, so progress equals time. The tests also count on there being exactly
// two points, in curve.size() and in the JSON text.
KyWYSegmentPath diagonal() {
    KyWYSegmentPath path;
    path.moveTo(0, 0);
    path.lineTo(1, 1);
    return path;
}

std::string toJson(const KyKeyframeManagerImpl& manager) {
    rapidjson::StringBuffer buffer;
    KyJsonWriter writer(buffer);
    manager.toJson(writer);
    // The buffer owns these characters, so they are copied into the returned string before it goes
    // out of scope.
    return buffer.GetString();
}

rapidjson::Document parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    return d;
}

TEST(KyKeyframeManagerImplTest, ValuesBetweenAndOutsideKeyframes) {
    KyKeyframeManagerImpl m(nullptr);
    // An empty map reads as a null variant, not as zero.
    EXPECT_TRUE(m.getValue(5).isNull());
    m.addKeyframe(0, KyWYVariant(0.0f), kLinear);
    // A single keyframe holds its value on both sides.
    EXPECT_FLOAT_EQ(m.getValue(-5).getFloat(), 0);
    EXPECT_FLOAT_EQ(m.getValue(500).getFloat(), 0);
    m.addKeyframe(100, KyWYVariant(1.0f), kLinear);
    struct Case {
        int64_t key;
        float value;
    };
    // Keys outside 0 to 100 take the nearest end's value, and a key exactly on a keyframe gives
    // that keyframe's value. Between them the reading is linear: 25 / 100 gives 0.25.
    for (const Case c : {Case{50, 0.5f}, Case{-10, 0}, Case{150, 1}, Case{100, 1}, Case{0, 0}, Case{25, 0.25f}}) {
        const KyWYVariant v = m.getValue(c.key);
        EXPECT_TRUE(v.isFloat()) << c.key;
        EXPECT_FLOAT_EQ(v.getFloat(), c.value) << c.key;
    }
}

TEST(KyKeyframeManagerImplTest, EasingShapesTheSegmentFromItsKeyframe) {
    struct Case {
        int type;
        float at25;
    };
    // Key 25 is a quarter of the way. Hold stays at 0, linear gives 0.25 * 10 = 2.5, and the
    // quadratic gives 0.25 * 0.25 * 10 = 0.625. Type 6 runs ahead of linear at this point.
    for (const Case c : {Case{kHold, 0}, Case{kLinear, 2.5f}, Case{kQuadIn, 0.625f}, Case{6, 5.78125f}}) {
        KyKeyframeManagerImpl m(nullptr);
        m.addKeyframe(0, KyWYVariant(0.0f), c.type);
        m.addKeyframe(100, KyWYVariant(10.0f), kHold);  // the last keyframe's easing is never used
        EXPECT_NEAR(m.getValue(25).getFloat(), c.at25, 1e-5f) << c.type;
    }
}

TEST(KyKeyframeManagerImplTest, VectorValuesAndOtherKinds) {
    KyKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, KyWYVariant(KyWYVec2{0, 100}), kLinear);
    m.addKeyframe(10, KyWYVariant(KyWYVec2{10, 200}), kLinear);
    // Each component is blended on its own at 3 / 10: x is 0 + 0.3 * 10 = 3 and y is 100 + 0.3 *
    // 100 = 130.
    const KyWYVec2 v = m.getValue(3).getVec2();
    EXPECT_FLOAT_EQ(v.x, 3);
    EXPECT_FLOAT_EQ(v.y, 130);
    KyKeyframeManagerImpl s(nullptr);
    s.addKeyframe(0, KyWYVariant("a"), kLinear);
    s.addKeyframe(10, KyWYVariant("b"), kLinear);
    // Strings cannot be blended, so a read between them is null and does not fall back to either
    // neighbour.
    EXPECT_TRUE(s.getValue(5).isNull());
}

TEST(KyKeyframeManagerImplTest, InterpolateRatio) {
    KyKeyframeManagerImpl m(nullptr);
    // Seeded with 7 to show that an empty map gives ratio 0 and leaves the output untouched.
    KyWYVariant from(7), to(7);
    EXPECT_EQ(m.keyframeInterpolateRatio(5, &from, &to), 0.0f);
    EXPECT_EQ(from.getInt(), 7);
    m.addKeyframe(0, KyWYVariant(0.0f), kQuadIn);
    m.addKeyframe(100, KyWYVariant(1.0f), kLinear);
    struct Case {
        int64_t key;
        float ratio, from, to;
    };
    // At or after the last key both ends are the last value, and before the first key both are the
    // first, each with ratio 0. Inside the segment the ratio is already eased: key 50 gives 0.5
    // squared, 0.25.
    for (const Case c :
         {Case{100, 0, 1, 1}, Case{150, 0, 1, 1}, Case{-1, 0, 0, 0}, Case{0, 0, 0, 1}, Case{50, 0.25f, 0, 1}}) {
        EXPECT_FLOAT_EQ(m.keyframeInterpolateRatio(c.key, &from, &to), c.ratio) << c.key;
        EXPECT_FLOAT_EQ(from.getFloat(), c.from) << c.key;
        EXPECT_FLOAT_EQ(to.getFloat(), c.to) << c.key;
    }
}

TEST(KyKeyframeManagerImplTest, EditingKeyframes) {
    KyKeyframeManagerImpl m(nullptr);
    m.addKeyframe(10, KyWYVariant(1.0f), kLinear);
    // Adding at a key that exists replaces its value and easing, so the size stays 1.
    m.addKeyframe(10, KyWYVariant(2.0f), kHold);
    EXPECT_EQ(m.keyframeSize(), 1u);
    EXPECT_TRUE(m.hasKeyframe(10));
    EXPECT_FALSE(m.hasKeyframe(11));
    // The setters change existing keyframes and do not create one for an unknown key.
    EXPECT_FALSE(m.setKeyframeData(11, KyWYVariant(3.0f)));
    EXPECT_TRUE(m.setKeyframeData(10, KyWYVariant(3.0f)));
    EXPECT_FALSE(m.setKeyframeInterpolator(10, kPath));
    EXPECT_FALSE(m.setKeyframeInterpolator(11, kLinear));
    // The refused curve type left the earlier easing in place.
    EXPECT_EQ(m.keyframes().at(10).interpolatorType, kHold);
    // Giving a curve also switches the type, with no separate call.
    EXPECT_TRUE(m.setKeyframeInterpolator(10, diagonal()));
    EXPECT_EQ(m.keyframes().at(10).interpolatorType, kPath);
    EXPECT_EQ(m.keyframes().at(10).curve.size(), 2u);
    EXPECT_TRUE(m.setKeyframeInterpolator(10, kQuadIn));
    EXPECT_EQ(m.keyframes().at(10).interpolatorType, kQuadIn);
    EXPECT_EQ(m.keyframes().at(10).curve.size(), 2u);  // the curve is kept
    EXPECT_FALSE(m.setKeyframeInterpolator(11, diagonal()));
    // The value set earlier survives the changes of easing.
    EXPECT_FLOAT_EQ(m.keyframes().at(10).value.getFloat(), 3);
    // Removing an absent key does nothing.
    m.removeKeyframe(99);
    m.removeKeyframe(10);
    EXPECT_EQ(m.keyframeSize(), 0u);
}

TEST(KyKeyframeManagerImplTest, ClearReturnsTheEarliestValue) {
    KyKeyframeManagerImpl m(nullptr);
    EXPECT_TRUE(m.clearKeyframes().isNull());
    m.addKeyframe(5, KyWYVariant(5.0f), kLinear);
    // Added second but earlier in time: clearing returns the value at the lowest key, not the one
    // added first.
    m.addKeyframe(2, KyWYVariant(2.0f), kLinear);
    EXPECT_FLOAT_EQ(m.clearKeyframes().getFloat(), 2);
    EXPECT_EQ(m.keyframeSize(), 0u);
}

TEST(KyKeyframeManagerImplTest, CustomCurveKeyframes) {
    KyKeyframeManagerImpl m(nullptr);
    KyWYSegmentPath curve;
    // The curve's own extent, 0 to 100 by 10 to 20, is scaled to the unit square before use, so
    // key 30 still gives progress 0.3 and the value 3.
    curve.moveTo(0, 10);
    curve.lineTo(100, 20);  // a straight line in another rectangle: linear progress
    m.addKeyframe(0, KyWYVariant(0.0f), curve);
    m.addKeyframe(100, KyWYVariant(10.0f), kLinear);
    EXPECT_NEAR(m.getValue(30).getFloat(), 3, 1e-3f);
    // The copy takes the curve along with the keyframe, which the reading at 70 depends on.
    KyKeyframeManagerImpl copy(nullptr, m);
    EXPECT_NEAR(copy.getValue(70).getFloat(), 7, 1e-3f);
    EXPECT_EQ(copy.keyframes().at(0).interpolatorType, kPath);
}

// A custom curve whose ends lie level, and an easing number that names no curve, still give
// finite values between the keyframes (eased linearly).
TEST(KyKeyframeManagerImplTest, DegenerateEasingsStayFinite) {
    KyWYSegmentPath level;
    level.moveTo(0, 0);
    // The ends share the height 0, so scaling the curve's height to progress 0 to 1 would divide
    // by zero.
    level.bezierTo(0.3f, 1, 0.6f, 1, 1, 0);
    KyKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, KyWYVariant(0.0f), level);
    m.addKeyframe(100, KyWYVariant(10.0f), 99);
    m.addKeyframe(200, KyWYVariant(20.0f), kLinear);
    KyWYVariant from, to;
    for (int64_t key : {25, 50, 125, 150}) {
        const float v = m.getValue(key).getFloat();
        EXPECT_TRUE(std::isfinite(v)) << key;
        // The keyframes 0, 10 and 20 lie on one line, so linear easing gives key / 10 in both
        // segments, for example 125 gives 12.5.
        EXPECT_NEAR(v, key / 10.0f, 1e-4f) << key;
        EXPECT_TRUE(std::isfinite(m.keyframeInterpolateRatio(key, &from, &to))) << key;
    }
}

TEST(KyKeyframeManagerImplTest, JsonForm) {
    KyKeyframeManagerImpl m(nullptr);
    // Added before the keyframe at 0, yet written after it, because the output follows time order.
    // Each value is written as a string holding JSON of its own, hence the escaped quotes.
    m.addKeyframe(100, KyWYVariant(KyWYVec2{1, 2}), kQuadIn);
    m.addKeyframe(0, KyWYVariant(0.5f), diagonal());
    const std::string json = toJson(m);
    EXPECT_EQ(
        json,
        R"({"map":[{"time":0,"type":32,"value":"{\"type\":2,\"value\":0.5}","path":{"close":false,)"
        R"("points":[[0.0,0.0],[1.0,1.0]]}},{"time":100,"type":2,"value":"{\"type\":256,\"value\":[1.0,2.0]}"}]})");
    KyKeyframeManagerImpl back(nullptr, parse(json));
    EXPECT_EQ(toJson(back), json);
}

TEST(KyKeyframeManagerImplTest, LoadingDefaultsAndSkips) {
    struct Case {
        const char* json;
        size_t count;
    };
    // Elements that are not objects are dropped, while an object whose time is a string still
    // makes a keyframe. A root or a map of the wrong shape loads as empty.
    const Case cases[] = {
        {R"({"map":[{"time":1,"type":32,"value":"{\"type\":2,\"value\":1}"}]})", 0},  // a curve without its path
        {R"({"map":[{"time":1},{"time":1,"type":0}]})", 1},                           // the later one wins
        {R"({"map":{}})", 0},
        {R"({})", 0},
        {R"([])", 0},
        {R"({"map":[1,"x",{"time":"5"}]})", 1},
    };
    for (const Case& c : cases) {
        KyKeyframeManagerImpl m(nullptr);
        // Loading replaces what was there: this keyframe must be gone even when the JSON holds
        // nothing usable.
        m.addKeyframe(42, KyWYVariant(1), kLinear);
        m.loadFromJson(parse(c.json));
        EXPECT_EQ(m.keyframeSize(), c.count) << c.json;
    }
    KyKeyframeManagerImpl m(nullptr, parse(R"({"map":[{"time":7}]})"));
    const auto frames = m.keyframes();
    ASSERT_EQ(frames.count(7), 1u);
    // A missing type falls back to linear and a missing value to null.
    EXPECT_EQ(frames.at(7).interpolatorType, kLinear);
    EXPECT_TRUE(frames.at(7).value.isNull());
}

// The API thread edits keyframes while the drawing thread reads values: every read sees a whole
// map (a value from one of the keyframes' ranges).
TEST(KyKeyframeManagerImplTest, EditsAndReadsFromTwoThreads) {
    KyKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, KyWYVariant(0.0f), kLinear);
    m.addKeyframe(1000, KyWYVariant(1.0f), kLinear);
    std::thread writer([&m] {
        for (int i = 1; i < 500; ++i) {
            // The values lie between 0 and 1 and the keyframes at 0 and 1000 are never touched, so
            // a read of any consistent map stays in that range.
            m.addKeyframe(i, KyWYVariant(0.5f), i % 2 == 0 ? kQuadIn : kLinear);
            m.setKeyframeInterpolator(i, diagonal());
            // Each multiple of 3 removes the key before it: 166 of the 499 added go, leaving 335
            // with the two ends.
            if (i % 3 == 0) m.removeKeyframe(i - 1);
        }
    });
    // Keys run up to 1099, so reads past the last keyframe take part too.
    for (int i = 0; i < 2000; ++i) {
        const float v = m.getValue(i % 1100).getFloat();
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        KyWYVariant from, to;
        m.keyframeInterpolateRatio(i % 1100, &from, &to);
    }
    // The thread holds m by reference, so it must end before the final count and before m is
    // destroyed.
    writer.join();
    EXPECT_GT(m.keyframeSize(), 2u);
}

}  // namespace
