// A running template's overlays: a watermark shown only in its time range in the exported file,
// the background colour, and the filter swipe's movements and hand-over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BoundTemplate.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyFilter.h"
#include "api/template/KyTemplate.h"
#include "comp/RenderAVLayer.h"
#include "foundation/TimeUnit.h"
#include "render/FilterManager.h"
#include "render/RenderContext.h"
#include "support/PictureUtil.h"
#include "support/SessionExport.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace {

// The JSON builders below spell these sizes out as 320, 240 and the centre 160, 120 instead of
// using the constants, so a change here has to be made in both strings too.
constexpr int kW = 320;
constexpr int kH = 240;

// A black template of kW × kH at 25 fps lasting frames.
std::string blackTemplate(int frames) {
    // With no assets and no layers the picture is plain opaque black (the colour is alpha first),
    // so anything else a test sees comes from an overlay.
    return R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [],
      "comps": [{"name": "main", "size": [320, 240], "fps": 25, "duration": )" +
           std::to_string(frames) + R"(, "bg": "#FF000000", "layers": []}]})";
}

// A filter template tinting with colour; its main composition (its id) is named name.
std::string filterTemplate(const std::string& name, const std::string& colour) {
    // The colour is passed as the asset's name, and its first two digits are the alpha:
    // "#8000FF00" is green at about half opacity. Anchor and position are both the centre, so an
    // unmoved filter reads as position (160, 120), the 0.5 in the swipe checks.
    return R"({"version": "2.4.0", "type": 4, "fps": 25, "main": ")" + name + R"(",
      "assets": [{"key": "tint", "type": 4, "name": ")" +
           colour + R"(", "size": [320, 240]}],
      "comps": [{"name": ")" +
           name + R"(", "size": [320, 240], "fps": 25, "duration": 10, "layers": [
        {"type": 1, "source": "tint", "range": [0, 0, 10], "transform": {"a": [160, 120], "p": [160, 120]}}]}]})";
}

// The templates are written under mDir, a fixture member, so the folder outlives every template
// and filter a test body holds.
class KyTemplateOverlaysTest : public ::testing::Test {
protected:
    std::shared_ptr<KyTemplate> openTemplate(int frames, uint32_t type = KyTemplate::TypePreview) {
        return KyTemplate::create(kytest::writeTemplate(mDir.file("t"), blackTemplate(frames)), type);
    }
    // The name serves both as folder and as main composition, so filters used in one test need
    // different names.
    std::shared_ptr<KyFilter> filter(const std::string& name, const std::string& colour) {
        return KyFilter::createWithFilePath(kytest::writeTemplate(mDir.file(name), filterTemplate(name, colour)));
    }
    kytest::TempDir mDir;
};

// The position is read at time 0. A filter without a layer gives -1e9, which fails the comparison
// instead of dereferencing null.
float centreX(Orrin::Core::FilterManager& filters, const std::string& id) {
    Orrin::Core::RenderAVLayer* layer = filters.filterLayer(id);
    return layer ? layer->getPosition(0).x : -1e9f;
}

float centreY(Orrin::Core::FilterManager& filters, const std::string& id) {
    Orrin::Core::RenderAVLayer* layer = filters.filterLayer(id);
    return layer ? layer->getPosition(0).y : -1e9f;
}

}  // namespace

TEST_F(KyTemplateOverlaysTest, WatermarkIsInTheExportOnlyWithinItsTimeRange) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    const std::string red = mDir.file("red.png");
    ASSERT_EQ(kytest::runCommand("convert -size 64x64 xc:red '" + red + "'"), 0);
    auto t = openTemplate(250);
    ASSERT_TRUE(t && t->isVaild());
    EXPECT_FALSE(t->addWaterMark(red, {100, 100}, {1, 1}, 3, 2).has_value()) << "no context bound";

    Orrin::Core::Mp4WriterSettings settings;
    settings.path = mDir.file("out.mp4");
    settings.width = kW;
    settings.height = kH;
    settings.frameRate = 25;
    auto session = kytest::bindTemplate(t, settings);
    ASSERT_TRUE(session && session->renderContext());
    // Start 3 s and length 2 s: at 25 fps the mark covers about frames 75 to 124, so of the frames
    // checked below only 100 falls inside.
    const std::optional<std::string> id = t->addWaterMark(red, {100, 100}, {1, 1}, 3, 2);
    ASSERT_TRUE(id.has_value());
    // Another one, removed again: only the first is drawn.
    const std::optional<std::string> gone = t->addWaterMark(red, {0, 0}, {1, 1}, 0, 0);
    ASSERT_TRUE(gone.has_value());
    t->removeWaterMark(*gone);

    ASSERT_EQ(kytest::exportWholeComposition(*session), 250);
    session.reset();

    // 2.5 s, 4.0 s and 5.5 s at 25 fps.
    for (const auto& [frame, shown] : {std::pair{62, false}, std::pair{100, true}, std::pair{137, false}}) {
        const std::vector<uint8_t> picture = kytest::ffmpegFrame(settings.path, frame, "rgba");
        ASSERT_EQ(picture.size(), size_t(kW) * kH * 4);
        const uint8_t* p = &picture[(size_t(100) * kW + 100) * 4];
        // Wide limits instead of exact red, because video encoding and the conversion back to RGB
        // shift the values.
        const bool isRed = p[0] > 180 && p[1] < 80 && p[2] < 80;
        EXPECT_EQ(isRed, shown) << "frame " << frame << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        // Pixel (10, 10) is where a 64 × 64 picture placed at {0, 0} would show.
        const uint8_t* corner = &picture[(size_t(10) * kW + 10) * 4];
        EXPECT_LT(corner[0], 60) << "the removed watermark is not drawn, frame " << frame;
    }
}

