/*
 * Pins the weights, between -1 and 1, that selectors give to the units of a text, and how several
 * selectors are mixed into one list. JSON goes to a SelectorRange for one selector or to a
 * SelectorMixer for an array; a test then steps to a frame, looks at changed() and calls
 * readValue(count) for the weights. The order matters, because reading clears the changed flag.
 * The later tests cover shuffling by seed, value tracks over frames, and reloading.
 */
#include "text/SelectorMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/SelectorRange.h"
#include "text/TextAnimTestUtil.h"

using namespace Orrin::Core;

namespace {

// A selector over characters 0..2 and one over 1..3 (unit characters): weights 1 1 0 0 and 0 1 1 0.
std::string twoSelectors(int secondMode) {
    // Only the second selector names a mode. On weights 1 1 0 0 and 0 1 1 0, mode 1 adds to 1 2 1
    // 0 and is clamped to 1 1 1 0, while mode 6 takes the distance and gives 1 0 1 0. Subtracting
    // 1 from 0 in the third place stays 0 rather than going negative.
    return R"([{"type": 1, "start": {"value": [0]}, "end": {"value": [2]}, "options": {"unit": 2}},
               {"type": 1, "start": {"value": [1]}, "end": {"value": [3]},
                "options": {"unit": 2, "mode": {"value": [)" +
           std::to_string(secondMode) + "]}}}]";
}

// A weight is the share of a unit's cell that the range covers, times amount / 100. With 4 units
// each cell spans 25 percent, so 37.5..75 covers half of cell 1 and all of cell 2, giving 0 0.5 1
// 0; an amount of -50 turns that into 0 -0.25 -0.5 0. Offset shifts both edges: 50 moves 0..100 to
// 50..150, which leaves the second half.
TEST(SelectorMixerTest, WeightTable) {
    struct Case {
        const char* name;
        // Without a unit the edges are percentages; the rows with unit 0 and unit 2 both count in
        // characters. In the last amount track, ["50", null, 50], the text and the null don't
        // count and 50 gives a weight of 0.5.
        std::string selectors;
        // Zero must give an empty list, even without selectors, where other counts give full
        // weights.
        uint32_t count;
        std::vector<float> expected;
    } cases[] = {
        {"no members selects the whole text", R"([{"type": 1}])", 4, {1, 1, 1, 1}},
        {"percent 25..75", R"([{"type": 1, "start": {"value": [25]}, "end": {"value": [75]}}])", 4, {0, 1, 1, 0}},
        {"percent, fractional start edge",
         R"([{"type": 1, "start": {"value": [37.5]}, "end": {"value": [75]}}])",
         4,
         {0, 0.5f, 1, 0}},
        {"percent, end before start",
         R"([{"type": 1, "start": {"value": [75]}, "end": {"value": [25]}}])",
         4,
         {0, 1, 1, 0}},
        {"percent, fractional end edge over thirds", R"([{"type": 1, "end": {"value": [50]}}])", 3, {1, 0.5f, 0}},
        {"characters, fractional start edge",
         R"([{"type": 1, "start": {"value": [1.5]}, "end": {"value": [3]}, "options": {"unit": 2}}])",
         4,
         {0, 0.5f, 1, 0}},
        {"characters, range inside one cell",
         R"([{"type": 1, "start": {"value": [0.25]}, "end": {"value": [0.75]}, "options": {"unit": 0}}])",
         4,
         {0.5f, 0, 0, 0}},
        {"offset 50 keeps the second half", R"([{"type": 1, "offset": {"value": [50]}}])", 4, {0, 0, 1, 1}},
        {"offset -100 selects nothing", R"([{"type": 1, "offset": {"value": [-100]}}])", 4, {0, 0, 0, 0}},
        {"start equal to end", R"([{"type": 1, "start": {"value": [50]}, "end": {"value": [50]}}])", 4, {0, 0, 0, 0}},
        {"amount -50", R"([{"type": 1, "options": {"amount": {"value": [-50]}}}])", 4, {-0.5f, -0.5f, -0.5f, -0.5f}},
        {"amount -50 over a fractional range",
         R"([{"type": 1, "start": {"value": [37.5]}, "end": {"value": [75]},
              "options": {"amount": {"value": [-50]}}}])",
         4,
         {0, -0.25f, -0.5f, 0}},
        {"second selector add, clamped at 1", twoSelectors(1), 4, {1, 1, 1, 0}},
        {"second selector subtract", twoSelectors(2), 4, {1, 0, 0, 0}},
        {"second selector intersect", twoSelectors(3), 4, {0, 1, 0, 0}},
        {"second selector min", twoSelectors(4), 4, {0, 1, 0, 0}},
        {"second selector max", twoSelectors(5), 4, {1, 1, 1, 0}},
        {"second selector difference", twoSelectors(6), 4, {1, 0, 1, 0}},
        {"second selector of an unknown mode leaves the weights", twoSelectors(9), 4, {1, 1, 0, 0}},
        {"first selector subtract inverts",
         R"([{"type": 1, "end": {"value": [2]}, "options": {"unit": 2, "mode": {"value": [2]}}}])",
         4,
         {0, 0, 1, 1}},
        {"first selector subtract of negative weights",
         R"([{"type": 1, "end": {"value": [2]},
              "options": {"unit": 2, "mode": {"value": [2]}, "amount": {"value": [-50]}}}])",
         4,
         {-0.5f, -0.5f, 1, 1}},
        {"later subtract of negative weights",
         R"([{"type": 1}, {"type": 1, "end": {"value": [2]},
              "options": {"unit": 2, "mode": {"value": [2]}, "amount": {"value": [-50]}}}])",
         4,
         {-0.5f, -0.5f, 1, 1}},
        {"add of negative weights, clamped at -1",
         R"([{"type": 1, "options": {"amount": {"value": [-80]}}},
             {"type": 1, "end": {"value": [2]}, "options": {"unit": 2, "amount": {"value": [-50]}}}])",
         4,
         {-1, -1, -0.8f, -0.8f}},
        {"difference of negative weights",
         R"([{"type": 1, "options": {"amount": {"value": [-80]}}},
             {"type": 1, "end": {"value": [2]},
              "options": {"unit": 2, "mode": {"value": [6]}, "amount": {"value": [50]}}}])",
         4,
         {1, 1, 0.8f, 0.8f}},
        {"no selectors: full weight", "[]", 4, {1, 1, 1, 1}},
        {"elements without integer type 1 are skipped",
         R"([{"type": "1", "end": {"value": [0]}}, {"type": 2, "end": {"value": [0]}}, {"end": {"value": [0]}},
             {"type": 1.5, "end": {"value": [0]}}, 7])",
         4,
         {1, 1, 1, 1}},
        {"a type written 1.0 is type 1", R"([{"type": 1.0, "end": {"value": [0]}}])", 4, {0, 0, 0, 0}},
        {"members of the wrong kind keep their defaults",
         R"([{"type": 1, "start": 50, "end": [25], "options": {"unit": "2", "random": 1, "mode": 3,
              "amount": {"index": "x", "value": ["50", null, 50]}}}])",
         4,
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"count 0 gives nothing", R"([{"type": 1}, {"type": 1}])", 0, {}},
        {"count 0 without selectors gives nothing", "[]", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document doc = kytest::json(c.selectors);
        // Built anew for each row, so no weights or flags carry over from the row before.
        SelectorMixer mixer(doc);
        kytest::expectWeights(mixer.readValue(c.count), c.expected);
    }
}

