// The displacement map: a black map moving nothing, a white map's offset leaving transparent or
// wrapped edges, the map channel and the other menus clamped to their choices, one program per
// map kind across frames, the pattern drawn the same twice, a pattern of no rows refused, and the
// map layer's source times.

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <map>
#include <string>
#include <vector>

#include "comp/RenderLayer.h"
#include "effects/EffectHarness.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/ParamListJson.h"
#include "effects/geometry/DisplacementMap.h"
#include "gl/GLShader.h"
#include "render/RenderManager.h"
#include "source/ImageLoader.h"

using namespace Orrin::Core;

namespace {

using Picture = std::vector<uint8_t>;
using kytest::ListParam;

// The width is even, so a half-width shift lands on whole pixels (64 / 2 = 32) and the wrap test
// can compare pixel with pixel without filtering.
constexpr int kW = 64;
constexpr int kH = 48;

// Builds the two-layer composition that most tests here share and hands back the live effect,
// which the tests then draw by itself with drawAlone and question through its getters.
class DisplacementMapTest : public kytest::LayerEffectTest {
protected:
    // Layer "M" (hidden) shows map, layer "L" shows own and carries the effect of params.
    DisplacementMap* mapOn(const Picture& own, const Picture& map, const std::vector<ListParam>& params) {
        makeAt(kW, kH, 100);
        linearSource("map", map, kW, kH);
        linearSource("pic", own, kW, kH);
        // M is disabled, so it adds no picture of its own to the frame; the effect on L reaches it
        // by the uuid given in parameter 16. Each parameter arrives as JSON text, which is why a
        // uuid carries its own quotes and a number does not.
        loadLayers(R"({"layers": [{"type": 1, "uuid": "M", "source": "map", "range": [0, 10], "enabled": false},
            {"type": 1, "uuid": "L", "source": "pic", "range": [0, 10], "effects": [)" +
                   kytest::paramListJson("WY_Displacement_Map", params) + "]}]}");
        drawFrame(0);
        RenderLayer* layer = mManager->layer("L");
        // Null when L is missing or its first effect is not a DisplacementMap, so callers assert
        // on the result before they use it.
        return layer != nullptr ? dynamic_cast<DisplacementMap*>(layer->getEffectByIndex(0)) : nullptr;
    }
};

TEST_F(DisplacementMapTest, ABlackLayerMapWithoutReflectMovesNothing) {
    const Picture own = kytest::uvRamp(kW, kH);
    DisplacementMap* effect =
        mapOn(own, kytest::solid(kW, kH, {0, 0, 0, 255}),
              {{2, 10, "2"}, {16, 9, R"("M")"}, {24, 5, "0"}, {25, 5, "30"}, {29, 5, "40"}, {31, 5, "25"}});
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->mapKind(), DisplacementMap::MapLayer);
    // Parameters 25, 29 and 31 hold amounts other than zero, so an unchanged picture shows that
    // the black map cancels them. One level of difference is allowed for rounding.
    EXPECT_LE(kytest::maxChannelDifference(drawAlone(effect, own, kW, kH), own), 1);
}

TEST_F(DisplacementMapTest, AWhiteMapShiftsByTheOffsetLeavingTransparentOrWrappedEdges) {
    // Map value 1 without reflect: the full offset, at scale 100 % (the default scale of 0 would
    // double the picture's size as well).
    const Picture own = kytest::uvRamp(kW, kH);
    // Parameter 33 picks the edge handling: 1 leaves uncovered pixels transparent, 2 wraps the
    // picture round.
    for (int edge : {1, 2}) {
        DisplacementMap* effect = mapOn(own, kytest::solid(kW, kH, {255, 255, 255, 255}),
                                        {{2, 10, "2"},
                                         {16, 9, R"("M")"},
                                         {24, 5, "0"},
                                         {25, 5, "50"},
                                         {29, 5, "100"},
                                         {30, 5, "100"},
                                         {33, 10, std::to_string(edge)}});
        ASSERT_NE(effect, nullptr);
        const Picture out = drawAlone(effect, own, kW, kH);
        int worst = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const size_t o = (static_cast<size_t>(y) * kW + x) * 4;
                // Parameter 25 at 50 moves the picture right by half its width, 32 pixels. Output
                // column 10 would read column -22, which does not exist, so with edge 1 only the
                // right half has a source.
                if (edge == 1 && x < kW / 2) {
                    // Pulled from left of the picture: transparent.
                    EXPECT_EQ(out[o + 3], 0) << x << "," << y;
                    continue;
                }
                // Column 40 reads column 8 for both edges. Column 10 gets here only with edge 2
                // and reads 10 + 32 = 42, the wrapped side.
                const int sx = x < kW / 2 ? x + kW / 2 : x - kW / 2;
                const size_t s = (static_cast<size_t>(y) * kW + sx) * 4;
                // The largest miss is gathered over all pixels and channels and checked once for
                // each edge, so a wrong shift gives one failure and not thousands.
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(out[o + c] - own[s + c]));
            }
        }
        EXPECT_LE(worst, 1) << edge;
    }
}