TEST_F(KyTemplateOverlaysTest, BackgroundColourGoesToTheConfig) {
    auto t = openTemplate(25);
    t->setBackgroundColor({0.25, 0.5, 1.0, 1.0});
    EXPECT_EQ(t->backgroundColor().green, 0.5);
    EXPECT_FLOAT_EQ(EngineAccess::config(*t)->backgroundColor().r, 0.25f);
}

TEST_F(KyTemplateOverlaysTest, SwipeMovesBothFiltersAndHandsOverAtTheEnd) {
    auto t = openTemplate(25);
    auto session = kytest::bindTemplate(t);
    ASSERT_TRUE(session && session->renderContext());
    // The manager belongs to the session's render context, so this reference is good only until
    // the session is reset.
    Orrin::Core::FilterManager& filters = *session->renderContext()->filterManager();
    auto applied = filter("applied", "#8000FF00");
    auto next = filter("next", "#800000FF");
    auto other = filter("other", "#80FF0000");
    ASSERT_TRUE(applied && next && other);

    t->setFilter(applied);
    const std::string appliedId = t->filterId();
    EXPECT_FALSE(appliedId.empty());
    EXPECT_EQ(t->getCurrentFilter(), applied);
    t->preloadFilter(next, 1);
    const std::string nextId = t->directionDic().at(1);
    // Centres rest at 160. The applied filter goes to 288 and the preloaded one to -32, exactly
    // one width (320) to its left, so the two pictures stay edge to edge.
    t->transitToFilter(1, 0.4f);
    EXPECT_NEAR(centreX(filters, nextId), kW * (0.5f - 0.6f), 1e-3) << "preloaded moved by -0.6";
    EXPECT_NEAR(centreX(filters, appliedId), kW * (0.5f + 0.4f), 1e-3) << "applied moved by +0.4";
    // The offset counts from the rest position, not from the last call: the applied filter goes
    // from 288 to 32, not back to 160.
    t->transitToFilter(0, 0.4f);
    EXPECT_NEAR(centreX(filters, appliedId), kW * (0.5f - 0.4f), 1e-3);
    EXPECT_FALSE(filters.filterLayer(nextId)->enabled()) << "not the direction being swiped";

    // Vertical, past the end: the movement stops at a whole height and the swipe completes.
    t->preloadFilter(other, 3);
    const std::string otherId = t->directionDic().at(3);
    // 1.5 counts as 1.0: the new filter ends at 120 and the former at 360, one height below. The
    // former is then filed under the opposite direction, 2, and the used entry 3 is dropped.
    t->transitToFilter(3, 1.5f);
    EXPECT_EQ(t->filterId(), otherId);
    EXPECT_NEAR(centreY(filters, otherId), kH * 0.5f, 1e-3) << "back in place";
    ASSERT_EQ(t->directionDic().count(2), 1u);
    EXPECT_EQ(t->directionDic().at(2), appliedId) << "a swipe back returns to the former filter";
    EXPECT_EQ(t->directionDic().count(3), 0u);
    EXPECT_NEAR(centreY(filters, appliedId), kH * (0.5f + 1.0f), 1e-3);

    // With nothing preloaded for a direction a completed swipe leaves no filter applied.
    t->transitToFilter(0, 1.0f);
    EXPECT_EQ(t->filterId(), "");
    EXPECT_EQ(t->getCurrentFilter(), nullptr);

    t->setFilter(applied);
    t->setFilterAlpha(0.3f);
    EXPECT_FLOAT_EQ(applied->alpha(), 0.3f);
    // Unlike the completed swipe above, which empties the id, this keeps it, so a non-empty
    // filterId() does not prove that a filter is applied; getCurrentFilter() tells.
    t->setFilter(nullptr);
    EXPECT_EQ(t->filterId(), appliedId) << "the removed filter's id stays";
    EXPECT_EQ(t->getCurrentFilter(), nullptr);
    // Reset by hand so that the session goes while the filters still exist; at the end of the
    // scope they, declared later, would be destroyed first.
    session.reset();
}
