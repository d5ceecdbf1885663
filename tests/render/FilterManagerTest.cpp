// The filter overlays: placement over the output, sliding off it and the visibility test, fading,
// the removal queue, and pictures read back from GL.
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "render/FilterMainComp.h"
#include "render/FilterManager.h"
#include "render/OverlayContextTest.h"
#include "render/RenderContext.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// The output is 1.5 times the filter's 720 x 1280 on both axes (1080 / 720 and 1920 / 1280), so
// stretching the filter over it gives the same scale for x and y.
constexpr int kW = 1080;
constexpr int kH = 1920;

// A 720 x 1280 filter whose main composition is one opaque green solid, plus a second composition.
const char* kFilter = R"({"version": "2.4.0", "type": 4, "fps": 25, "main": "green",
  "assets": [{"key": "tint", "type": 4, "name": "#FF00FF00", "size": [720, 1280]}],
  "comps": [
    {"name": "green", "size": [720, 1280], "fps": 25, "duration": 10, "layers": [
      {"type": 1, "source": "tint", "range": [0, 0, 10], "transform": {"a": [360, 640], "p": [360, 640]}}]},
    {"name": "spare", "size": [8, 8], "fps": 25, "duration": 10, "layers": []}
  ]})";

// Each test starts with a loaded but not yet added filter, so the baseline counts hold only what
// the context had before any overlay. A test adds the filter itself, and drawAndReadPixel() then
// runs a frame and reads one pixel of it.
class FilterManagerTest : public kytest::OverlayContextTest {
protected:
    FilterManagerTest() : OverlayContextTest(kW, kH) {}
    void SetUp() override {
        OverlayContextTest::SetUp();
        mFilters = mContext->filterManager();
        mFilter = loadTemplate(kFilter);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // template that failed to load.
        ASSERT_TRUE(mFilter->isValid());
        // Taken before any addFilter(), so a removal test can demand the exact earlier counts
        // whatever the base fixture registered.
        mCompsBefore = mContext->allComps().size();
        mSourcesBefore = mContext->allSources().size();
    }
    void TearDown() override {
        // The filter's Config outlives the context that borrows it.
        mContext.reset();
        OverlayContextTest::TearDown();
    }

    std::unique_ptr<Config> mFilter;
    // Obtained from mContext, so it must not be used once TearDown() has reset the context.
    FilterManager* mFilters = nullptr;
    size_t mCompsBefore = 0;
    size_t mSourcesBefore = 0;
};

const std::vector<int> kGreenPixel{0, 255, 0, 255};
// What the render shows wherever no filter covers it.
const std::vector<int> kBlackPixel{0, 0, 0, 255};

