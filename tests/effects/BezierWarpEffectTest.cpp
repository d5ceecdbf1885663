/*
 * Loads BezierWarpEffect from JSON patches and checks the curve formula, the canvas growth, the
 * drawn pixels, the handling of bad records, and cloning. A patch is 24 numbers, twelve points
 * clockwise from the top-left corner. straightPatch builds one, warpJson wraps it in an effect
 * document, and warp loads that into an effect. From there willExtendLayerSize gives the canvas
 * and offset for a frame, and drawEffect gives the pixels. The fixture tests call makeLayer before
 * they load an effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/geometry/BezierWarpEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// The 24 numbers of an unbent patch over the rectangle (x, y, w, h): tangents at a third and two
// thirds of each straight edge.
std::vector<float> straightPatch(float x, float y, float w, float h) {
    // With tangents at even thirds the cubic runs evenly along the edge, so such a patch moves or
    // scales the picture without bending it. For (0, 0, 96, 64) the top edge is (0, 0), (32, 0),
    // (64, 0), (96, 0). The list alternates x and y, so indices 3 and 5 are the heights of the two
    // top tangents, which a later test changes.
    const float l = x, r = x + w, t = y, b = y + h;
    return {l,
            t,
            l + w / 3,
            t,
            l + 2 * w / 3,
            t,  // top-left, tangents 0, 1
            r,
            t,
            r,
            t + h / 3,
            r,
            t + 2 * h / 3,  // top-right, tangents 2, 3
            r,
            b,
            r - w / 3,
            b,
            r - 2 * w / 3,
            b,  // bottom-right, tangents 4, 5
            l,
            b,
            l,
            b - h / 3,
            l,
            b - 2 * h / 3};  // bottom-left, tangents 6, 7
}

using kytest::numberList;

std::string warpJson(const std::vector<float>& n) {
    return R"({"name": "ADBE BEZMESH", "data": {"corner": )" + numberList(n) + "}}";
}

class BezierWarpEffectTest : public kytest::EffectHarness {
protected:
    // config may stay null while the corner numbers stand in the document itself. The tests pass
    // one where corner names a data file.
    std::unique_ptr<BezierWarpEffect> warp(const std::string& effectJson, Config* config = nullptr) {
        return loaded<BezierWarpEffect>(effectJson, config);
    }
};

TEST(BezierWarpPoint, PowerFormEqualsTheBernsteinForm) {
    const float cases[][4] = {{0, 1, 2, 3}, {5, -20, 40, 7}, {-3, 100, -100, 3}};
    for (const auto& c : cases) {
        // 0.125 is exact in binary, so adding it up reaches 1.0 precisely and both ends of the
        // curve are tested. The reference works in double, and the tolerance leaves room for float
        // rounding with coefficients up to 100.
        for (float t = 0.0f; t <= 1.0f; t += 0.125f) {
            const double s = 1.0 - t;
            const double bernstein = c[0] * s * s * s + 3 * c[1] * t * s * s + 3 * c[2] * t * t * s + c[3] * t * t * t;
            EXPECT_NEAR(BezierWarpEffect::bezierPoint(c[0], c[1], c[2], c[3], t), bernstein, 1e-4) << t;
        }
    }
}

TEST_F(BezierWarpEffectTest, StraightPatchLeavesThePictureAndTheCanvas) {
    makeLayer(96, 64);
    auto effect = warp(warpJson(straightPatch(0, 0, 96, 64)));
    LayerSizeExtendData copy = canvas();
    // False means that the patch fits the canvas as it is. The call works on a copy and the size
    // is checked too, because a wrong answer could come with a changed size.
    EXPECT_FALSE(effect->willExtendLayerSize(copy, 0));
    EXPECT_EQ(copy.extendedSize, Vec2i(96, 64));
    EXPECT_NEAR(effect->bounds().width, 96.0f, 1e-4);
    EXPECT_EQ(effect->meshVertices().size(), size_t(20 * 20 * 6 * 6));
    EXPECT_EQ(effect->outline().size(), 80u);
    const Picture ramp = kytest::uvRamp(96, 64);
    Vec2i size;
    const Picture ours = drawEffect(*effect, texture(ramp, 96, 64), 0, &size);
    ASSERT_EQ(size, Vec2i(96, 64));
    // Two pixels on each side are left out because alpha fades along the patch border. The crops
    // below take the same region, x 2 to 93 and y 2 to 61. The mean bounds the general error and
    // the maximum catches a single bad pixel.
    auto offFringe = [](int x, int y) { return x >= 2 && y >= 2 && x < 94 && y < 62; };
    EXPECT_LE(kytest::meanAbsDifference(ours, ramp, 96, 64, offFringe), 2.0);
    EXPECT_LE(kytest::maxChannelDifference(kytest::crop(ours, 96, 2, 2, 92, 60), kytest::crop(ramp, 96, 2, 2, 92, 60)),
              2);
    // The fringe fades alpha only at the border.
    EXPECT_LT(ours[3], 255);
    // A flipped texture comes out upright too.
    const Picture flipped = drawEffect(*effect, texture(ramp, 96, 64, true));
    EXPECT_LE(
        kytest::maxChannelDifference(kytest::crop(flipped, 96, 2, 2, 92, 60), kytest::crop(ramp, 96, 2, 2, 92, 60)), 2);
}

TEST_F(BezierWarpEffectTest, BentAndMovedPatchesGrowTheCanvasToTheirBounds) {
    makeLayer(100, 50);
    struct Case {
        std::vector<float> patch;
        Vec2 offset;
        Vec2i size;
    };
    std::vector<float> bulge = straightPatch(0, 0, 100, 50);
    // At the middle of the edge each tangent has weight 3/8, so two tangents at -30 give 2 * 0.375
    // * -30 = -22.5.
    bulge[3] = bulge[5] = -30.0f;  // top tangents 30 up: the top edge rises 22.5 at its middle
    std::vector<float> wide = straightPatch(0, 0, 640.9f, 50);
    // The expected offset is the patch's smallest x and y with the sign turned, which brings its
    // corner to the origin. Sizes are cut to whole pixels: 50 + 22.5 = 72.5 gives 72, and 640.9
    // gives 640. The first row keeps its size of 100 x 50 yet still counts as an extension,
    // because the patch lies elsewhere.
    const std::vector<Case> cases = {
        {straightPatch(-200, -120, 100, 50), {200, 120}, {100, 50}},  // wholly left of and above the origin
        {bulge, {0, 22.5f}, {100, 72}},
        {wide, {0, 0}, {640, 50}},
    };
    for (const Case& c : cases) {
        auto effect = warp(warpJson(c.patch));
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        EXPECT_TRUE(effect->willExtendLayerSize(data, 0));
        EXPECT_NEAR(data.offset.x, c.offset.x, 1e-3);
        EXPECT_NEAR(data.offset.y, c.offset.y, 1e-3);
        EXPECT_EQ(data.extendedSize, c.size);
        EXPECT_EQ(data.contentOffset, data.offset);
    }
    // The bulge drawn: the top edge's middle now sits 22.5 px higher, and the picture's centre
    // (the ramp's middle) lies below where it was.
    auto effect = warp(warpJson(bulge));
    const Picture ramp = kytest::uvRamp(100, 50);
    Vec2i size;
    const Picture ours = drawEffect(*effect, texture(ramp, 100, 50), 0, &size);
    ASSERT_EQ(size, Vec2i(100, 72));
    // The index is (row * width + column) * 4 + 3, the alpha of column 50 in row 2. At column 2
    // the edge has risen by just 90 * 0.02 * 0.98, about 1.8 pixels, so the picture starts near
    // row 21 there and row 2 is empty.
    EXPECT_GT(ours[(2 * 100 + 50) * 4 + 3], 200);  // opaque near the top of the canvas, mid-width
    EXPECT_EQ(ours[(2 * 100 + 2) * 4 + 3], 0);     // the corners' rows at the top stay empty
    // The ramp's colour tells which source position a pixel came from. In the middle column 50
    // source rows fill 72.5 canvas rows, so an even stretch puts source row 2.4 or so at canvas
    // row 3, under the limit of 3.
    const kytest::Point top = kytest::rampSource(&ours[(3 * 100 + 50) * 4], 100, 50);
    EXPECT_LT(top.y, 3.0);
    // Collapsed and adjustment layers draw but never grow.
    expectSpecialLayersKeepTheCanvas<BezierWarpEffect>(warpJson(bulge), Vec2i(100, 50));
}

TEST_F(BezierWarpEffectTest, RecordsWithoutVerticesAreSkippedAndFramesTakeTheLastRecord) {
    makeLayer(100, 50);
    kytest::TempDir dir;
    // The file holds four entries, of which the three-number array and the string are dropped. The
    // two that remain close up, so the patch at -10 becomes record 1 although it is entry 3 in the
    // file.
    const auto config = kytest::templateWithData(
        dir, {{"warp.json", "[" + numberList(straightPatch(0, 0, 100, 50)) + ", [1, 2, 3], \"x\", " +
                                numberList(straightPatch(-10, 0, 100, 50)) + "]"}});
    std::unique_ptr<BezierWarpEffect> effect;
    const std::string log =
        kytest::captureLog([&] { effect = warp(R"({"data": {"corner": "warp.json"}})", config.get()); });
    ASSERT_EQ(effect->records().size(), 2u);
    EXPECT_NE(log.find("BezierWarpEffect"), std::string::npos) << log;
    // Frame 0 takes the first record, with offset 0. Frames 1, 9 and -3 take the second, whose
    // left edge at -10 gives offset 10, so a negative frame also lands on the last record and not
    // on the first.
    for (const auto& [frame, x] : {std::pair<int64_t, float>{0, 0}, {1, 10}, {9, 10}, {-3, 10}}) {
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        effect->willExtendLayerSize(data, frame);
        EXPECT_FLOAT_EQ(data.offset.x, x) << frame;
    }
    // An inline record of another length has no vertices: skipped with a line, nothing drawn.
    std::unique_ptr<BezierWarpEffect> empty;
    const std::string shortLog = kytest::captureLog([&] { empty = warp(R"({"data": {"corner": [0, 0, 10, 10]}})"); });
    EXPECT_TRUE(empty->records().empty());
    EXPECT_NE(shortLog.find("refused"), std::string::npos) << shortLog;
    LayerSizeExtendData data;
    data.reset(Vec2i(100, 50));
    EXPECT_FALSE(empty->willExtendLayerSize(data, 0));
    // Data of the wrong form leaves the effect loaded but without records: an array where an
    // object is expected, a path that climbs out of its folder, and a corner that is a plain
    // number.
    EXPECT_TRUE(warp(R"({"data": [1, 2]})")->records().empty());
    EXPECT_TRUE(warp(R"({"data": {"corner": "../warp.json"}})", config.get())->records().empty());
    EXPECT_TRUE(warp(R"({"data": {"corner": 4}})")->records().empty());
}

TEST_F(BezierWarpEffectTest, RegistryAndClone) {
    makeLayer(100, 50);
    // Both names create the same class, and matchName() answers with the second whichever was
    // asked for.
    for (const char* name : {"ADBE BEZMESH", "WY_Bezier_Warp"}) {
        std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect(name, &layer()));
        auto* bezier = dynamic_cast<BezierWarpEffect*>(made.get());
        ASSERT_NE(bezier, nullptr) << name;
        EXPECT_EQ(bezier->matchName(), "WY_Bezier_Warp");
        bezier->loadFromJson(kytest::json(warpJson(straightPatch(0, 0, 10, 10))), mConfig.get());
        RenderLayer other(mManager.get(), 0, false);
        // The clone takes over the record but starts with an empty mesh and belongs to the new
        // layer. Both factory calls return plain pointers that the test must own. The clone is
        // declared after its layer, so it is destroyed while that layer still exists.
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(bezier, &other));
        auto* copied = dynamic_cast<BezierWarpEffect*>(copy.get());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->records().size(), 1u);
        EXPECT_TRUE(copied->meshVertices().empty());
        EXPECT_EQ(copied->parent(), &other);
    }
}

}  // namespace
