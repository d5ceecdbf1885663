/*
 * Checks how one effect parameter stores its JSON values and hands them out by frame, then how an
 * effect holds a list of such parameters. A record's values go into fixed-size slots;
 * LoadParamValueForFrame picks a slot by frame, converts it to the type of the output argument and
 * returns whether the output changed. The old content of the output therefore matters, and the
 * tests choose it before they read. The effect tests take their manager and layers from the shared
 * fixture.
 */
#include "comp/GeneralEffectParam1.h"

#include <gtest/gtest.h>

#include <memory>

#include "comp/CompTestUtil.h"
#include "comp/GeneralEffectBase.h"
#include "comp/RenderEffectManager.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// The document is destroyed on return, so the parameter must hold its values itself.
std::unique_ptr<GeneralEffectParam1> param(const std::string& json) {
    const rapidjson::Document d = kytest::parseJson(json);
    return std::make_unique<GeneralEffectParam1>(d);
}

TEST(GeneralEffectParamTest, KeyframedValueBeforeAtAndAfterEachKey) {
    auto p = param(R"({"type": 5, "start_frame": 10, "frames": 3, "value": [1, 2, 3]})");
    // The slot is the frame minus start_frame, held to the ends of the list: frame 11 gives slot 1
    // and value 2, frame -5 gives slot 0, and frame 100000 gives the last slot.
    struct Case {
        int64_t frame;
        float expected;
    } cases[] = {{-5, 1}, {0, 1}, {10, 1}, {11, 2}, {12, 3}, {13, 3}, {100000, 3}};
    for (const Case& c : cases) {
        // -1 is none of the expected values, so a read here counts as a change and returns true.
        float out = -1.0f;
        EXPECT_TRUE(GeneralEffectParam1::LoadParamValueForFrame(p.get(), c.frame, out, false));
        EXPECT_FLOAT_EQ(out, c.expected) << c.frame;
    }
    auto one = param(R"({"type": 5, "frames": 1, "value": 4})");
    // With a single value and no start_frame, frames before 0 and far beyond it read the same
    // value.
    for (int64_t frame : {int64_t(-5), int64_t(100000)}) {
        float out = 0.0f;
        GeneralEffectParam1::LoadParamValueForFrame(one.get(), frame, out, false);
        EXPECT_FLOAT_EQ(out, 4.0f);
    }
}

TEST(GeneralEffectParamTest, FloatChangeFlagFollowsTheTolerance) {
    // The flag compares the new value with previous under a tolerance: 50.00005 / 100 differs from
    // 0.5 by 0.0000005 and does not count, while 50.01 / 100 differs by 0.0001 and does.
    struct Case {
        double value;
        float previous;
        bool divideBy100;
        float expected;
        bool changed;
    } cases[] = {
        {50, 0.0f, true, 0.5f, true},       {50, 0.5f, true, 0.5f, false}, {50.00005, 0.5f, true, 0.5000005f, false},
        {50.01, 0.5f, true, 0.5001f, true}, {3, 3.0f, false, 3.0f, false},
    };
    for (const Case& c : cases) {
        auto p = param("{\"type\": 5, \"frames\": 1, \"value\": " + std::to_string(c.value) + "}");
        float out = c.previous;
        EXPECT_EQ(GeneralEffectParam1::LoadParamValueForFrame(p.get(), 0, out, c.divideBy100), c.changed) << c.value;
        // The margin is tighter than that small difference, so this also shows that the value is
        // written when the flag is false: an output left at 0.5 would miss 0.5000005 by more than
        // 1e-7.
        EXPECT_NEAR(out, c.expected, 1e-7f) << c.value;
    }
    // A null parameter leaves out alone.
    float untouched = 9.0f;
    EXPECT_FALSE(GeneralEffectParam1::LoadParamValueForFrame(nullptr, 0, untouched, false));
    EXPECT_EQ(untouched, 9.0f);
}

