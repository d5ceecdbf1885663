/*
 * Checks an effect that repeats a layer's picture in tiles and may change the size of the canvas
 * to do so. Its input is records of nine numbers, given inline or in a data file, from which a
 * frame picks one. The tests ask willExtendLayerSize for the new size and offsets, or draw through
 * the harness and compare pixels with the source picture, with ffmpeg's hflip or with coordinates
 * read back from a ramp. The canvas outlives a draw, so a test that draws again on the same layer
 * resets it first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/geometry/MotionTileEffect.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// The nine numbers in order: tile centre x and y, tile width and height in percent, output width
// and height in percent, mirror flag, phase in degrees, and the flag for a horizontal phase shift.
// The length is not checked, which lets a test write a record that is too short.
std::string tileJson(const std::vector<float>& n) {
    return R"({"name": "ADBE Tile", "data": )" + kytest::numberList(n) + "}";
}

class MotionTileEffectTest : public kytest::EffectHarness {
protected:
    // config may stay null for inline records; a record file is looked up through it.
    std::unique_ptr<MotionTileEffect> tile(const std::string& effectJson, Config* config = nullptr) {
        return loaded<MotionTileEffect>(effectJson, config);
    }
};

TEST(MotionTilePhase, DegreesBecomeAFractionInZeroToTwo) {
    const std::vector<std::pair<float, float>> table = {{0, 0},      {180, 0.5f},  {-180, 1.5f}, {720, 0},
                                                        {360, 1.0f}, {-90, 1.75f}, {900, 0.5f}};
    // The fraction is degrees / 360 wrapped into two turns, not one, so 360 stays 1 while 720
    // returns to 0. -90 gives -0.25 + 2 = 1.75, and 900 gives 2.5 - 2 = 0.5.
    for (const auto& [degrees, fraction] : table) EXPECT_FLOAT_EQ(MotionTileEffect::offsetPhase(degrees), fraction);
}

TEST_F(MotionTileEffectTest, OutputSizesAndOffsets) {
    makeLayer(101, 100);
    struct Case {
        float outW, outH;
        Vec2 oldOffset;
        // True when the size changes at all, so also for the case that shrinks to 50 x 50.
        bool grows;
        Vec2i size;
        Vec2 offset;
        Vec2 shift;
    };
    // The odd width shows the rounding. 200 % of 101 is 202, and half the growth, 50.5, is cut to
    // 50. At 50 % the width 50.5 becomes 50 and the shift of -25.5 becomes -25, cut towards zero.
    // An offset already there is added to the new one, 3 + 50 = 53, while the content shift stays
    // 50. The huge percentage is held at 10000, which gives a width of 10100.
    const std::vector<Case> cases = {
        {100, 100, {0, 0}, false, {101, 100}, {0, 0}, {0, 0}},
        {200, 100, {0, 0}, true, {202, 100}, {50, 0}, {50, 0}},
        {200, 100, {3, 4}, true, {202, 100}, {53, 4}, {50, 0}},
        {50, 50, {0, 0}, true, {50, 50}, {-25, -25}, {-25, -25}},
        {300, 250, {0, 0}, true, {303, 250}, {101, 75}, {101, 75}},
        {1e6f, 100, {0, 0}, true, {10100, 100}, {4999, 0}, {4999, 0}},  // percentages bounded
    };
    for (const Case& c : cases) {
        auto effect = tile(tileJson({50, 50, 100, 100, c.outW, c.outH, 0, 0, 0}));
        LayerSizeExtendData data;
        data.reset(Vec2i(101, 100));
        data.offset = c.oldOffset;
        EXPECT_EQ(effect->willExtendLayerSize(data, 0), c.grows) << c.outW;
        EXPECT_EQ(data.extendedSize, c.size) << c.outW;
        EXPECT_EQ(data.offset, c.grows ? c.offset : c.oldOffset) << c.outW;
        EXPECT_EQ(data.contentOffset, c.shift) << c.outW;
    }
    // Collapsed and adjustment layers keep their canvas.
    expectSpecialLayersKeepTheCanvas<MotionTileEffect>(tileJson({50, 50, 100, 100, 200, 200, 0, 0, 0}),
                                                       Vec2i(101, 100));
}

TEST_F(MotionTileEffectTest, RecordsAndFramesAndTheDefaultsWithoutRecords) {
    makeLayer(100, 100);
    kytest::TempDir dir;
    const auto config = kytest::templateWithData(
        dir, {{"tiles.json", "[[50,50,100,100,100,100,0,0,0], {}, [50,50,100,100,200,100,0,0,0], [1,2,3]]"}});
    std::unique_ptr<MotionTileEffect> effect;
    const std::string log = kytest::captureLog([&] { effect = tile(R"({"data": "tiles.json"})", config.get()); });
    // The empty object and the three-number record are dropped and the others close up, so frame 1
    // reads what was the third entry, 200 % wide.
    ASSERT_EQ(effect->records().size(), 2u);
    EXPECT_NE(log.find("MotionTileEffect"), std::string::npos) << log;
    for (const auto& [frame, width] : {std::pair<int64_t, int>{0, 100}, {1, 200}, {7, 200}, {-1, 200}}) {
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 100));
        effect->willExtendLayerSize(data, frame);
        EXPECT_EQ(data.extendedSize.x, width) << frame;  // negative frames take the last record
    }
    EXPECT_TRUE(tile(R"({"data": "../tiles.json"})", config.get())->records().empty());
    // A record shorter than nine numbers is refused with a line, never read past its end.
    std::unique_ptr<MotionTileEffect> shortTile;
    const std::string shortLog = kytest::captureLog([&] {
        shortTile = tile(tileJson({50, 50, 100, 100, 200, 100, 1, 0}));
    });
    EXPECT_TRUE(shortTile->records().empty());
    EXPECT_NE(shortLog.find("refused"), std::string::npos) << shortLog;
    // Without records the four fractions are whole: no resize, and the picture passes unchanged.
    LayerSizeExtendData data;
    data.reset(Vec2i(100, 100));
    EXPECT_FALSE(shortTile->willExtendLayerSize(data, 0));
    EXPECT_FLOAT_EQ(shortTile->currentPack().tileWidth, 1.0f);
    EXPECT_FLOAT_EQ(shortTile->currentPack().outputHeight, 1.0f);
    const Picture ramp = kytest::uvRamp(100, 100);
    EXPECT_LE(kytest::maxChannelDifference(drawEffect(*shortTile, texture(ramp, 100, 100)), ramp), 1);
    // The record's flags are integers; a tile of 0 % is bounded away from a division by zero.
    MotionTileEffect::DataPack pack;
    // Percentages become fractions, 300 to 3.0, while the phase is kept in degrees as given. The
    // last flag is 0.5, which as an integer is 0 and so false.
    EXPECT_TRUE(pack.loadFromJson(kytest::json("[1, 2, 0, 50, 300, 400, 1, -180, 0.5]")));
    EXPECT_EQ(pack.tileCenter, Vec2(1, 2));
    EXPECT_GT(pack.tileWidth, 0.0f);
    EXPECT_FLOAT_EQ(pack.tileHeight, 0.5f);
    EXPECT_FLOAT_EQ(pack.outputWidth, 3.0f);
    EXPECT_TRUE(pack.mirrorEdges);
    EXPECT_FLOAT_EQ(pack.phase, -180.0f);
    EXPECT_FALSE(pack.horizontalPhaseShift);
    EXPECT_FALSE(pack.loadFromJson(kytest::json("[1, 2, 3]")));
}

TEST_F(MotionTileEffectTest, WholeTilesRepeatThePictureAndMirrorMatchesFfmpegHflip) {
    KY_REQUIRE_TOOLS("ffmpeg");
    constexpr int kW = 64, kH = 48;
    makeLayer(kW, kH);
    const Picture picture = kytest::rgbaPattern(kW, kH);
    Picture opaque = picture;
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeBytes(dir.file("tile.rgba"), opaque.data(), opaque.size()));
    std::string flipped;
    // Raw video has no header, so the size and pixel format have to be given; the flipped bytes
    // come back through standard output.
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f rawvideo -pix_fmt rgba -s " + std::to_string(kW) + "x" +
                                     std::to_string(kH) + " -i '" + dir.file("tile.rgba") +
                                     "' -vf hflip -f rawvideo -pix_fmt rgba -",
                                 &flipped),
              0);
    const Picture hflip(flipped.begin(), flipped.end());
    ASSERT_EQ(hflip.size(), opaque.size());
    for (bool mirror : {false, true}) {
        // The pass before left the canvas at three times the size, and the growth is worked out
        // from the current canvas.
        canvas().resetToSourceSize();
        auto effect = tile(tileJson({kW / 2, kH / 2, 100, 100, 300, 300, mirror ? 1.0f : 0.0f, 0, 0}));
        Vec2i size;
        const Picture ours = drawEffect(*effect, texture(opaque, kW, kH), 0, &size);
        ASSERT_EQ(size, Vec2i(3 * kW, 3 * kH));
        // The canvas is 192 x 144, so the source picture starts at ((192 - 64) / 2, (144 - 48) /
        // 2) = (64, 48), the middle one of nine tiles.
        EXPECT_EQ(canvas().offset, Vec2(kW, kH));
        // Tile 0 is the picture where it was; its right neighbour repeats it, or mirrors it.
        EXPECT_EQ(kytest::crop(ours, size.x, kW, kH, kW, kH), opaque) << mirror;
        EXPECT_EQ(kytest::crop(ours, size.x, 2 * kW, kH, kW, kH), mirror ? hflip : opaque) << mirror;
        // The neighbour below mirrors it upside down.
        const Picture below = kytest::crop(ours, size.x, kW, 2 * kH, kW, kH);
        EXPECT_EQ(below, mirror ? kytest::reverseRows(opaque, kW, kH) : opaque) << mirror;
        effect->unprepare();
    }
}

TEST_F(MotionTileEffectTest, HalfTilesAndAPhaseShiftOfOddRows) {
    constexpr int kW = 64, kH = 64;
    makeLayer(kW, kH);
    const Picture ramp = kytest::uvRamp(kW, kH);
    // Tiles of half the picture centred on it, odd rows shifted by half a tile (phase 180).
    auto effect = tile(tileJson({32, 32, 50, 50, 100, 100, 0, 180, 1}));
    const Picture ours = drawEffect(*effect, texture(ramp, kW, kH));
    // Turns an output pixel back into the source position whose ramp colour it shows.
    auto source = [&](int x, int y) {
        return kytest::rampSource(&ours[(static_cast<size_t>(y) * kW + x) * 4], kW, kH);
    };
    // Tile 0 spans [16, 48): its pixel 16 + i reads the picture at 2 i (+ half a pixel) on an even row.
    EXPECT_NEAR(source(16, 32).x, 0.5, 1.0);
    EXPECT_NEAR(source(40, 32).x, 48.5, 1.0);
    EXPECT_NEAR(source(40, 32).y, 32.5, 1.0);
    // Row 1 (y in [48, 64)) is shifted by half a tile: the tile's start reads the picture's middle.
    EXPECT_NEAR(source(16, 56).x, 32.5, 1.0);
    // Pixel 24 is 8 into the tile, which reads 16; the shift by half a tile adds 32.
    EXPECT_NEAR(source(24, 56).x, 48.5, 1.0);
    effect->unprepare();
}

TEST_F(MotionTileEffectTest, HalfResolutionAndTheRegistry) {
    makeLayer(64, 32, 50);
    // The centre (32, 16) is given in full-resolution pixels and has to be scaled to the 32 x 16
    // canvas, or the tiles would be displaced.
    auto effect = tile(tileJson({32, 16, 100, 100, 200, 100, 0, 0, 0}));
    Vec2i size;
    const Picture ramp = kytest::uvRamp(32, 16);
    const Picture ours = drawEffect(*effect, texture(ramp, 32, 16), 0, &size);
    ASSERT_EQ(size, Vec2i(64, 16));
    EXPECT_LE(kytest::maxChannelDifference(kytest::crop(ours, 64, 16, 0, 32, 16), ramp), 1);
    // The picture fills columns 16 to 47 of 64, so just the left half of its right neighbour fits
    // in.
    EXPECT_LE(kytest::maxChannelDifference(kytest::crop(ours, 64, 48, 0, 16, 16), kytest::crop(ramp, 32, 0, 0, 16, 16)),
              1);
    effect->unprepare();

    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("ADBE Tile", &layer()));
    auto* motionTile = dynamic_cast<MotionTileEffect*>(made.get());
    ASSERT_NE(motionTile, nullptr);
    EXPECT_EQ(motionTile->matchName(), "ADBE Tile");
    motionTile->loadFromJson(kytest::json(tileJson({1, 2, 3, 4, 5, 6, 0, 8, 1})), mConfig.get());
    // Loading again adds a record instead of replacing the first. Two records count as animation
    // even though they are equal.
    motionTile->loadFromJson(kytest::json(tileJson({1, 2, 3, 4, 5, 6, 0, 8, 1})), mConfig.get());
    EXPECT_TRUE(motionTile->hasAnimation());
    RenderLayer other(mManager.get(), 0, false);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(motionTile, &other));
    auto* copied = dynamic_cast<MotionTileEffect*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->records().size(), 2u);
    EXPECT_EQ(copied->parent(), &other);
}

}  // namespace