TEST_F(DisplacementMapTest, MenusOutsideTheirChoicesTakeTheNearestOne) {
    // The channel menu counts from 1 and mapChannel() from 0: "3" gives 2 and "5", the last
    // choice, gives 4. "9" comes down to the same 4, while "0" and "-3" come up to the first
    // choice, 0.
    struct Case {
        const char* channel;
        int expected;
    } cases[] = {{"1", 0}, {"5", 4}, {"9", 4}, {"0", 0}, {"-3", 0}, {"3", 2}};
    for (const Case& c : cases) {
        // Kind 7 and edge 11 lie past the ends of their menus too, and must come out as the layer
        // map and edge type 3 whatever the channel is.
        DisplacementMap* effect = mapOn(kytest::uvRamp(kW, kH), kytest::uvRamp(kW, kH),
                                        {{2, 10, "7"}, {16, 9, R"("M")"}, {17, 10, c.channel}, {33, 10, "11"}});
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mapChannel(), c.expected) << c.channel;
        EXPECT_EQ(effect->mapKind(), DisplacementMap::MapLayer) << c.channel;
        EXPECT_EQ(effect->displacement().edgeType, 3) << c.channel;
        drawAlone(effect, kytest::uvRamp(kW, kH), kW, kH);
        // glGetError can also report an error left by an earlier call, so this covers the set-up
        // as well as the draw with clamped values.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Absent values keep the defaults.
    DisplacementMap* plain = mapOn(kytest::uvRamp(kW, kH), kytest::uvRamp(kW, kH), {});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mapKind(), DisplacementMap::MapPattern);
    EXPECT_EQ(plain->pattern().columns, 30);
    EXPECT_EQ(plain->pattern().rows, 30);
    // Reflect stays on unless parameter 24 is 0, so the tests that count on black meaning no shift
    // have to pass that 0.
    EXPECT_TRUE(plain->displacement().reflect);
    EXPECT_EQ(plain->mapChannel(), 0);
}

TEST_F(DisplacementMapTest, EachMapKindBuildsItsProgramOnceAcrossFrames) {
    // The map kind has one value for each of six frames, alternating pattern and layer, so the
    // effect has to switch programs at every frame.
    DisplacementMap* effect =
        mapOn(kytest::uvRamp(kW, kH), kytest::uvRamp(kW, kH), {{2, 10, "[1, 2, 1, 2, 1, 2]", 6}, {16, 9, R"("M")"}});
    ASSERT_NE(effect, nullptr);
    // Frame 0 draws with the pattern and frame 1 with the layer, so both programs exist before the
    // build count is taken.
    drawAlone(effect, kytest::uvRamp(kW, kH), kW, kH, 0);
    drawAlone(effect, kytest::uvRamp(kW, kH), kW, kH, 1);
    const GLShader* pattern = effect->shaderFor(DisplacementMap::MapPattern);
    const GLShader* layer = effect->shaderFor(DisplacementMap::MapLayer);
    ASSERT_NE(pattern, nullptr);
    ASSERT_NE(layer, nullptr);
    // The count is static to GLShader, not kept by the effect. Taken after both kinds have been
    // drawn, it must stand still while frames 2 to 5 use each kind twice more.
    const uint64_t built = GLShader::buildCount();
    for (int64_t frame = 2; frame < 6; ++frame) drawAlone(effect, kytest::uvRamp(kW, kH), kW, kH, frame);
    EXPECT_EQ(GLShader::buildCount(), built);
    // The same pointers as before show that switching kinds keeps the other kind's program instead
    // of replacing it.
    EXPECT_EQ(effect->shaderFor(DisplacementMap::MapPattern), pattern);
    EXPECT_EQ(effect->shaderFor(DisplacementMap::MapLayer), layer);
    // unprepare() lets the programs go, after which shaderFor gives null.
    effect->unprepare();
    EXPECT_EQ(effect->shaderFor(DisplacementMap::MapPattern), nullptr);
}

TEST_F(DisplacementMapTest, ThePatternDrawsTheSameTwiceAndShowsAsGrey) {
    const std::vector<ListParam> params = {{2, 10, "1"},  {4, 10, "6"},   {5, 10, "4"},  {9, 5, "30"}, {10, 5, "40"},
                                           {11, 5, "20"}, {12, 10, "17"}, {13, 10, "5"}, {21, 5, "1"}};
    DisplacementMap* effect = mapOn(kytest::uvRamp(kW, kH), kytest::uvRamp(kW, kH), params);
    ASSERT_NE(effect, nullptr);
    // The parameters are the same at both frames, so an exact match shows that the pattern depends
    // neither on the frame number nor on state left by the first draw.
    const Picture first = drawAlone(effect, kytest::uvRamp(kW, kH), kW, kH, 0);
    const Picture second = drawAlone(effect, kytest::uvRamp(kW, kH), kW, kH, 1);
    EXPECT_EQ(first, second);
    int lowest = 255;
    int highest = 0;
    // The input is a coloured ramp, so equal red, green and blue with full alpha mean that the
    // pattern itself is on show, not the picture.
    for (size_t i = 0; i < first.size(); i += 4) {
        EXPECT_EQ(first[i], first[i + 1]);
        EXPECT_EQ(first[i], first[i + 2]);
        EXPECT_EQ(first[i + 3], 255);
        lowest = std::min<int>(lowest, first[i]);
        highest = std::max<int>(highest, first[i]);
    }
    // A flat grey picture would pass the checks above; a spread of more than 20 levels shows that
    // there is a pattern in it.
    EXPECT_GT(highest - lowest, 20);
}

