/*
 * Builds small composition trees and checks the queries that walk them: finding layers by UI key,
 * collecting the spans over which sources play, and collecting the source times needed at one
 * moment. Tree owns the render manager that acts as the root composition. A nested composition
 * joins the walk through a layer that shows a source made from it, so the tests call nested, then
 * compSource, then add. Time results come back in maps under the source's key.
 */
#include "comp/CompTreeQuery.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "source/ImageLoader.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/TemplateType.h"
#include "template/WyReplaceableAssetInfo.h"

using namespace Orrin::Core;

namespace {

// A root composition (the render manager) with helpers to add layers showing sources.
class Tree {
public:
    Tree() : config(100, 100, 25.0, 500, "main", TemplateNormal) {
        manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    }

    // createPreComp registers the composition under name and the lookup then fetches it. It is not
    // part of the root's layers until a layer shows it through compSource.
    RenderComp* nested(const std::string& name) {
        manager->createPreComp(100, 100, 500, 25.0, name);
        return manager->comp(name);
    }

    // A layer of comp with a UI key, showing source (may be null).
    RenderAVLayer* add(RenderComp* comp, const std::string& uiKey, AVSource* source = nullptr) {
        auto* layer = new RenderAVLayer(comp);
        layer->setUIKey(uiKey);
        if (source != nullptr) {
            // The link is made from both ends: the layer is given its source, and the source is
            // told which layer uses it. A null source skips both, which is enough for tests that
            // look at keys.
            layer->setAVSource(source);
            source->useThisSource(layer);
        }
        comp->addLayer(layer, false, LayerGroupTypeTemplate);
        return layer;
    }

    AVSource* solid(const std::string& key) {
        manager->createSolidSource(Color(1, 0, 0, 1), 4, 4, key, "");
        return manager->source(key);
    }

    AVSource* compSource(RenderComp* comp, const std::string& key) {
        manager->createCompSource(comp, key, "");
        return manager->source(key);
    }