// The weights of a selector over count characters, optionally shuffled with a seed.
std::vector<float> rangeWeights(uint32_t count, bool random, int seed) {
    // The edges 0.5 and 9.25 give cell 0 a weight of 0.5 and cell 9 a weight of 0.25, with ones
    // between them and zeros after. Unequal weights are needed here, as shuffling equal ones would
    // show nothing.
    const std::string text = R"({"type": 1, "start": {"value": [0.5]}, "end": {"value": [9.25]}, "options": {"unit": 2,
        "random": )" + std::string(random ? "true" : "false") +
                             R"(, "random_seed": {"value": [)" + std::to_string(seed) + "]}}}";
    rapidjson::Document doc = kytest::json(text);
    SelectorRange selector(doc);
    return selector.readValue(count);
}

TEST(SelectorMixerTest, ShuffleIsMersenneTwisterDrivenStdShuffle) {
    const std::vector<float> plain = rangeWeights(20, false, 0);
    ASSERT_FLOAT_EQ(plain[0], 0.5f);
    ASSERT_FLOAT_EQ(plain[9], 0.25f);
    for (int seed : {12345, 7, -1}) {
        SCOPED_TRACE(seed);
        std::vector<float> expected = plain;
        // The expected order is computed here rather than written down, because the standard
        // leaves the order std::shuffle produces to the library. Seed -1 wraps to 4294967295, so
        // negative seeds are usable.
        std::mt19937 engine(static_cast<uint32_t>(seed));
        std::shuffle(expected.begin(), expected.end(), engine);
        const std::vector<float> shuffled = rangeWeights(20, true, seed);
        // Exact equality is right: shuffling moves the weights and never recalculates them.
        EXPECT_EQ(shuffled, expected);
        // A fresh engine every read: the same seed gives the same order again.
        EXPECT_EQ(rangeWeights(20, true, seed), shuffled);
        std::vector<float> a = shuffled, b = plain;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
    // Guards against a seed that is read but has no effect.
    EXPECT_NE(rangeWeights(20, true, 12345), rangeWeights(20, true, 7));
}

TEST(SelectorMixerTest, SteppingChangesValuesAndFlags) {
    rapidjson::Document doc = kytest::json(R"({"type": 1, "start": {"index": 2, "value": [0, 50, 100]},
        "options": {"mode": {"value": [1, 3]}}})");
    SelectorRange selector(doc);
    EXPECT_TRUE(selector.isAnimated());
    EXPECT_TRUE(selector.changed());  // freshly read
    // Reading the weights is what clears the flag; the checks below depend on these reads.
    selector.readValue(4);
    EXPECT_FALSE(selector.changed());

    selector.prepareForFloatFrame(2.5);
    EXPECT_TRUE(selector.changed());
    // The track's index 2 is the frame of its first value, so frame 2 has 0 and frame 3 has 50;
    // frame 2.5 lies half way, at 25.
    EXPECT_FLOAT_EQ(selector.current().start, 25.0f);
    EXPECT_EQ(selector.getMixMode(), BaseSelector::MixModeIntersect);  // stepped: frame 2
    kytest::expectWeights(selector.readValue(4), {0, 1, 1, 1});
    selector.prepareForFloatFrame(2.5);
    // The read above cleared the flag, and stepping to the same frame again doesn't raise it.
    EXPECT_FALSE(selector.changed());

    selector.prepareForFrame(0);
    // Frame 0 lies before the track's first frame, 2, so the first value holds; at frame 100 the
    // last value holds in the same way.
    EXPECT_FLOAT_EQ(selector.current().start, 0.0f);
    EXPECT_EQ(selector.getMixMode(), BaseSelector::MixModeAdd);
    selector.prepareForFrame(100);
    EXPECT_FLOAT_EQ(selector.current().start, 100.0f);
    EXPECT_EQ(selector.getMixMode(), BaseSelector::MixModeIntersect);
}

