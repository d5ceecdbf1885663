#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/LogCapture.h"
#include "template/ConfigUtils.h"

using namespace Orrin::Core;

namespace {

using Spans = std::vector<std::pair<double, double>>;

// A normal template of 250 frames at 25 fps: the main comp holds `mainLayers`, the comp "inner"
// (25 fps) holds `innerLayers`; "photo" and "clip" are replaceable, "nest" shows "inner".
std::string timeTemplate(const std::string& mainLayers, const std::string& innerLayers = "",
                         const std::string& type = "1") {
    return R"({"type":)" + type +
           R"(,"fps":25,"main":"main","comps":[)"
           R"({"name":"main","size":[100,100],"fps":25,"duration":250,"layers":[)" +
           mainLayers +
           "]},"
           R"({"name":"inner","fps":25,"duration":250,"layers":[)" +
           innerLayers +
           "]}],"
           R"("assets":[{"key":"photo","type":1,"name":"p.jpg","ui":{"type":1},"ui_key":"photo"},)"
           R"({"key":"nest","type":3,"name":"inner"},)"
           R"({"key":"clip","type":1,"name":"c.mp4","ui":{"type":2},"ui_key":"clip"}]})";
}

std::string layer(const std::string& source, int type, int start, int in, int length, double stretch = 1) {
    return R"({"type":)" + std::to_string(type) + R"(,"source":")" + source + R"(","stretch":)" +
           std::to_string(stretch) + R"(,"range":[)" + std::to_string(start) + "," + std::to_string(in) + "," +
           std::to_string(length) + "]}";
}

Spans spansOf(const TemplateAssetTimeRange& r) {
    Spans out;
    for (const auto& span : r.timeRanges) out.emplace_back(span.start, span.end);
    return out;
}

void expectSpans(const Spans& actual, const Spans& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-9) << what << " span " << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-9) << what << " span " << i;
    }
}

TEST(ConfigUtilsTimeRangeTest, LayerRangeClippedToTheTemplate) {
    struct Case {
        std::vector<int> range;
        Spans spans;
    };
    const std::vector<Case> cases = {
        {{0, 50, 100}, {{2, 6}}},
        {{0, 200, 100}, {{8, 10}}},
        {{0, 240, 100}, {{9.6, 10}}},   // 0.4 s wide
        {{0, 249, 100}, {{9.96, 10}}},  // 0.04 s wide: still counts
        {{0, 250, 100}, {}},            // empty
        {{0, -50, 100}, {{0, 2}}},      // opens before the template
        {{0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        ConfigUtils utils(timeTemplate(layer("photo", 1, c.range[0], c.range[1], c.range[2])), 0);
        ASSERT_TRUE(utils.isValid());
        const auto ranges = utils.getReplaceableAssetTimeRange();
        ASSERT_EQ(ranges.size(), 2u);
        const std::string what = "[" + std::to_string(c.range[1]) + "," + std::to_string(c.range[2]) + "]";
        expectSpans(spansOf(ranges[0]), c.spans, what);
        EXPECT_EQ(ranges[0].asset.key, c.spans.empty() ? "" : "photo") << what;
        EXPECT_EQ(ranges[0].asset.sourceType, c.spans.empty() ? 0 : 1) << what;
        // The second slot is shown by no layer: a default record keeps the list aligned.
        EXPECT_EQ(ranges[1].asset.sourceType, 0);
        EXPECT_TRUE(ranges[1].timeRanges.empty());
    }
}

TEST(ConfigUtilsTimeRangeTest, NestedCompositionWithStretch) {
    // The nesting layer puts the inner comp's time 0 at 4 s and plays it at half speed (stretch 2).
    struct Case {
        std::string nestLayer;
        std::string innerLayer;
        Spans spans;
    };
    const std::vector<Case> cases = {
        {layer("nest", 0x1001, 100, 100, 150, 2), layer("photo", 1, 0, 25, 25), {{6, 8}}},
        // The inner layer reaches past the nesting layer's window (10 s): clipped there.
        {layer("nest", 0x1001, 100, 100, 150, 2), layer("photo", 1, 0, 50, 100), {{8, 10}}},
        // Nested layers are followed only through bit 0x1000.
        {layer("nest", 0x1, 100, 100, 150, 2), layer("photo", 1, 0, 25, 25), {}},
        // A nesting layer that does not show anything is not followed either.
        {layer("nest", 0x1000, 100, 100, 150, 2), layer("photo", 1, 0, 25, 25), {}},
        // The inner layer lies before the nesting layer's window: nothing.
        {layer("nest", 0x1001, 100, 150, 100, 2), layer("photo", 1, 0, 0, 20), {}},
        // Played backwards: the window runs from the later bound to the earlier one.
        {layer("photo", 1, 0, 150, -100, -1), "", {{2, 6}}},
        // A nested comp played backwards from 10 s: its seconds 1..2 fall at 9..8.
        {layer("nest", 0x1001, 250, 250, -250, -1), layer("photo", 1, 0, 25, 25), {{8, 9}}},
        // ... a reversed layer inside it plays forwards again.
        {layer("nest", 0x1001, 250, 250, -250, -1), layer("photo", 1, 0, 75, -25, -1), {{7, 8}}},
        // ... and a layer reaching before its local time 0 is clipped at the window's start, 10 s.
        {layer("nest", 0x1001, 250, 250, -250, -1), layer("photo", 1, 0, -25, 50), {{9, 10}}},
    };
    for (const Case& c : cases) {
        ConfigUtils utils(timeTemplate(c.nestLayer, c.innerLayer), 0);
        expectSpans(spansOf(utils.getReplaceableAssetTimeRange()[0]), c.spans, c.nestLayer + " / " + c.innerLayer);
    }
}

TEST(ConfigUtilsTimeRangeTest, EqualSpansReportedOnce) {
    const std::string twice = layer("photo", 1, 0, 50, 100) + "," + layer("photo", 1, 10, 50, 100);
    const std::string other = layer("photo", 1, 0, 50, 100) + "," + layer("photo", 1, 0, 100, 50);
    // The same nested comp shown twice over the same seconds.
    const std::string nestedTwice = layer("nest", 0x1001, 0, 0, 250) + "," + layer("nest", 0x1001, 0, 0, 250);
    const std::string nestedShifted = layer("nest", 0x1001, 0, 0, 250) + "," + layer("nest", 0x1001, 25, 0, 250);
    expectSpans(spansOf(ConfigUtils(timeTemplate(twice), 0).getReplaceableAssetTimeRange()[0]), {{2, 6}}, "twice");
    expectSpans(spansOf(ConfigUtils(timeTemplate(other), 0).getReplaceableAssetTimeRange()[0]), {{2, 6}, {4, 6}},
                "other");
    const std::string inner = layer("photo", 1, 0, 25, 50);
    expectSpans(spansOf(ConfigUtils(timeTemplate(nestedTwice, inner), 0).getReplaceableAssetTimeRange()[0]), {{1, 3}},
                "nested twice");
    expectSpans(spansOf(ConfigUtils(timeTemplate(nestedShifted, inner), 0).getReplaceableAssetTimeRange()[0]),
                {{1, 3}, {2, 4}}, "nested shifted");
}

TEST(ConfigUtilsTimeRangeTest, OnlyNormalTemplatesWithAMainComp) {
    const std::string shown = layer("photo", 1, 0, 0, 250);
    for (const char* type : {"2", "4", "128"}) {
        EXPECT_TRUE(ConfigUtils(timeTemplate(shown, "", type), 0).getReplaceableAssetTimeRange().empty()) << type;
    }
    EXPECT_EQ(ConfigUtils(timeTemplate(shown, "", "129"), 0).getReplaceableAssetTimeRange().size(), 2u);
    // No composition of the main name: every slot gets a default record.
    std::string noMain = timeTemplate(shown);
    noMain.replace(noMain.find(R"("main":"main")"), 13, R"("main":"none")");
    const auto ranges = ConfigUtils(noMain, 0).getReplaceableAssetTimeRange();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].asset.sourceType, 0);
    EXPECT_TRUE(ranges[0].timeRanges.empty());
}

