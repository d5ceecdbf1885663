#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/EffectChainCrop.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/geometry/CornerPinEffect.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// The effect JSON of a static pin: targets of top-left, top-right, bottom-left, bottom-right.
std::string pinJson(const std::vector<float>& n) {
    return R"({"name": "ADBE Corner Pin", "data": )" + kytest::numberList(n) + "}";
}

class CornerPinEffectTest : public kytest::EffectHarness {
protected:
    std::unique_ptr<CornerPinEffect> pin(const std::string& effectJson, Config* config = nullptr) {
        return loaded<CornerPinEffect>(effectJson, config);
    }
};

TEST(CornerPinQuadPack, SquareGivesTwoCrossedAndConcaveKeepOne) {
    struct Case {
        std::vector<Vec2> p;
        std::vector<float> q;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {2, 2, 2, 2}},
        {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}, {1, 1, 1, 1}},  // crossed: two corners swapped
        {{{0, 0}, {100, 0}, {20, 20}, {0, 100}}, {1, 1, 1, 1}},    // concave
        {{{0, 0}, {100, 0}, {200, 0}, {300, 0}}, {1, 1, 1, 1}},    // degenerate: a line
    };
    for (const Case& c : cases) {
        Vec3 o[4] = {Vec3(0, 1, 1), Vec3(1, 1, 1), Vec3(1, 0, 1), Vec3(0, 0, 1)};
        CornerPinEffect::UpdateQuadPack(c.p[0], c.p[1], c.p[2], c.p[3], o[0], o[1], o[2], o[3], o[0], o[1], o[2], o[3]);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(o[i].z, c.q[i]) << i;
    }
    // A trapezoid: the q values differ, and s·q, t·q carry them.
    Vec3 o[4] = {Vec3(0, 1, 1), Vec3(1, 1, 1), Vec3(1, 0, 1), Vec3(0, 0, 1)};
    CornerPinEffect::UpdateQuadPack(Vec2(25, 0), Vec2(75, 0), Vec2(100, 100), Vec2(0, 100), o[0], o[1], o[2], o[3],
                                    o[0], o[1], o[2], o[3]);
    // The diagonals cross a third of the way down: q = 1 / (1 - 1/3) at the top, 1 / (1/3) below.
    EXPECT_NEAR(o[0].z, 1.5f, 1e-5);
    EXPECT_NEAR(o[1].z, 1.5f, 1e-5);
    EXPECT_NEAR(o[2].z, 3.0f, 1e-5);
    EXPECT_NEAR(o[3].z, 3.0f, 1e-5);
    EXPECT_NEAR(o[1].y, o[1].z, 1e-6);
    EXPECT_NE(o[0].z, o[2].z);
    // The data's constructor orders corners top-left first and packs them.
    const CornerPinEffect::CornerPinData square(Vec2(0, 0), Vec2(100, 0), Vec2(100, 100), Vec2(0, 100));
    for (const Vec3& t : square.coords) EXPECT_FLOAT_EQ(t.z, 2.0f);
    EXPECT_FLOAT_EQ(square.coords[0].y, 2.0f);
}

TEST_F(CornerPinEffectTest, WillExtendLayerSizeTable) {
    makeLayer(100, 50);
    struct Case {
        std::vector<float> data;  // tl, tr, bl, br
        Vec2 oldOffset;
        bool grows;
        Vec2 offset;
        Vec2i size;
        Vec2 shift;
    };
    const std::vector<Case> cases = {
        {{0, 0, 100, 0, 0, 50, 100, 50}, {0, 0}, false, {0, 0}, {100, 50}, {0, 0}},
        {{-10, -5, 90.7f, -5, -10, 45.2f, 90.7f, 45.2f}, {0, 0}, true, {10, 5}, {100, 50}, {10, 5}},
        {{-10, -5, 90.7f, -5, -10, 45.2f, 90.7f, 45.2f}, {4, 2}, true, {10, 5}, {100, 50}, {6, 3}},
        {{20, 10, 120.7f, 10, 20, 60.2f, 120.7f, 60.2f}, {0, 0}, true, {-20, -10}, {100, 50}, {-20, -10}},
        {{-50, 0, 150, 0, 0, 80, 100, 80}, {0, 0}, true, {50, 0}, {200, 80}, {50, 0}},
    };
    for (const Case& c : cases) {
        auto effect = pin(pinJson(c.data));
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        data.offset = c.oldOffset;
        const LayerSizeExtendData before = data;
        EXPECT_EQ(effect->willExtendLayerSize(data, 0), c.grows) << c.data[0];
        if (!c.grows) {
            EXPECT_EQ(data.extendedSize, before.extendedSize);
            EXPECT_EQ(data.offset, before.offset);
            EXPECT_EQ(data.contentOffset, before.contentOffset);
            continue;
        }
        EXPECT_EQ(data.offset, c.offset) << c.data[0];
        EXPECT_EQ(data.extendedSize, c.size) << c.data[0];
        EXPECT_EQ(data.contentOffset, c.shift) << c.data[0];
        EXPECT_EQ(data.sizeBeforeEffect, Vec2i(100, 50));
    }
}

