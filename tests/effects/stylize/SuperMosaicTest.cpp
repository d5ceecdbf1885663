/*
 * Checks a SuperMosaic effect by drawing a colour ramp and testing the cells: their colour, size,
 * shape and removal by dissolve or sweep. Most tests start from a plain grid of 10 pixel squares
 * and change single entries of the number record by position. Others load a data file to see
 * values follow the frame. Two views of the effect are inspected, current() for the settings at a
 * frame and renderParam() for what the draw used, both after drawing where values are animated.
 * The GL build counter shows how many shader programs a sequence of draws costs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/stylize/SuperMosaic.h"
#include "gl/GLShader.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// With 10 pixel cells the picture divides evenly into 20 x 10 cells, so no cell is cut at an edge
// and cell centres fall on coordinates ending in 5.
constexpr int kW = 200;
constexpr int kH = 100;

// shape, size, ratio, size random, size level, size seed, dissolve, dissolve seed, transition type,
// transition progress, feather, direction, use alpha.
std::vector<float> plainSquares() { return {1, 10, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}; }

std::string mosaicJson(const std::vector<float>& numbers) {
    return R"({"name": "WY_Super_Mosaic", "data": )" + kytest::numberList(numbers) + "}";
}

// Works only for pictures of kW x kH, since the row length is fixed.
uint8_t alphaAt(const Picture& p, int x, int y) { return p[static_cast<size_t>((y * kW + x) * 4 + 3)]; }

class SuperMosaicTest : public kytest::EffectHarness {
protected:
    void SetUp() override {
        kytest::EffectHarness::SetUp();
        makeLayer(kW, kH);
        mInput = kytest::uvRamp(kW, kH);
    }
    std::unique_ptr<SuperMosaic> mosaic(const std::vector<float>& numbers) {
        return loaded<SuperMosaic>(mosaicJson(numbers));
    }
    Picture draw(SuperMosaic& effect, int64_t frame = 0) { return drawEffect(effect, texture(mInput, kW, kH), frame); }
    Picture mInput;
};

TEST_F(SuperMosaicTest, SquareCellsTakeThePictureAtTheirCentre) {
    auto effect = mosaic(plainSquares());
    EXPECT_FALSE(effect->hasAnimation());
    const Picture out = draw(*effect);
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The integer division finds the cell before the centre is added: x 37 gives 37 / 10 *
            // 10 + 5 = 35. Without it each pixel would be compared with its own neighbourhood.
            const auto centre = kytest::sampleBilinear(mInput, kW, kH, x / 10 * 10 + 5.0, y / 10 * 10 + 5.0);
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, static_cast<int>(std::lround(
                                            std::fabs(out[static_cast<size_t>((y * kW + x) * 4 + c)] - centre[c]))));
            }
        }
    }
    EXPECT_LE(worst, 1);
    // The same picture on every frame.
    EXPECT_EQ(draw(*effect, 40), out);
}

TEST_F(SuperMosaicTest, DissolveRemovesEveryCell) {
    std::vector<float> data = plainSquares();
    // Entry 6 is the dissolve in percent; at 100 no cell may survive, whatever the seed.
    data[6] = 100;
    auto transparent = mosaic(data);
    const Picture gone = draw(*transparent);
    // ASSERT stops at the first pixel left over, and i / 4 prints its number, instead of reporting
    // thousands of failures.
    for (size_t i = 3; i < gone.size(); i += 4) ASSERT_EQ(gone[i], 0) << i / 4;
    // Without use-alpha the layer picture shows where the cells went.
    data[12] = 0;
    auto picture = mosaic(data);
    EXPECT_LE(kytest::maxDifference(draw(*picture), mInput), 1);
}

TEST_F(SuperMosaicTest, FeatherChangesCompileOnceEach) {
    kytest::TempDir dir;
    const auto config =
        kytest::templateWithData(dir, {{"mosaic.json", R"({"feather": {"index": 0, "value": [0, 2, 0, 2]},
                                   "transition_progress": {"value": [40]}})"}});
    auto effect = loaded<SuperMosaic>(R"({"data": "mosaic.json"})", config.get());
    EXPECT_TRUE(effect->hasAnimation());
    const uint64_t before = GLShader::buildCount();
    std::vector<Picture> frames;
    for (int64_t frame : {0, 1, 2, 3}) {
        frames.push_back(draw(*effect, frame));
        EXPECT_EQ(effect->renderParam().feathered, frame % 2 == 1) << frame;
    }
    // Feather 0 and feather 2 need different programs. Frames 0 and 1 build one each, and frames 2
    // and 3 find them kept, so four draws cost two builds.
    EXPECT_EQ(GLShader::buildCount() - before, 2u);
    EXPECT_EQ(effect->programCount(), 2u);
    // Going back to a kept program must give the earlier picture, with nothing left over from the
    // frame between.
    EXPECT_EQ(frames[0], frames[2]);
    EXPECT_EQ(frames[1], frames[3]);
}

TEST_F(SuperMosaicTest, SweepsRemoveCellsFromTheirSide) {
    struct Case {
        float type, progress, direction;
        bool leftKept, rightKept, centreKept, cornerKept;
    };
    // The probes are cell centres. From the middle (100, 50) the left and right ones are about 85
    // pixels away, the corner one about 105 and the centre one about 7. At half progress the
    // radial sweeps therefore part the centre cell from the other three. For the straight sweeps
    // the front is at x 100, and the centre probe at x 105 lies just right of it.
    const std::vector<Case> cases = {
        // Straight front from the left edge (direction 0): cells left of the middle are gone.
        {1, 50, 0, false, true, true, true},
        // Direction 180 starts at the right edge (the centre cell, at x 100 to 110, is on its side).
        {1, 50, 180, true, false, false, false},
        // Radial, outer cells first; and inner cells first.
        {2, 50, 0, false, false, true, false},
        {3, 50, 0, true, true, false, true},
        // Other types: no sweep.
        {4, 90, 0, true, true, true, true},
    };
    for (const Case& c : cases) {
        std::vector<float> data = plainSquares();
        data[8] = c.type;
        data[9] = c.progress;
        data[11] = c.direction;
        auto effect = mosaic(data);
        const Picture out = draw(*effect);
        const std::string what = std::to_string(c.type) + " at " + std::to_string(c.direction);
        // Only full opacity counts as kept, so a half-faded cell would fail where one is expected
        // to stay.
        EXPECT_EQ(alphaAt(out, 15, 55) == 255, c.leftKept) << what;
        EXPECT_EQ(alphaAt(out, 185, 55) == 255, c.rightKept) << what;
        EXPECT_EQ(alphaAt(out, 105, 45) == 255, c.centreKept) << what;
        EXPECT_EQ(alphaAt(out, 195, 5) == 255, c.cornerKept) << what;
    }
}

TEST_F(SuperMosaicTest, TrianglesRandomSizesAndOtherShapes) {
    // Triangles: opaque everywhere, the cells' colours taken from the picture.
    std::vector<float> data = plainSquares();
    data[0] = 2;
    const Picture triangles = draw(*mosaic(data));
    for (size_t i = 3; i < triangles.size(); i += 4) ASSERT_EQ(triangles[i], 255) << i / 4;
    // Opaque output alone could also come from squares, so the two shapes are required to differ.
    EXPECT_NE(triangles, draw(*mosaic(plainSquares())));
    // Every block enlarged where chosen: level 2 makes 40 x 40 blocks at most; some 10 x 10 cells
    // are merged, so fewer distinct colours remain than with the plain grid.
    auto distinct = [](const Picture& p) {
        std::vector<uint32_t> colours;
        // Packs red, green and blue into one number so that a colour can be compared at once;
        // alpha is left out.
        for (size_t i = 0; i < p.size(); i += 4) colours.push_back(p[i] << 16 | p[i + 1] << 8 | p[i + 2]);
        // std::unique only drops neighbouring duplicates, so equal colours must first be brought
        // together.
        std::sort(colours.begin(), colours.end());
        return std::unique(colours.begin(), colours.end()) - colours.begin();
    };
    data = plainSquares();
    // Entry 3 is the share of blocks that may grow, in percent, and entry 4 the level: the largest
    // block is the cell size doubled once per level, so 10 grows to 20 and then 40 at level 2.
    data[3] = 100;
    data[4] = 2;
    EXPECT_LT(distinct(draw(*mosaic(data))), distinct(draw(*mosaic(plainSquares()))));
    // Level 0: no block larger than a cell, whatever the share.
    data[4] = 0;
    EXPECT_EQ(draw(*mosaic(data)), draw(*mosaic(plainSquares())));
    // A shape without cells leaves the picture (use-alpha off) and builds cleanly.
    data = plainSquares();
    data[0] = 3;
    data[12] = 0;
    std::unique_ptr<SuperMosaic> none = mosaic(data);
    Picture out;
    // The log is captured around the draw rather than the loading, because the programs are built
    // when the effect first draws.
    const std::string log = kytest::captureLog([&] { out = draw(*none); });
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
    EXPECT_LE(kytest::maxDifference(out, mInput), 1);
}

TEST_F(SuperMosaicTest, ShortRecordsAreRefusedWithALogLine) {
    // The second record has all thirteen entries but ends in a string. Its size of 20 is not taken
    // either: the size stays at the default 10.
    for (const std::string& data :
         {std::string("[1, 20]"), std::string(R"([1, 20, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, "x"])")}) {
        std::unique_ptr<SuperMosaic> effect;
        const std::string log = kytest::captureLog([&] { effect = loaded<SuperMosaic>(R"({"data": )" + data + "}"); });
        EXPECT_NE(log.find("SuperMosaic"), std::string::npos) << data;
        EXPECT_EQ(effect->current().size, 10) << data;
    }
    // Numbers out of range are bounded: a cell is at least a pixel, levels at most 10.
    auto bounded = mosaic({1, -5, 0, 500, 99, 0, 0, 0, 0, 0, -3, 0, 1});
    // Taken in turn: size -5 becomes 1, level 99 becomes 10, a random share of 500 percent becomes
    // 1.0, ratio 0 becomes 0.01 and feather -3 becomes 0. Unlike a malformed record, one with
    // numbers out of range is accepted.
    EXPECT_EQ(bounded->current().size, 1);
    EXPECT_EQ(bounded->current().sizeLevel, 10);
    EXPECT_FLOAT_EQ(bounded->current().sizeRandom, 1.0f);
    EXPECT_FLOAT_EQ(bounded->current().ratio, 0.01f);
    EXPECT_EQ(bounded->current().feather, 0);
}

TEST_F(SuperMosaicTest, StepKeysAndListsFollowTheFrame) {
    kytest::TempDir dir;
    const auto config = kytest::templateWithData(
        dir, {{"keys.json", R"({"shape_type": {"value": [{"index": 0, "value": 1}, {"index": 5, "value": 2}]},
                                "size": {"index": 2, "value": [4, 6, 8]}, "use_alpha": 3,
                                "direction": {"index": 0, "value": [1, "x"]}})"}});
    auto effect = loaded<SuperMosaic>(R"({"data": "keys.json"})", config.get());
    struct Frame {
        int64_t frame;
        int shape, size;
    };
    // The size list starts at frame 2, so frame 0 already has 4, frame 3 has 6, and frames 5 and
    // 50 keep the last value 8. The shape switches exactly at its key on frame 5.
    for (const Frame& f : std::vector<Frame>{{0, 1, 4}, {2, 1, 4}, {3, 1, 6}, {5, 2, 8}, {50, 2, 8}}) {
        draw(*effect, f.frame);
        EXPECT_EQ(effect->current().shapeType, f.shape) << f.frame;
        EXPECT_EQ(effect->renderParam().shapeType, f.shape) << f.frame;
        EXPECT_EQ(effect->current().size, f.size) << f.frame;
        // A use_alpha of 3 is reduced to 1.
        EXPECT_EQ(effect->current().useAlpha, 1) << f.frame;
        // The direction list contains a string, so it is refused whole; even the valid 1 for frame
        // 0 is dropped.
        EXPECT_EQ(effect->current().direction, 0.0f) << f.frame;
    }
}

TEST_F(SuperMosaicTest, ACloneDrawsTheSameWithItsOwnPrograms) {
    std::vector<float> data = plainSquares();
    // Dissolve, a straight sweep and feather are switched on together, so the copy must carry
    // several settings over, and the dissolve must pick the same cells again for the pictures to
    // match.
    data[6] = 30;
    data[8] = 1;
    data[9] = 30;
    data[10] = 4;
    auto effect = mosaic(data);
    const Picture original = draw(*effect);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), &layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "WY_Super_Mosaic");
    const uint64_t before = GLShader::buildCount();
    EXPECT_EQ(drawEffect(*copy, texture(mInput, kW, kH)), original);
    EXPECT_EQ(GLShader::buildCount() - before, 1u);
    // Drawing the copy must neither disturb the original's picture nor make it build again, so the
    // count below stays at 1.
    EXPECT_EQ(draw(*effect), original);
    EXPECT_EQ(GLShader::buildCount() - before, 1u);
}

}  // namespace
