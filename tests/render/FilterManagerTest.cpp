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

class FilterManagerTest : public kytest::OverlayContextTest {
protected:
    FilterManagerTest() : OverlayContextTest(kW, kH) {}
    void SetUp() override {
        OverlayContextTest::SetUp();
        filters_ = context_->filterManager();
        filter_ = loadTemplate(kFilter);
        ASSERT_TRUE(filter_->isValid());
        compsBefore_ = context_->allComps().size();
        sourcesBefore_ = context_->allSources().size();
    }
    void TearDown() override {
        // The filter's Config outlives the context that borrows it.
        context_.reset();
        OverlayContextTest::TearDown();
    }

    std::unique_ptr<Config> filter_;
    FilterManager* filters_ = nullptr;
    size_t compsBefore_ = 0;
    size_t sourcesBefore_ = 0;
};

const std::vector<int> kGreenPixel{0, 255, 0, 255};
const std::vector<int> kBlackPixel{0, 0, 0, 255};

TEST_F(FilterManagerTest, FilterIsStretchedOverTheOutputAndCountsWhileItOverlapsIt) {
    const std::string name = filters_->addFilter(filter_.get(), 0.0f, 0.0f);
    ASSERT_EQ(name, filter_->mainCompName());
    RenderAVLayer* layer = filters_->filterLayer(name);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getAnchor(0).x, 360.0f);
    EXPECT_EQ(layer->getAnchor(0).y, 640.0f);
    EXPECT_EQ(layer->getPosition(0).x, 540.0f);
    EXPECT_EQ(layer->getPosition(0).y, 960.0f);
    EXPECT_EQ(layer->getScale(0).x, 1.5f);
    EXPECT_EQ(layer->getScale(0).y, 1.5f);
    EXPECT_EQ(layer->layerType() & 0x21001, 0x21001);
    EXPECT_EQ(context_->layers()[context_->groupRange(LayerGroupTypeFilter)[0]], layer);
    EXPECT_NE(dynamic_cast<FilterMainComp*>(context_->comp(name)), nullptr);
    EXPECT_EQ(layer->avSource(), context_->source(name));
    EXPECT_TRUE(filters_->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(20, 20), kGreenPixel);
    EXPECT_EQ(drawAndReadPixel(1060, 1900), kGreenPixel);

    // A full width to the right: A spans 1080..2160, the output 1..1079.
    filters_->translateFilter(name, FilterTranslateHorizontal, 1.0f);
    EXPECT_EQ(layer->getPosition(0).x, 1620.0f);
    EXPECT_EQ(layer->getPosition(0).y, 960.0f);
    EXPECT_FALSE(filters_->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(1060, 960), kBlackPixel);

    filters_->translateFilter(name, FilterTranslateHorizontal, 0.99f);
    EXPECT_TRUE(filters_->hasVisibleFilter());
    filters_->translateFilter(name, FilterTranslateVertical, -1.0f);
    EXPECT_EQ(layer->getPosition(0).y, -960.0f);
    EXPECT_FALSE(filters_->hasVisibleFilter());

    // Half a width: the right half is the filter's, the left half the render's.
    filters_->translateFilter(name, 540.0f, 0.0f);
    EXPECT_TRUE(filters_->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(500, 960), kBlackPixel);
    EXPECT_EQ(drawAndReadPixel(580, 960), kGreenPixel);

    filters_->translateFilter(name, 0.0f, 0.0f);
    filters_->setFilterEnable(name, false);
    EXPECT_FALSE(filters_->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(540, 960), kBlackPixel);
}

TEST_F(FilterManagerTest, FadeAndAbsentNames) {
    const std::string name = filters_->addFilter(filter_.get(), 0.0f, 0.0f);
    filters_->setFilterAlpha(name, 0.5f);
    EXPECT_EQ(filters_->getFilterAlpha(name), 0.5f);
    const std::vector<int> half = drawAndReadPixel(540, 960);
    EXPECT_NEAR(half[1], 128, 2);
    EXPECT_EQ(half[0], 0);

    EXPECT_EQ(filters_->getFilterAlpha("absent"), 0.0f);
    filters_->setFilterAlpha("absent", 1.0f);
    filters_->translateFilter("absent", 5.0f, 5.0f);
    filters_->setFilterEnable("absent", false);
    EXPECT_EQ(filters_->filterNames(), std::vector<std::string>{name});

    Config notFilter(kW, kH, 25.0, 10, "x", TemplateNormal);
    EXPECT_EQ(filters_->addFilter(&notFilter, 0, 0), "");
    EXPECT_EQ(filters_->addFilter(nullptr, 0, 0), "");
}

