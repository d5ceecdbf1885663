/*
 * Checks how a layer's range, stretch and remap turn composition time into visibility, local time
 * and source time. Ranges are written in frames and the expected values in seconds at 25 frames
 * per second, so frame 10 is 0.4 s. Other tests drive the composition's current time, which is
 * held within its frames when a request falls outside, and check the identifiers given to new
 * layers.
 */
#include <gtest/gtest.h>

#include "comp/CompTestUtil.h"
#include "comp/TimeRemapper.h"
#include "foundation/TimeUnit.h"

using namespace Orrin::Core;

namespace {

using RenderLayerTimeTest = kytest::CompTest;

TimeUnit at(double seconds) { return TimeUnit(seconds, 25.0); }

TEST_F(RenderLayerTimeTest, RangeFormsGiveStartInPointAndDuration) {
    // With two elements the second is a duration, not an end frame: [10, 50] starts at 10 / 25 =
    // 0.4 and lasts 50 / 25 = 2.0. With three they are start, in point and duration, so [0, 5, 20]
    // gives 0, 0.2 and 0.8. Were the fourth element used as the rate, 20 frames would last 0.4 s.
    struct Case {
        const char* range;
        double start, in, duration;
    } cases[] = {
        {"[10, 50]", 0.4, 0.4, 2.0},
        {"[0, 5, 20]", 0.0, 0.2, 0.8},
        {"[0, 5, 20, 50]", 0.0, 0.2, 0.8},  // the composition's own rate wins over the fourth element
    };
    for (const Case& c : cases) {
        RenderLayer* layer = addLayer(std::string("{\"range\": ") + c.range + "}");
        EXPECT_DOUBLE_EQ(layer->layerStartTime().seconds(), c.start) << c.range;
        EXPECT_DOUBLE_EQ(layer->layerInPoint().seconds(), c.in) << c.range;
        EXPECT_DOUBLE_EQ(layer->layerDuration().seconds(), c.duration) << c.range;
        EXPECT_DOUBLE_EQ(layer->layerOutPoint().seconds(), c.in + c.duration) << c.range;
    }
}

TEST_F(RenderLayerTimeTest, VisibleOnHalfOpenSpanWithTolerance) {
    RenderLayer* layer = addLayer(R"({"range": [10, 50]})");
    // The span is 0.4 to 2.4 s. The tolerance lies between 5e-7 and 2e-6 and moves both edges
    // earlier, so a time just short of 0.4 already shows the layer and one just short of 2.4
    // already hides it.
    struct Case {
        double t;
        bool visible;
    } cases[] = {
        {0.4, true},        {0.4 - 5e-7, true},  {0.4 - 2e-6, false}, {1.0, true},
        {2.4 - 2e-6, true}, {2.4 - 5e-7, false}, {2.4, false},        {-1.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(layer->visibleAt(at(c.t)), c.visible) << c.t;
}

TEST_F(RenderLayerTimeTest, StretchScalesSourceTimeAndZeroHidesTheLayer) {
    RenderLayer* twice = addLayer(R"({"range": [0, 100], "stretch": 2})");
    // Source time is local time divided by the stretch: 3.0 / 2 = 1.5.
    EXPECT_DOUBLE_EQ(twice->localTimeToSourceTime(at(3.0)).seconds(), 1.5);
    // Local time itself is not scaled.
    EXPECT_DOUBLE_EQ(twice->parentTimeToLocalTime(at(3.0)).seconds(), 3.0);

    RenderLayer* still = addLayer(R"({"range": [0, 100], "stretch": 0})");
    for (double t : {0.0, 0.5, 1.0, 3.9}) EXPECT_FALSE(still->visibleAt(at(t))) << t;

    RenderLayer* backwards = addLayer(R"({"range": [25, 0, 50], "stretch": -1})");
    // A negative stretch counts local time back from the start at frame 25, or 1.0 s: 1.0 - 0.4 =
    // 0.6, and the inverse gives 1.0 - 0.6 = 0.4. Visibility still runs forward, from the in point
    // 0 for 2.0 s.
    EXPECT_DOUBLE_EQ(backwards->parentTimeToLocalTime(at(0.4)).seconds(), 0.6);
    EXPECT_DOUBLE_EQ(backwards->localTimeToParentTime(at(0.6)).seconds(), 0.4);
    EXPECT_TRUE(backwards->visibleAt(at(0.0)));
    EXPECT_FALSE(backwards->visibleAt(at(2.0)));
}

TEST_F(RenderLayerTimeTest, ConstantRemapHoldsItsValueAndIgnoresStretchMagnitude) {
    RenderLayer* layer = addLayer(R"({"range": [0, 100], "stretch": 4, "remap": 3.5})");
    ASSERT_NE(layer->getTimeRemapper(), nullptr);
    // The remap replaces the stretched time entirely; at 1.7 s the stretch alone would give 1.7 /
    // 4 = 0.425.
    for (double t : {0.0, 0.3, 1.7, 3.9}) EXPECT_DOUBLE_EQ(layer->parentTimeToSourceTime(at(t)).seconds(), 3.5) << t;
}

TEST_F(RenderLayerTimeTest, OffsetMovesStartAndInPointOnly) {
    RenderLayer* layer = addLayer(R"({"range": [10, 15, 20]})");
    layer->offsetLayerTime(at(1.0));
    // The in point is an absolute frame, not one relative to the start: 10 / 25 + 1 = 1.4 and 15 /
    // 25 + 1 = 1.6.
    EXPECT_DOUBLE_EQ(layer->layerStartTime().seconds(), 1.4);
    EXPECT_DOUBLE_EQ(layer->layerInPoint().seconds(), 1.6);
    EXPECT_DOUBLE_EQ(layer->layerDuration().seconds(), 0.8);
}

TEST_F(RenderLayerTimeTest, CurrentLocalTimeFollowsTheComposition) {
    RenderLayer* layer = addLayer(R"({"range": [10, 50]})");
    EXPECT_TRUE(mManager->setCurrentCompTime(at(1.0)));
    // Local time counts from the layer's start: 1.0 - 0.4 = 0.6.
    EXPECT_DOUBLE_EQ(layer->currentLocalTime().seconds(), 0.6);
    EXPECT_TRUE(layer->visibleAtCurrentTime());
    // Past the end: the last frame is held.
    EXPECT_FALSE(mManager->setCurrentCompTime(at(10.0)));
    EXPECT_EQ(mManager->currentLocalTime().frame(), 49);
    // A time before the start is also refused, and the first frame is held.
    EXPECT_FALSE(mManager->setCurrentCompTime(at(-0.5)));
    EXPECT_EQ(mManager->currentLocalTime().frame(), 0);
}

// A time given at another rate is inside the composition while its seconds are: 0.4 s of a 10-frame
// composition at 10 fps, given at 30 fps (12 frames there), is frame 4.
TEST_F(RenderLayerTimeTest, TimeAtAnotherRateCountsInTheCompositionsFrames) {
    RenderComp comp(mManager.get(), "other_rate");
    comp.setFrameRate(10.0);
    comp.setCompDuration(10);
    EXPECT_TRUE(comp.setCurrentCompTime(TimeUnit(0.4, 30.0)));
    EXPECT_DOUBLE_EQ(comp.currentLocalTime().seconds(), 0.4);
    EXPECT_EQ(comp.currentLocalTime().frame(), 4);
    // At 10 frames per second, 1.0 s is frame 10, one past the last, so the call returns false and
    // frame 9 is held.
    EXPECT_FALSE(comp.setCurrentCompTime(TimeUnit(1.0, 30.0)));
    EXPECT_EQ(comp.currentLocalTime().frame(), 9);
    // The composition lives on the stack, while the manager deletes compositions still registered
    // with it, so the name has to be taken out before the object goes out of scope.
    mManager->removeComp("other_rate", false);
}

TEST_F(RenderLayerTimeTest, NewLayersGetGrowingIdsUntilUuidReplacesThem) {
    RenderLayer* a = addLayer("{}");
    RenderLayer* b = addLayer("{}");
    const std::string prefix = "add_new_layer_";
    ASSERT_EQ(a->layerID().rfind(prefix, 0), 0u);
    // Comparing the two numbers with each other keeps the test independent of where the counting
    // began.
    EXPECT_EQ(std::stoll(b->layerID().substr(prefix.size())), std::stoll(a->layerID().substr(prefix.size())) + 1);
    EXPECT_EQ(addLayer(R"({"uuid": "L7"})")->layerID(), "L7");
}

}  // namespace