// The input a part of the pinned canvas reads: the box of the part's corners taken back through
// the pin's map, two texels wider on each side for bilinear reads and kept inside the input; none
// for a part reaching the map's horizon.
TEST_F(CornerPinEffectTest, InputPartIsThePartTakenBackThroughTheMap) {
    makeLayer(100, 50);
    struct Case {
        const char* what;
        std::vector<float> data;  // tl, tr, bl, br
        EffectChainCrop::Part output;
        bool known;
        EffectChainCrop::Part input;
    };
    const std::vector<Case> cases = {
        {"twice the size", {0, 0, 200, 0, 0, 100, 200, 100}, {40, 20, 60, 40}, true, {18, 8, 34, 24}},
        {"moved and enlarged", {-100, -50, 100, -50, -100, 50, 100, 50}, {90, 40, 20, 10}, true, {43, 18, 14, 9}},
        {"kept inside the input", {0, 0, 200, 0, 0, 100, 200, 100}, {0, 0, 10, 200}, true, {0, 0, 7, 50}},
        // The sides tl-tr and bl-br meet at x = 1000 / 9: the horizon.
        {"in perspective", {0, 0, 100, 45, 0, 100, 100, 55}, {0, 0, 100, 100}, true, {0, 0, 100, 50}},
        {"past the horizon", {0, 0, 100, 45, 0, 100, 100, 55}, {0, 0, 200, 100}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto effect = pin(pinJson(c.data));
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        effect->willExtendLayerSize(data, 0);
        EffectChainCrop::Part input;
        ASSERT_EQ(effect->inputPartFor(data, c.output, input), c.known);
        if (!c.known) continue;
        // The map is worked out in floats: a side may take one texel more.
        const auto near = [](int got, int want, int outward) {
            EXPECT_TRUE(got == want || got == want + outward) << got << " for " << want;
        };
        near(input.x, c.input.x, -1);
        near(input.y, c.input.y, -1);
        near(input.x + input.width, c.input.x + c.input.width, 1);
        near(input.y + input.height, c.input.y + c.input.height, 1);
    }
}

TEST_F(CornerPinEffectTest, CollapsedAndAdjustmentLayersNeverGrow) {
    makeLayer(100, 50);
    expectSpecialLayersKeepTheCanvas<CornerPinEffect>(pinJson({-10, -5, 90, -5, -10, 45, 90, 45}), Vec2i(100, 50));
}

TEST_F(CornerPinEffectTest, RecordsFromInlineAndDataFilesAndTheFrameChoice) {
    makeLayer(100, 50);
    kytest::TempDir dir;
    const auto config = kytest::templateWithData(
        dir, {{"pins.json", "[[0,0,100,0,0,50,100,50], 7, [1,1,101,1,1,51,101,51], [2,2,102,2,2,52,102]]"},
              {"short.json", "[[0,0,100,0,0,50,100], [0,0,100,0,0,50,100,50]]"},
              {"object.json", "{\"a\": 1}"}});
    // Two good records; the non-array element takes no frame, the short one is refused with a line.
    std::unique_ptr<CornerPinEffect> effect;
    const std::string log = kytest::captureLog([&] { effect = pin(R"({"data": "pins.json"})", config.get()); });
    ASSERT_EQ(effect->records().size(), 2u);
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
    EXPECT_TRUE(effect->hasAnimation());
    const struct {
        int64_t frame;
        float topLeftX;
    } picks[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {1000, 1}};
    for (const auto& p : picks) {
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        effect->willExtendLayerSize(data, p.frame);
        ASSERT_NE(effect->pinData(), nullptr);
        EXPECT_FLOAT_EQ(effect->pinData()->points[0].x, p.topLeftX) << p.frame;
    }
    // A first record of the wrong length, an object, a name leaving the folder: nothing loads.
    for (const char* name : {"short.json", "object.json", "../pins.json", "/etc/passwd", "missing.json"}) {
        EXPECT_TRUE(pin(std::string(R"({"data": ")") + name + "\"}", config.get())->records().empty()) << name;
    }
    // An inline array shorter than eight numbers is refused with a line, never read past its end.
    std::unique_ptr<CornerPinEffect> shortPin;
    const std::string shortLog = kytest::captureLog([&] { shortPin = pin(pinJson({1, 2, 3, 4, 5, 6, 7})); });
    EXPECT_TRUE(shortPin->records().empty());
    EXPECT_NE(shortLog.find("CornerPinEffect"), std::string::npos) << shortLog;
    EXPECT_TRUE(pin(R"({"data": [1, 2, 3, 4, 5, 6, 7, "x"]})")->records().empty());
    EXPECT_TRUE(pin(R"({"data": 3})")->records().empty());
    // Records accumulate; inline order tl, tr, bl, br is stored bottom-left first.
    auto twice = pin(pinJson({1, 2, 3, 4, 5, 6, 7, 8}));
    twice->loadFromJson(kytest::json(pinJson({1, 2, 3, 4, 5, 6, 7, 8})), mConfig.get());
    ASSERT_EQ(twice->records().size(), 2u);
    EXPECT_EQ(twice->records()[0][0], Vec2(5, 6));
    EXPECT_EQ(twice->records()[0][1], Vec2(7, 8));
    EXPECT_EQ(twice->records()[0][2], Vec2(3, 4));
    EXPECT_EQ(twice->records()[0][3], Vec2(1, 2));
    // Hostile coordinates are bounded, so the canvas stays bounded.
    auto huge = pin(pinJson({-1e30f, 0, 1e30f, 0, 0, 1e30f, 1e30f, 1e30f}));
    LayerSizeExtendData data;
    data.reset(Vec2i(100, 50));
    EXPECT_TRUE(huge->willExtendLayerSize(data, 0));
    EXPECT_LE(data.extendedSize.x, 16384);
    EXPECT_LE(data.extendedSize.y, 16384);
}

TEST_F(CornerPinEffectTest, TrapezoidMatchesFfmpegPerspective) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    constexpr int kSize = 256;
    makeLayer(kSize, kSize);
    // Cells of 64: the inner ring of the fringe, half a pixel inside with the corners' coordinates,
    // squeezes the picture by under a pixel, which every cell edge shows.
    const Picture board = kytest::checkerboard(kSize, kSize, 64);
    kytest::TempDir dir;
    const std::string in = dir.file("board.png");
    const std::string out = dir.file("pinned.rgba");
    ASSERT_TRUE(kytest::writeMagickPicture(in, board, kSize, kSize));
    const std::vector<float> corners = {60, 30, 196, 30, 10, 230, 246, 230};
    std::string args;
    for (size_t i = 0; i < corners.size(); ++i) args += (i ? ":" : "") + std::to_string(int(corners[i]));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + in + "' -vf perspective=" + args +
                                 ":sense=destination -pix_fmt rgba -f rawvideo '" + out + "'"),
              0);
    const Picture whole = kytest::readBytes(out);
    ASSERT_EQ(whole.size(), size_t(kSize) * kSize * 4);
    // The reference cut to the quad's bounding box, which is the effect's canvas.
    const Picture reference = kytest::crop(whole, kSize, 10, 30, 236, 200);

    auto effect = pin(pinJson(corners));
    Vec2i size;
    const Picture ours = drawEffect(*effect, texture(board, kSize, kSize), 0, &size);
    ASSERT_EQ(size, Vec2i(236, 200));
    EXPECT_EQ(canvas().offset, Vec2(-10, -30));
    const std::array<kytest::Point, 4> quad{{{60, 30}, {196, 30}, {246, 230}, {10, 230}}};
    int count = 0;
    const double mean = kytest::meanAbsDifference(
        ours, reference, size.x, size.y,
        [&](int x, int y) {
            return kytest::insideDistance(quad, {x + 10 + 0.5, y + 30 + 0.5}) > 2.0;
        },
        &count);
    EXPECT_GT(count, 30000);
    EXPECT_LE(mean, 2.0) << "mean |difference| " << mean;
    // Outside the quad (beyond its fringe) the canvas stays transparent.
    EXPECT_EQ(ours[3], 0);
    effect->unprepare();
}