TEST(ConfigUtilsTimeRangeTest, SelfNestingCompositionEnds) {
    // "inner" shows itself: the walk follows it once and logs.
    const std::string main = layer("nest", 0x1001, 0, 0, 250);
    const std::string inner = layer("nest", 0x1001, 0, 0, 250) + "," + layer("photo", 1, 0, 0, 25);
    std::string log = kytest::captureLog([&] {
        expectSpans(spansOf(ConfigUtils(timeTemplate(main, inner), 0).getReplaceableAssetTimeRange()[0]), {{0, 1}},
                    "self nesting");
    });
    EXPECT_NE(log.find("nests itself"), std::string::npos) << log;
}

TEST(ConfigUtilsTimeRangeTest, FanOutOfNestedCompositionsIsBounded) {
    // c0 shows c1 twice, c1 shows c2 twice, ... : 2^40 paths, walked up to the layer budget.
    std::string comps, assets;
    for (int i = 0; i < 40; ++i) {
        const std::string next = "k" + std::to_string(i + 1);
        comps += R"({"name":"c)" + std::to_string(i) + R"(","fps":25,"duration":250,"layers":[)" +
                 layer(next, 0x1001, 0, 0, 250) + "," + layer(next, 0x1001, 0, 0, 250) + "," +
                 layer("photo", 1, 0, 0, 25) + "]},";
        assets += R"({"key":")" + next + R"(","type":3,"name":"c)" + std::to_string(i + 1) + R"("},)";
    }
    const std::string text = R"({"type":1,"fps":25,"main":"c0","comps":[)" + comps +
                             R"({"name":"end","layers":[]}],"assets":[)" + assets +
                             R"({"key":"photo","type":1,"ui":{}}]})";
    std::string log = kytest::captureLog([&] {
        const auto ranges = ConfigUtils(text, 0).getReplaceableAssetTimeRange();
        ASSERT_EQ(ranges.size(), 1u);
        expectSpans(spansOf(ranges[0]), {{0, 1}}, "fan-out");
    });
    EXPECT_NE(log.find("nested layers"), std::string::npos) << log;
}

}  // namespace