TEST(GeneralEffectParamTest, TypedReads) {
    int i = 0;
    EXPECT_TRUE(GeneralEffectParam1::LoadParamValueForFrame(param(R"({"type": 5, "frames": 1, "value": 2.7})").get(), 0,
                                                            i, true));
    // 2.7 gives 1: the fraction is cut, and the last argument turns a count from 1 into an index
    // from 0.
    EXPECT_EQ(i, 1);
    GeneralEffectParam1::LoadParamValueForFrame(param(R"({"type": 10, "frames": 1, "value": 3})").get(), 0, i, true);
    EXPECT_EQ(i, 2);

    Color c;
    EXPECT_TRUE(GeneralEffectParam1::LoadParamValueForFrame(
        param(R"({"type": 6, "frames": 1, "value": [1, 0.5, 0, 1]})").get(), 0, c));
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.5f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);

    Vec3 v;
    EXPECT_TRUE(GeneralEffectParam1::LoadParamValueForFrame(
        param(R"({"type": 1, "frames": 1, "value": [1, 2, 3]})").get(), 0, v));
    EXPECT_TRUE(v == Vec3(1, 2, 3));
    Vec2 w;
    EXPECT_TRUE(
        GeneralEffectParam1::LoadParamValueForFrame(param(R"({"type": 3, "frames": 1, "value": [4, 5]})").get(), 0, w));
    EXPECT_TRUE(w == Vec2(4, 5));
    bool on = false;
    EXPECT_TRUE(
        GeneralEffectParam1::LoadParamValueForFrame(param(R"({"type": 5, "frames": 1, "value": 0.1})").get(), 0, on));
    // 0.1 is not cut to a whole number first, or it would read as false.
    EXPECT_TRUE(on);

    auto text = param(R"({"type": 9, "frames": 2, "value": ["L12", "L12"]})");
    std::string id;
    EXPECT_TRUE(GeneralEffectParam1::LoadParamValueForFrame(text.get(), 0, id));
    EXPECT_EQ(id, "L12");
    // Frame 1 holds the same text that id already has, so there is no change to report.
    EXPECT_FALSE(GeneralEffectParam1::LoadParamValueForFrame(text.get(), 1, id));

    // Without values: zero values, opaque white, an empty string.
    auto none = param(R"({"type": 6, "frames": 0})");
    // Starts as transparent black, so the opaque white below must come from the read.
    Color white(0, 0, 0, 0);
    EXPECT_TRUE(GeneralEffectParam1::LoadParamValueForFrame(none.get(), 0, white));
    EXPECT_TRUE(white == Color(1, 1, 1, 1));
}

TEST(GeneralEffectParamTest, SlotsStayInsideTheirBytes) {
    auto integer = param(R"({"type": 10, "frames": 1, "value": 7})");
    const auto& slot = integer->values().at(0);
    // An integer takes the first 4 bytes of its slot, and the rest must be zero rather than
    // left-over memory.
    for (size_t b = 4; b < GeneralEffectParam1::kSlotSize; ++b) ASSERT_EQ(slot.bytes[b], 0) << b;

    const std::string longText(600, 'x');
    std::unique_ptr<GeneralEffectParam1> cut;
    const std::string log =
        kytest::captureLog([&] { cut = param("{\"type\": 9, \"frames\": 1, \"value\": \"" + longText + "\"}"); });
    EXPECT_NE(log.find("wrong kind"), std::string::npos) << log;
    std::string out;
    GeneralEffectParam1::LoadParamValueForFrame(cut.get(), 0, out);
    // The 600 characters are cut to 511, which leaves byte 511 for the closing zero.
    EXPECT_EQ(out, std::string(511, 'x'));
    EXPECT_EQ(cut->values()[0].bytes[511], 0);
    // A copy carries the same bytes.
    GeneralEffectParam1 copy(*cut);
    std::string copied;
    GeneralEffectParam1::LoadParamValueForFrame(&copy, 0, copied);
    EXPECT_EQ(copied, out);
}