TEST_F(CornerPinEffectTest, IdentityPinLeavesThePictureAndEitherOrientationComesOutUpright) {
    makeLayer(64, 48, 100);
    const Picture ramp = kytest::uvRamp(64, 48);
    for (bool flipped : {false, true}) {
        auto effect = pin(pinJson({0, 0, 64, 0, 0, 48, 64, 48}));
        LayerSizeExtendData copy = canvas();
        EXPECT_FALSE(effect->willExtendLayerSize(copy, 0));
        Vec2i size;
        const Picture ours = drawEffect(*effect, texture(ramp, 64, 48, flipped), 0, &size);
        ASSERT_EQ(size, Vec2i(64, 48));
        // The picture is the ramp itself, its edge pixels too: the fringe's inner ring passes
        // through their centres and every vertex reads the texel under it.
        EXPECT_LE(kytest::maxChannelDifference(ours, ramp), 1) << flipped;
        EXPECT_EQ(effect->vertexData().size(), 14u * 6u);
        effect->unprepare();
        EXPECT_EQ(effect->vertexBuffer(), 0u);
        EXPECT_EQ(effect->pinData(), nullptr);
    }
}

TEST_F(CornerPinEffectTest, HalfResolutionPinsAtConvertedPoints) {
    makeLayer(128, 64, 50);
    auto effect = pin(pinJson({-32, 0, 96, 0, -32, 64, 96, 64}));  // a plain move 32 px to the left, 128 wide
    const Picture ramp = kytest::uvRamp(64, 32);
    Vec2i size;
    const Picture ours = drawEffect(*effect, texture(ramp, 64, 32), 0, &size);
    ASSERT_EQ(size, Vec2i(64, 32));
    // The whole picture spans the canvas: the ramp reads back where it was sampled.
    for (const auto& [x, y] : {std::pair{10, 10}, {40, 20}, {55, 5}}) {
        const kytest::Point p = kytest::rampSource(&ours[(static_cast<size_t>(y) * 64 + x) * 4], 64, 32);
        EXPECT_NEAR(p.x, x + 0.5, 1.0) << x;
        EXPECT_NEAR(p.y, y + 0.5, 1.0) << y;
    }
    effect->unprepare();
}