TEST_F(FilterManagerTest, AddingTwiceMakesOneLayerAndRemovalWaitsForTheNextFrame) {
    const std::string name = filters_->addFilter(filter_.get(), 0.0f, 0.0f);
    RenderAVLayer* layer = filters_->filterLayer(name);
    const size_t layers = context_->layers().size();
    EXPECT_EQ(filters_->addFilter(filter_.get(), 10.0f, 20.0f), name);
    EXPECT_EQ(filters_->filterLayer(name), layer);
    EXPECT_EQ(context_->layers().size(), layers);
    EXPECT_EQ(layer->getPosition(0).x, 550.0f);
    EXPECT_EQ(layer->getPosition(0).y, 980.0f);

    filters_->removeAll();
    // Still a current filter until the context's next frame.
    EXPECT_EQ(filters_->filterLayer(name), layer);
    EXPECT_TRUE(filters_->hasVisibleFilter());
    EXPECT_EQ(drawAndReadPixel(540, 960), kBlackPixel);
    EXPECT_EQ(filters_->filterLayer(name), nullptr);
    EXPECT_EQ(filters_->pendingRemovals(), 0u);
    EXPECT_FALSE(filters_->hasVisibleFilter());
    // No filter layer, composition or source is left.
    const std::vector<int> group = context_->groupRange(LayerGroupTypeFilter);
    EXPECT_EQ(group[0], group[1]);
    EXPECT_EQ(context_->allComps().size(), compsBefore_);
    EXPECT_EQ(context_->allSources().size(), sourcesBefore_);
    EXPECT_EQ(context_->comp(name), nullptr);

    // Names that are not filters are dropped from the queue without a sound.
    filters_->removeFilter("absent");
    drawAndReadPixel(0, 0);
    EXPECT_EQ(filters_->pendingRemovals(), 0u);
}

TEST_F(FilterManagerTest, ClearingAllRemovesEveryFilterAtOnce) {
    filters_->addFilter(filter_.get(), 0.0f, 0.0f);
    filters_->removeFilter(filter_->mainCompName());
    filters_->clearRemovedFilter(true);
    EXPECT_TRUE(filters_->filterNames().empty());
    EXPECT_EQ(filters_->pendingRemovals(), 0u);
    EXPECT_EQ(context_->allComps().size(), compsBefore_);
    EXPECT_EQ(context_->allSources().size(), sourcesBefore_);
}

TEST_F(FilterManagerTest, TheFiltersMainCompositionLoops) {
    const std::string name = filters_->addFilter(filter_.get(), 0.0f, 0.0f);
    RenderComp* comp = context_->comp(name);
    ASSERT_NE(comp, nullptr);
    EXPECT_TRUE(comp->setCurrentCompTime(TimeUnit(static_cast<int64_t>(23), 25.0)));
    EXPECT_EQ(comp->currentLocalTime().frame(), 3);
    EXPECT_TRUE(comp->setCurrentCompTime(TimeUnit(static_cast<int64_t>(-1), 25.0)));
    EXPECT_EQ(comp->currentLocalTime().frame(), 9);
}

}  // namespace

namespace {

// A source registered under the filter's name before the filter came belongs to its maker: the
// filter's removal must not delete it.
TEST_F(FilterManagerTest, RemovalLeavesASourceTheFilterDidNotMake) {
    const std::string name = filter_->mainCompName();
    ASSERT_EQ(context_->createSolidSource(Color(1.0f, 0.0f, 0.0f, 1.0f), 8, 8, name, "{}"), name);
    AVSource* foreign = context_->source(name);
    ASSERT_EQ(filters_->addFilter(filter_.get(), 0.0f, 0.0f), name);
    filters_->removeAll();
    drawAndReadPixel(0, 0);
    EXPECT_EQ(context_->source(name), foreign);
    EXPECT_EQ(context_->comp(name), nullptr);
}

}  // namespace