TEST_F(DisplacementMapTest, APatternOfNoRowsOrColumnsIsKeptToOne) {
    DisplacementMap* effect = mapOn(kytest::uvRamp(kW, kH), kytest::uvRamp(kW, kH),
                                    {{2, 10, "1"}, {4, 10, "0"}, {5, 10, "-4"}, {9, 5, "250"}, {21, 5, "1"}});
    ASSERT_NE(effect, nullptr);
    const Picture out = drawAlone(effect, kytest::uvRamp(kW, kH), kW, kH);
    // Parameters 4 and 5 ask for 0 columns and -4 rows, and both are raised to 1. The blur of 250
    // in parameter 9 is held at 1.0.
    EXPECT_EQ(effect->pattern().columns, 1);
    EXPECT_EQ(effect->pattern().rows, 1);
    EXPECT_FLOAT_EQ(effect->pattern().blur, 1.0f);
    // ASSERT ends the test at the first pixel that is not opaque, where EXPECT would report every
    // one of them.
    for (size_t i = 0; i < out.size(); i += 4) ASSERT_EQ(out[i + 3], 255) << i;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DisplacementMapTest, ATargetSizeChangeBetweenFramesDrawsCleanly) {
    const Picture own = kytest::uvRamp(kW, kH);
    DisplacementMap* effect =
        mapOn(own, kytest::solid(kW, kH, {0, 0, 0, 255}), {{2, 10, "2"}, {16, 9, R"("M")"}, {24, 5, "0"}});
    ASSERT_NE(effect, nullptr);
    drawAlone(effect, own, kW, kH, 0);
    const Picture small = kytest::solid(20, 10, {10, 200, 30, 255});
    // The same effect goes from a 64 x 48 target to a 20 x 10 one. Black still moves nothing, so
    // the small picture must come back as it went in; anything kept at the old size would show as
    // a difference.
    EXPECT_LE(kytest::maxChannelDifference(drawAlone(effect, small, 20, 10, 1), small), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DisplacementMapTest, SourceTimesComeFromTheMapLayerOnlyWhenTheMapIsALayer) {
    kytest::TempDir dir;
    const std::string png = dir.file("map.png");
    // 8 x 8 pixels of 4 bytes, all 128; the 32 given to saveToPng matches those 4 bytes a pixel.
    const Picture grey(8 * 8 * 4, 128);
    makeAt(kW, kH, 100);
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(grey.data(), 8, 8, 32, png));
    ASSERT_EQ(mManager->createAVFileSource(png, "map", 0.0, ""), "map");
    ASSERT_EQ(mManager->createAVFileSource(png, "own", 0.0, ""), "own");
    // L takes its map from layer M at frame 0 and from the pattern at frame 1. S names itself as
    // its map layer.
    loadLayers(R"({"layers": [
        {"type": 1, "uuid": "M", "source": "map", "range": [0, 10]},
        {"type": 1, "uuid": "L", "source": "own", "range": [0, 10], "effects": [)" +
               kytest::paramListJson("WY_Displacement_Map", {{2, 10, "[2, 1]", 2}, {16, 9, R"("M")"}}) + R"(]},
        {"type": 1, "uuid": "S", "source": "own", "range": [0, 10], "effects": [)" +
               kytest::paramListJson("WY_Displacement_Map", {{2, 10, "2"}, {16, 9, R"("S")"}}) + "]}]}");
    auto effectOf = [&](const char* id) { return mManager->layer(id)->getEffectByIndex(0); };
    std::map<std::string, std::vector<double>> times;
    effectOf("L")->generateSourceTime(TimeUnit(int64_t{0}, 25.0), times);
    // Only the map layer's source is asked for; L's own source is not added by the effect.
    EXPECT_EQ(times.count("map"), 1u);
    EXPECT_EQ(times.count("own"), 0u);
    // generateSourceTime adds to the map it is given, so the entry of frame 0 has to go before
    // frame 1 is checked.
    times.clear();
    effectOf("L")->generateSourceTime(TimeUnit(int64_t{1}, 25.0), times);
    EXPECT_TRUE(times.empty());
    effectOf("S")->generateSourceTime(TimeUnit(int64_t{0}, 25.0), times);
    // A layer that is its own map adds no time. The map was already empty after frame 1, so it
    // needs no clearing here.
    EXPECT_TRUE(times.empty());
}

}  // namespace