TEST_F(CornerPinEffectTest, RegistryMakesOneEffectUnderThreeNamesAndClonesRecordsOnly) {
    makeLayer(100, 50);
    for (const char* name : {"ADBE Corner Pin", "CC Power Pin", "WY_Corner_Pin"}) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer()));
        auto* cornerPin = dynamic_cast<CornerPinEffect*>(effect.get());
        ASSERT_NE(cornerPin, nullptr) << name;
        EXPECT_EQ(cornerPin->matchName(), "WY_Corner_Pin");
        cornerPin->loadFromJson(kytest::json(pinJson({1, 2, 3, 4, 5, 6, 7, 8})), mConfig.get());
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        cornerPin->willExtendLayerSize(data, 0);
        RenderLayer other(mManager.get(), 0, false);
        std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(cornerPin, &other));
        auto* copied = dynamic_cast<CornerPinEffect*>(copy.get());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->parent(), &other);
        EXPECT_EQ(copied->records(), cornerPin->records());
        EXPECT_EQ(copied->pinData(), nullptr);
    }
}

TEST_F(CornerPinEffectTest, LayerChainGrowsTheCanvasAndShiftsTheLayer) {
    makeLayer(64, 32);
    loadEffects(R"({"effects": [)" + pinJson({-16, -8, 64, 0, 0, 32, 80, 40}) + "]}");
    ASSERT_EQ(layer().numEffects(), 1u);
    Vec2i size;
    const Picture ours = drawChain(texture(kytest::uvRamp(64, 32), 64, 32), 0, &size);
    EXPECT_EQ(size, Vec2i(96, 48));
    EXPECT_EQ(canvas().offset, Vec2(16, 8));
    EXPECT_EQ(layer().width(false), 96);
    EXPECT_EQ(ours.size(), size_t(96) * 48 * 4);
    // The pinned top-left corner lands at the canvas's top-left: the ramp's (0, 0) is read there.
    EXPECT_LE(ours[(2 * 96 + 3) * 4 + 0], 16);
    EXPECT_LE(ours[(2 * 96 + 3) * 4 + 1], 16);
    EXPECT_EQ(ours[(2 * 96 + 3) * 4 + 3], 255);
}

}  // namespace

namespace {

TEST_F(CornerPinEffectTest, CompositionShowsThePinnedPictureWhereThePointsPutIt) {
    makeLayer(64, 32, 100, 128, 64);
    // Scaled 1.5 times and moved to (10, 6) of the layer's (and, untransformed, the composition's) space.
    const Picture frame = drawComposition(R"({"effects": [)" + pinJson({10, 6, 106, 6, 10, 54, 106, 54}) + "]}",
                                          kytest::uvRamp(64, 32), 64, 32);
    ASSERT_EQ(frame.size(), size_t(128) * 64 * 4);
    for (const auto& [x, y] : {std::pair{20, 12}, {60, 30}, {100, 50}}) {
        const uint8_t* pixel = &frame[(static_cast<size_t>(y) * 128 + x) * 4];
        ASSERT_EQ(pixel[3], 255) << x << "," << y;
        const kytest::Point p = kytest::rampSource(pixel, 64, 32);
        EXPECT_NEAR(p.x, (x + 0.5 - 10) / 1.5, 1.0) << x;
        EXPECT_NEAR(p.y, (y + 0.5 - 6) / 1.5, 1.0) << y;
    }
    // Outside the pinned rectangle the composition stays empty.
    EXPECT_EQ(frame[(static_cast<size_t>(3) * 128 + 5) * 4 + 3], 0);
    EXPECT_EQ(frame[(static_cast<size_t>(60) * 128 + 120) * 4 + 3], 0);
}

}  // namespace