TEST_F(FilterManagerTest, FilterIsStretchedOverTheOutputAndCountsWhileItOverlapsIt) {
    const std::string name = mFilters->addFilter(mFilter.get(), 0.0f, 0.0f);
    ASSERT_EQ(name, mFilter->mainCompName());
    RenderAVLayer* layer = mFilters->filterLayer(name);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getAnchor(0).x, 360.0f);
    EXPECT_EQ(layer->getAnchor(0).y, 640.0f);
    // With no translation the filter's centre sits on the output's centre: 1080 / 2 = 540 and 1920
    // / 2 = 960.
    EXPECT_EQ(layer->getPosition(0).x, 540.0f);
    EXPECT_EQ(layer->getPosition(0).y, 960.0f);
    EXPECT_EQ(layer->getScale(0).x, 1.5f);
    EXPECT_EQ(layer->getScale(0).y, 1.5f);
    // Comparing with the mask itself demands all of its bits; a plain non-zero test would pass
    // with just one of them set.
    EXPECT_EQ(layer->layerType() & 0x21001, 0x21001);
    EXPECT_EQ(mContext->layers()[mContext->groupRange(LayerGroupTypeFilter)[0]], layer);
    EXPECT_NE(dynamic_cast<FilterMainComp*>(mContext->comp(name)), nullptr);
    EXPECT_EQ(layer->avSource(), mContext->source(name));
    EXPECT_TRUE(mFilters->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(20, 20), kGreenPixel);
    // These two points lie near opposite corners. Unstretched, a centred 720 x 1280 filter would
    // span only 180..900 by 320..1600 and miss both.
    EXPECT_EQ(drawAndReadPixel(1060, 1900), kGreenPixel);

    // A full width to the right: A spans 1080..2160, the output 1..1079.
    mFilters->translateFilter(name, FilterTranslateHorizontal, 1.0f);
    // The direction overload takes a fraction of the output's size: 540 + 1.0 * 1080 = 1620, with
    // y left at the centre.
    EXPECT_EQ(layer->getPosition(0).x, 1620.0f);
    EXPECT_EQ(layer->getPosition(0).y, 960.0f);
    EXPECT_FALSE(mFilters->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(1060, 960), kBlackPixel);

    // Translations replace each other rather than add up. 0.99 * 1080 puts the left edge at
    // 1069.2, still inside the output's 1..1079.
    mFilters->translateFilter(name, FilterTranslateHorizontal, 0.99f);
    EXPECT_TRUE(mFilters->hasVisibleFilter());
    mFilters->translateFilter(name, FilterTranslateVertical, -1.0f);
    // 960 - 1920 = -960, so the filter spans -1920..0 vertically and lies above the output
    // whatever its x.
    EXPECT_EQ(layer->getPosition(0).y, -960.0f);
    EXPECT_FALSE(mFilters->hasVisibleFilter());

    // Half a width: the right half is the filter's, the left half the render's.
    mFilters->translateFilter(name, 540.0f, 0.0f);
    EXPECT_TRUE(mFilters->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(500, 960), kBlackPixel);
    EXPECT_EQ(drawAndReadPixel(580, 960), kGreenPixel);

    // Centred again first, so that being disabled is the only thing left that can hide the filter.
    mFilters->translateFilter(name, 0.0f, 0.0f);
    mFilters->setFilterEnable(name, false);
    EXPECT_FALSE(mFilters->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(540, 960), kBlackPixel);
}

TEST_F(FilterManagerTest, FadeAndAbsentNames) {
    const std::string name = mFilters->addFilter(mFilter.get(), 0.0f, 0.0f);
    mFilters->setFilterAlpha(name, 0.5f);
    EXPECT_EQ(mFilters->getFilterAlpha(name), 0.5f);
    const std::vector<int> half = drawAndReadPixel(540, 960);
    // Half of 255 is 127.5 over black; the tolerance leaves room for rounding in the blend.
    EXPECT_NEAR(half[1], 128, 2);
    EXPECT_EQ(half[0], 0);

    EXPECT_EQ(mFilters->getFilterAlpha("absent"), 0.0f);
    mFilters->setFilterAlpha("absent", 1.0f);
    mFilters->translateFilter("absent", 5.0f, 5.0f);
    mFilters->setFilterEnable("absent", false);
    // The setters above must ignore an unknown name, not create an entry for it.
    EXPECT_EQ(mFilters->filterNames(), std::vector<std::string>{name});

    Config notFilter(kW, kH, 25.0, 10, "x", TemplateNormal);
    // A refused template is reported by an empty name, as is a null one.
    EXPECT_EQ(mFilters->addFilter(&notFilter, 0, 0), "");
    EXPECT_EQ(mFilters->addFilter(nullptr, 0, 0), "");
}