    // Declared before the manager, which is built on a pointer to it: members are destroyed in
    // reverse order, so the manager goes first while its config still exists.
    Config config;
    std::unique_ptr<RenderManager> manager;
};

TEST(CompTreeQueryTest, UIKeyLookupsExactPrefixAndDepthFirst) {
    Tree t;
    RenderComp* inner = t.nested("inner");
    RenderAVLayer* b = t.add(inner, "x");
    t.add(inner, "img_inner");
    RenderAVLayer* blank = t.add(t.manager.get(), "");
    RenderAVLayer* a = t.add(t.manager.get(), "x", t.compSource(inner, "innerSource"));
    RenderAVLayer* c = t.add(t.manager.get(), "x");
    RenderAVLayer* img = t.add(t.manager.get(), "img");
    RenderAVLayer* img1 = t.add(t.manager.get(), "img_1");
    RenderAVLayer* imgA = t.add(t.manager.get(), "imgA");
    t.add(t.manager.get(), "im");
    t.add(t.manager.get(), "Img");
    (void)blank;

    EXPECT_EQ(CompTreeQuery::getLayerByUIKey(t.manager.get(), ""), nullptr);  // even with a layer keyed ""
    // Three layers carry the key x. The single lookup gives the first one met in the root, a,
    // which was added before c.
    EXPECT_EQ(CompTreeQuery::getLayerByUIKey(t.manager.get(), "x"), a);
    EXPECT_EQ(CompTreeQuery::getLayerByUIKey(t.manager.get(), "none"), nullptr);

    std::vector<RenderLayer*> found;
    CompTreeQuery::digLayersByUIKey(t.manager.get(), "", found);
    EXPECT_TRUE(found.empty());
    // A layer that matches comes before the contents of the composition it shows, so the order is
    // a, then b inside it, then c, although b was added first.
    CompTreeQuery::digLayersByUIKey(t.manager.get(), "x", found);
    EXPECT_EQ(found, (std::vector<RenderLayer*>{a, b, c}));

    found.clear();
    CompTreeQuery::getLayersWithUIKeyStartWith(t.manager.get(), "img", found);
    // im is shorter than the prefix and Img differs in case, so neither matches. img_inner is
    // absent because this call stays in the composition it is given.
    EXPECT_EQ(found, (std::vector<RenderLayer*>{img, img1, imgA}));
    found.clear();
    CompTreeQuery::digLayersWithUIKeyStartWith(t.manager.get(), "img", found);
    ASSERT_EQ(found.size(), 4u);  // with the nested img_inner, after a's turn
    // Layer a was added before img, so the match inside its nested composition comes ahead of the
    // root's own matches.
    EXPECT_EQ(found[0]->uiKey(), "img_inner");
    found.clear();
    // An empty prefix begins any string, yet it finds nothing, just as the empty exact key does.
    CompTreeQuery::getLayersWithUIKeyStartWith(t.manager.get(), "", found);
    EXPECT_TRUE(found.empty());
}

// Times are in seconds. The fields not set here keep the defaults of TimeData.
TimeData window(double start, double end, double offset) {
    TimeData w;
    w.start = start;
    w.end = end;
    w.offset = offset;
    return w;
}

TEST(CompTreeQueryTest, SourceTimeRangeSpans) {
    Tree t;
    AVSource* source = t.solid("solid");
    WyReplaceableAssetInfo attribute(0.5f);
    attribute.loop = 1;
    attribute.clipStart = 0.25;
    attribute.clipEnd = 3.0;
    source->setSourceExtraAttribute(attribute);
    RenderAVLayer* layer = t.add(t.manager.get(), "", source);
    layer->setLayerStartTime(TimeUnit(1.0, 25.0));
    layer->setLayerInPoint(TimeUnit(2.0, 25.0));
    layer->setLayerDuration(TimeUnit(4.0, 25.0));

    // A span starts at the window's start plus the in point 2 and lasts 4, cut at the window's
    // end; its offset is the window's offset plus the layer start time 1. Window 3 to 10 gives 3 +
    // 2 = 5 and 5 + 4 = 9, while window 3 to 7 cuts that 9 to 7.
    struct Case {
        TimeData window;
        double start, end, offset;
    } cases[] = {{window(0, 5, 0), 2, 5, 1}, {window(3, 10, 0), 5, 9, 1}, {window(3, 7, 0), 5, 7, 1}};
    for (const Case& c : cases) {
        std::map<std::string, std::vector<TimeData>> spans;
        CompTreeQuery::sourceTimeRange(t.manager.get(), spans, c.window);
        // The subscript adds an empty list for a missing key, so the size is asserted before
        // front() is called, which is undefined on an empty list.
        ASSERT_EQ(spans["solid"].size(), 1u) << c.window.start;
        const TimeData& s = spans["solid"].front();
        EXPECT_DOUBLE_EQ(s.start, c.start);
        EXPECT_DOUBLE_EQ(s.end, c.end);
        EXPECT_DOUBLE_EQ(s.offset, c.offset);
        EXPECT_DOUBLE_EQ(s.clipStart, 0.25);
        EXPECT_DOUBLE_EQ(s.clipEnd, 3.0);
        EXPECT_TRUE(s.loop);
        EXPECT_FLOAT_EQ(s.volume, 0.5f);
    }

    // A stretched layer plays silently.
    layer->setStretch(2.0);
    std::map<std::string, std::vector<TimeData>> spans;
    CompTreeQuery::sourceTimeRange(t.manager.get(), spans, window(0, 5, 0));
    // The span is still listed, with volume 0 in place of the 0.5 set above.
    ASSERT_EQ(spans["solid"].size(), 1u);
    EXPECT_FLOAT_EQ(spans["solid"].front().volume, 0.0f);
}

TEST(CompTreeQueryTest, ShortSpansAreDroppedWithTheirNestedLayers) {
    Tree t;
    RenderComp* inner = t.nested("inner");
    RenderAVLayer* deep = t.add(inner, "", t.solid("deep"));
    deep->setLayerDuration(TimeUnit(10.0, 25.0));
    RenderAVLayer* holder = t.add(t.manager.get(), "", t.compSource(inner, "inner"));
    holder->setLayerInPoint(TimeUnit(1.0, 25.0));
    holder->setLayerDuration(TimeUnit(3.0, 25.0));

    std::map<std::string, std::vector<TimeData>> spans;
    CompTreeQuery::sourceTimeRange(t.manager.get(), spans, window(0, 10, 0));
    // The holder covers 1 to 4. The deep layer would run from 1 + 0 to 1 + 10 = 11, but it is held
    // to the holder's end, 4.
    ASSERT_EQ(spans["inner"].size(), 1u);
    ASSERT_EQ(spans["deep"].size(), 1u);
    EXPECT_DOUBLE_EQ(spans["deep"].front().start, 1.0);  // the nested time 0 lies at root time 1
    EXPECT_DOUBLE_EQ(spans["deep"].front().end, 4.0);

    // Needed for the emptiness check below, since the map still holds the spans of the first
    // query.
    spans.clear();
    CompTreeQuery::sourceTimeRange(t.manager.get(), spans, window(0, 1.005, 0));  // 0.005 s of the holder
    EXPECT_TRUE(spans.empty());
}

TEST(CompTreeQueryTest, SourceTimesOfVisibleEnabledLayersThroughNestedCompositions) {
    Tree t;
    kytest::TempDir dir;
    const std::string png = dir.file("p.png");
    const std::vector<uint8_t> pixels(4 * 4 * 4, 128);
    // A row is 16 bytes long: 4 pixels of 4 bytes.
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(pixels.data(), 4, 4, 16, png));
    auto picture = [&](const std::string& key) {
        t.manager->createAVFileSource(png, key, 0.0, "");
        return t.manager->source(key);
    };
    RenderComp* inner = t.nested("inner");
    RenderAVLayer* deep = t.add(inner, "", picture("deep"));
    deep->setLayerDuration(TimeUnit(10.0, 25.0));
    RenderAVLayer* holder = t.add(t.manager.get(), "", t.compSource(inner, "inner"));
    holder->setLayerDuration(TimeUnit(5.0, 25.0));
    RenderAVLayer* off = t.add(t.manager.get(), "", picture("off"));
    off->setLayerDuration(TimeUnit(5.0, 25.0));
    // Its range covers time 1, so being disabled is what keeps it out of the result.
    off->setEnabled(false);
    RenderAVLayer* late = t.add(t.manager.get(), "", picture("late"));
    late->setLayerInPoint(TimeUnit(4.0, 25.0));
    late->setLayerDuration(TimeUnit(1.0, 25.0));
    t.add(t.manager.get(), "", picture("shown"))->setLayerDuration(TimeUnit(5.0, 25.0));

    std::map<std::string, std::vector<double>> needed;
    CompTreeQuery::generateSourceTime(t.manager.get(), TimeUnit(1.0, 25.0), needed);
    // At time 1 the late layer has not begun. The still pictures are asked for at time 0 although
    // the root stands at 1, and the composition source inner gets no entry of its own, just the
    // picture inside it.
    const std::map<std::string, std::vector<double>> expected{{"deep", {0.0}}, {"shown", {0.0}}};
    EXPECT_EQ(needed, expected);
    needed.clear();
    // Inside the range of late, which runs from 4 to 5.
    CompTreeQuery::generateSourceTime(t.manager.get(), TimeUnit(4.5, 25.0), needed);
    EXPECT_EQ(needed.count("late"), 1u);
}

}  // namespace