using GeneralEffectBaseTest = kytest::CompTest;

TEST_F(GeneralEffectBaseTest, LoadsTheListAndACopyKeepsNameAndSize) {
    RenderLayer* layer = addLayer("{}");
    GeneralEffectBase effect(layer);
    const rapidjson::Document d = kytest::parseJson(R"({
        "name": "WY_Half_Tone", "define_version": 2.5, "original_size": [720, 1280],
        "data": [{"name": "size", "param_index": 3, "type": 5, "frames": 1, "value": 12},
                 {"name": "mode", "param_index": 4, "type": 10, "frames": 1, "value": 2}]})");
    effect.loadFromJson(d, mConfig.get());
    EXPECT_EQ(effect.matchName(), "WY_Half_Tone");
    EXPECT_FLOAT_EQ(effect.defineVersion(), 2.5f);
    EXPECT_EQ(effect.orignalDataRatio(), Vec2i(720, 1280));
    EXPECT_TRUE(effect.hasAnimation());
    EXPECT_EQ(effect.paramForIndex(4), effect.paramForName("mode"));
    EXPECT_EQ(effect.paramForIndex(9), nullptr);

    GeneralEffectBase copy(effect);
    EXPECT_EQ(copy.matchName(), "WY_Half_Tone");
    EXPECT_EQ(copy.orignalDataRatio(), Vec2i(720, 1280));
    ASSERT_EQ(copy.params().size(), 2u);
    // The copy must have parameter objects of its own instead of sharing the original's pointers.
    EXPECT_NE(copy.params()[0], effect.params()[0]);
    // A copy of a copy still has a name to be cloned by.
    GeneralEffectBase copyOfCopy(copy);
    EXPECT_EQ(copyOfCopy.matchName(), "WY_Half_Tone");

    GeneralEffectBase shortSize(layer);
    // One number does not make a size, so both parts are 0. The record has neither frames nor a
    // value, so it does not count as animation. The list stands inline, and the load works with a
    // null config.
    shortSize.loadFromJson(kytest::parseJson(R"({"original_size": [720], "data": [{"type": 5}]})"), nullptr);
    EXPECT_EQ(shortSize.orignalDataRatio(), Vec2i(0, 0));
    EXPECT_FALSE(shortSize.hasAnimation());
}

TEST_F(GeneralEffectBaseTest, LayerParameterCountsFromTheTopAndNeedsVisibility) {
    RenderLayer* first = addLayer(R"({"uuid": "one", "range": [0, 10]})");
    addLayer(R"({"uuid": "two", "range": [0, 10]})");
    RenderLayer* third = addLayer(R"({"uuid": "three", "range": [0, 10]})");
    GeneralEffectBase effect(first);
    // int64_t selects the frame-number form of TimeUnit, where a double would mean seconds. Frame
    // 5 lies in the layers' range of 0 to 10 and frame 20 does not.
    const TimeUnit inside(int64_t(5), 25.0), outside(int64_t(20), 25.0);
    // Index 0 is the layer added last, which lies on top, and index 2 is the one added first, so 3
    // is already past the end.
    EXPECT_EQ(effect.getLayerFromParam(0, inside), third);
    EXPECT_EQ(effect.getLayerFromParam(2, inside), first);
    // The index is valid, but the layer is not visible at this frame, so the result is null.
    EXPECT_EQ(effect.getLayerFromParam(0, outside), nullptr);
    EXPECT_EQ(effect.getLayerFromParam(3, inside), nullptr);
    EXPECT_EQ(effect.getLayerFromParam(-1, inside), nullptr);
    EXPECT_EQ(effect.getLayerFromParam(std::string("three"), inside), third);
    EXPECT_EQ(effect.getLayerFromParam(std::string(""), inside), nullptr);
}

}  // namespace