TEST_F(FilterManagerTest, AddingTwiceMakesOneLayerAndRemovalWaitsForTheNextFrame) {
    const std::string name = mFilters->addFilter(mFilter.get(), 0.0f, 0.0f);
    RenderAVLayer* layer = mFilters->filterLayer(name);
    const size_t layers = mContext->layers().size();
    EXPECT_EQ(mFilters->addFilter(mFilter.get(), 10.0f, 20.0f), name);
    EXPECT_EQ(mFilters->filterLayer(name), layer);
    EXPECT_EQ(mContext->layers().size(), layers);
    // The second call moves the existing layer to its new offsets: 540 + 10 and 960 + 20.
    EXPECT_EQ(layer->getPosition(0).x, 550.0f);
    EXPECT_EQ(layer->getPosition(0).y, 980.0f);

    mFilters->removeAll();
    // Still a current filter until the context's next frame.
    EXPECT_EQ(mFilters->filterLayer(name), layer);
    EXPECT_TRUE(mFilters->hasVisibleFilter());
    // The queue is emptied before the frame is rendered, so this very frame no longer shows the
    // filter.
    EXPECT_EQ(drawAndReadPixel(540, 960), kBlackPixel);
    EXPECT_EQ(mFilters->filterLayer(name), nullptr);
    EXPECT_EQ(mFilters->pendingRemovals(), 0u);
    EXPECT_FALSE(mFilters->hasVisibleFilter());
    // No filter layer, composition or source is left.
    const std::vector<int> group = mContext->groupRange(LayerGroupTypeFilter);
    // The range's start equals its end when the group holds no layer.
    EXPECT_EQ(group[0], group[1]);
    EXPECT_EQ(mContext->allComps().size(), mCompsBefore);
    EXPECT_EQ(mContext->allSources().size(), mSourcesBefore);
    EXPECT_EQ(mContext->comp(name), nullptr);

    // Names that are not filters are dropped from the queue without a sound.
    mFilters->removeFilter("absent");
    // Drawing a frame is what works through the queue; the pixel itself does not matter here.
    drawAndReadPixel(0, 0);
    EXPECT_EQ(mFilters->pendingRemovals(), 0u);
}

TEST_F(FilterManagerTest, ClearingAllRemovesEveryFilterAtOnce) {
    mFilters->addFilter(mFilter.get(), 0.0f, 0.0f);
    mFilters->removeFilter(mFilter->mainCompName());
    // No frame is drawn in this test, so this call alone must empty the queue and delete the
    // layer's composition and source.
    mFilters->clearRemovedFilter(true);
    EXPECT_TRUE(mFilters->filterNames().empty());
    EXPECT_EQ(mFilters->pendingRemovals(), 0u);
    EXPECT_EQ(mContext->allComps().size(), mCompsBefore);
    EXPECT_EQ(mContext->allSources().size(), mSourcesBefore);
}

TEST_F(FilterManagerTest, TheFiltersMainCompositionLoops) {
    const std::string name = mFilters->addFilter(mFilter.get(), 0.0f, 0.0f);
    RenderComp* comp = mContext->comp(name);
    ASSERT_NE(comp, nullptr);
    EXPECT_TRUE(comp->setCurrentCompTime(TimeUnit(static_cast<int64_t>(23), 25.0)));
    // The composition is 10 frames long, so frame 23 falls on 23 - 2 * 10 = 3.
    EXPECT_EQ(comp->currentLocalTime().frame(), 3);
    EXPECT_TRUE(comp->setCurrentCompTime(TimeUnit(static_cast<int64_t>(-1), 25.0)));
    // Times before the start wrap too: -1 + 10 = 9, the last frame, rather than being held at 0.
    EXPECT_EQ(comp->currentLocalTime().frame(), 9);
}

}  // namespace

namespace {

// A source registered under the filter's name before the filter came belongs to its maker: the
// filter's removal must not delete it.
TEST_F(FilterManagerTest, RemovalLeavesASourceTheFilterDidNotMake) {
    const std::string name = mFilter->mainCompName();
    ASSERT_EQ(mContext->createSolidSource(Color(1.0f, 0.0f, 0.0f, 1.0f), 8, 8, name, "{}"), name);
    AVSource* foreign = mContext->source(name);
    // A source already holding the name does not stop the filter from being added under it.
    ASSERT_EQ(mFilters->addFilter(mFilter.get(), 0.0f, 0.0f), name);
    mFilters->removeAll();
    drawAndReadPixel(0, 0);
    // Comparing pointers shows that the original source survived, not a new one under the same
    // name. The composition, which came with the filter, is still removed.
    EXPECT_EQ(mContext->source(name), foreign);
    EXPECT_EQ(mContext->comp(name), nullptr);
}

}  // namespace