TEST(SelectorMixerTest, RandomSeedTrack) {
    // Only the seed varies: the selector is not animated and keeps its first seed.
    rapidjson::Document still =
        kytest::json(R"({"type": 1, "options": {"random": true, "random_seed": {"value": [1, 2, 3.9]}}})");
    SelectorRange a(still);
    EXPECT_FALSE(a.isAnimated());
    a.prepareForFrame(2);
    // Stepping the track to frame 2 would have given 3, from 3.9.
    EXPECT_EQ(a.current().randomSeed, 1);

    // With another varying track the seed is interpolated and truncated toward zero.
    rapidjson::Document moving = kytest::json(R"({"type": 1, "end": {"value": [100, 90]},
        "options": {"random": true, "random_seed": {"value": [1.9, 3.9, -7.5]}}})");
    SelectorRange b(moving);
    EXPECT_EQ(b.current().randomSeed, 1);
    b.prepareForFloatFrame(0.5);
    EXPECT_EQ(b.current().randomSeed, 2);  // 1 and 3 mixed half way
    b.prepareForFrame(2);
    // Truncation makes -7.5 into -7, where rounding down would give -8.
    EXPECT_EQ(b.current().randomSeed, -7);

    // Random off: the seed track is never stepped.
    rapidjson::Document off = kytest::json(R"({"type": 1, "end": {"value": [100, 90]},
        "options": {"random_seed": {"value": [1, 3]}}})");
    SelectorRange c(off);
    c.prepareForFrame(1);
    // The end track does vary here, so the missing random option is what holds the seed at 1
    // instead of 3.
    EXPECT_EQ(c.current().randomSeed, 1);
}

TEST(SelectorMixerTest, MixerReloadsAndReportsChanges) {
    rapidjson::Document doc = kytest::json(R"([{"type": 1}, {"type": 1, "end": {"value": [100, 50]}}])");
    SelectorMixer mixer(doc);
    ASSERT_EQ(mixer.selectors().size(), 2u);
    EXPECT_TRUE(mixer.changed());
    mixer.readValue(2);
    EXPECT_FALSE(mixer.changed());
    mixer.prepareForFrame(1);
    // One moved selector is enough: the second one's end drops from 100 to 50. The flag reports
    // changed input, not a changed result, since the mixed weights are 1 1 at both frames.
    EXPECT_TRUE(mixer.changed());
    kytest::expectWeights(mixer.readValue(2), {1, 1});  // add of 1, 1 and 1, 0
    rapidjson::Document notArray = kytest::json(R"({"type": 1})");
    // Loading anything but an array drops the earlier selectors instead of keeping them.
    mixer.loadFromJson(notArray);
    EXPECT_TRUE(mixer.selectors().empty());
    // With no selectors left nothing reports a change, so this flag doesn't tell a caller that the
    // reload happened.
    EXPECT_FALSE(mixer.changed());
}

}  // namespace
