// Every effect of the registry drawn smaller and on a part of its canvas. A chain drawn at a
// fraction of its size (EffectChainScale) or cut to the part that reaches the composition
// (EffectChainCrop) is only right when each of its effects draws at that fraction the full-size
// picture seen smaller, and on a part of its canvas (grown by the reach it states) the full
// picture's part. Each effect is drawn alone on a 96 x 64 layer at full size, at a half and at a
// quarter of it (its input the picture reduced by two-by-two means), and on a cut canvas.
//
// Tolerances by kind:
// - drawn smaller, an effect that states it draws alike at any ratio (RenderEffect::
//   drawsAtAnyRatio: the blurs, the tile, the glow, and every colour change, which reads only its
//   own pixel and has no parameter in pixels), seen as the composition sees such a chain
//   (kSamplingMargin texels a pixel): within 2 levels on average of the full picture seen alike.
//   The glow at a quarter: 8, for its threshold (a step 1 % of the range wide) is taken on the
//   reduced picture, and where this picture's waves cross it within a drawn pixel the bright
//   parts' edges move by up to half a drawn pixel (on a smooth ramp it is within half a level).
//   The corner pins at a quarter: 4, for their fringe is a drawn pixel wide there (a quarter of
//   one would draw the quad's slanted edges as a staircase), four full-size fringes wide.
//   The mosaic, the halftone and the bricks at a quarter: 8.5, 6 and 6, for a cell, dot or brick
//   takes its colour or size from the reduced picture's mean at one point, not the pixel there;
//   the directional blur 4 (its faint end in straight colour) and the displacement 4.5 (its reads
//   between the reduced picture's texels).
//   Any other effect is not drawn smaller by the chain and not compared so.
// - on a cut canvas, an effect that states its reach (RenderEffect::chainReach): within a level
//   everywhere (the directional blur's jitter belongs to the layer's pixels, not to the canvas; it
//   grows the cut canvas as it grows the whole one).
//   An effect that moves pixels states no reach and is never cut so (a tile or a corner pin draws
//   a part of its own canvas: EffectChainShortcutsTest).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/EffectChainScale.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "effects/PictureOnCanvas.h"
#include "render/RenderManager.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kW = 96;
constexpr int kH = 64;

// A picture with detail at every scale the test draws: soft waves of 16 and 24 pixels, a hard
// edged square and transparent corners, premultiplied.
Picture wavesPicture() {
    Picture out;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double r = 128.0 + 100.0 * std::sin(2.0 * M_PI * x / 16.0);
            const double g = 128.0 + 100.0 * std::cos(2.0 * M_PI * y / 24.0);
            const bool square = x >= 40 && x < 56 && y >= 24 && y < 40;
            const bool corner = (x < 8 || x >= kW - 8) && (y < 8 || y >= kH - 8);
            const double a = corner ? 0.0 : 255.0;
            const auto level = [&](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, a))); };
            out.push_back(level(r));
            out.push_back(level(g));
            out.push_back(level(square ? 250.0 : 40.0));
            out.push_back(static_cast<uint8_t>(a));
        }
    }
    return out;
}

Picture reduced(const Picture& picture, int w, int h, int n) { return kytest::reducedByMeans(picture, w, h, n); }

// picture (kW x kH) on a transparent width x height canvas with its top-left at (x, y).
Picture placed(const Picture& picture, int x, int y, int width, int height) {
    return kytest::placedOnCanvas(picture, kW, kH, x, y, width, height);
}

// The values the effects are drawn with where their defaults draw little (a blur of 0, a glow
// above every pixel); every other effect draws its defaults.
const std::map<std::string, std::string>& parameters() {
    static const std::map<std::string, std::string> table = {
        {"ADBE Gaussian Blur 2", R"("data": 6)"},
        {"ADBE Gaussian Blur", R"("data": 6)"},
        {"ADBE Fast Blur", R"("data": 6)"},
        {"ADBE Box Blur2", R"("data": 6)"},
        {"WY_Gaussian_Blur", R"("data": 6)"},
        {"WY_Glow", R"("data": [{"param_index": 1, "type": 5, "frames": 1, "value": 40},
                                {"param_index": 3, "type": 5, "frames": 1, "value": 80},
                                {"param_index": 4, "type": 10, "frames": 1, "value": 2}])"},
        {"ADBE Tile", R"("data": [48, 32, 100, 100, 300, 300, 0, 0, 0])"},
        {"ADBE Corner Pin", R"("data": [-20, -10, 110, 4, -6, 80, 100, 70])"},
        {"CC Power Pin", R"("data": [-20, -10, 110, 4, -6, 80, 100, 70])"},
        {"WY_Corner_Pin", R"("data": [-20, -10, 110, 4, -6, 80, 100, 70])"},
        {"ADBE Motion Blur", R"("data": [30, 8])"},
        {"WY_Gamma", R"("data": [0.6])"},
        {"ADBE Tint", R"("data": [0, 0, 0, 1, 1, 1, 1, 1, 0.7])"},
        {"WY_Contrast", R"("data": [1.4, 8])"},
        {"WY_Hue_And_Saturation", R"("data": [50, 0.6])"},
        {"WY_Color_Channel_Adjustment", R"("data": [0.2, -0.1, 0.15, 1.3])"},
        {"ADBE Tritone", R"("data": [0.1, 0, 0.2, 1, 0.7, 0.4, 0.3, 1, 1, 0.95, 0.8, 1, 0.3])"},
        // Wipes, blinds, fill, channel shift, mosaic and glitch, half-way through what they do.
        {"WY_Linear_Wipe", R"("data": [{"name": "Progress", "param_index": 0, "type": 5, "frames": 1, "value": 40},
                                       {"name": "Angle", "param_index": 0, "type": 5, "frames": 1, "value": 30},
                                       {"name": "Feather", "param_index": 0, "type": 10, "frames": 1, "value": 24},
                                       {"name": "Feather Type", "param_index": 0, "type": 10, "frames": 1, "value": 1}])"},
        {"ADBE Venetian Blinds", R"("data": [50, 0, 16, 0])"},
        {"WY_Fill", R"("data": [{"param_index": 1, "type": 5, "frames": 1, "value": 2},
                                {"param_index": 3, "type": 3, "frames": 1, "value": [10, 10]},
                                {"param_index": 4, "type": 3, "frames": 1, "value": [86, 54]},
                                {"param_index": 10, "type": 5, "frames": 1, "value": 2},
                                {"param_index": 11, "type": 5, "frames": 1, "value": 1},
                                {"param_index": 13, "type": 6, "frames": 1, "value": [1, 0.5, 0, 1]},
                                {"param_index": 14, "type": 5, "frames": 1, "value": 100},
                                {"param_index": 15, "type": 5, "frames": 1, "value": 0},
                                {"param_index": 18, "type": 6, "frames": 1, "value": [0, 0.5, 1, 1]},
                                {"param_index": 19, "type": 5, "frames": 1, "value": 100},
                                {"param_index": 20, "type": 5, "frames": 1, "value": 100}])"},
        {"WY_Channel_Shift", R"("data": [1, 0, 8, 100, 100, 100, 0, 0, 0])"},
        {"WY_Super_Mosaic", R"("data": [1, 8, 1, 0, 1, 0, 0, 0, 1, 30, 0, 20, 1])"},
        {"WY_Super_Glitch", R"("data": [1, 1])"},
        // A displacement by a soft pattern of 6 x 4 cells, moved by (4 %, 3 %) of the layer.
        {"WY_Displacement_Map", R"("data": [{"param_index": 4, "type": 10, "frames": 1, "value": 6},
                                            {"param_index": 5, "type": 10, "frames": 1, "value": 4},
                                            {"param_index": 9, "type": 5, "frames": 1, "value": 100},
                                            {"param_index": 25, "type": 5, "frames": 1, "value": 4},
                                            {"param_index": 26, "type": 5, "frames": 1, "value": 3},
                                            {"param_index": 29, "type": 5, "frames": 1, "value": 100},
                                            {"param_index": 30, "type": 5, "frames": 1, "value": 100},
                                            {"param_index": 34, "type": 5, "frames": 1, "value": 0}])"},
        // The bilateral blur's window.
        {"WY_Bilateral_Blur", R"("data": 7)"},
        // The keys, the matte removal, the vignette and the print patterns.
        {"WY_Chroma_Key", R"("data": [{"param_index": 2, "type": 5, "frames": 1, "value": 200}])"},
        {"ADBE Remove Color Matting", R"("data": [0.2, 0.4, 0.8, 1])"},
        {"WY_Vignette", R"("data": [40, 30, 0.1, 0.05, 0, 1, 20, 45])"},
        {"WY_Half_Tone", R"("data": [{"param_index": 1, "type": 5, "frames": 1, "value": 9},
                                     {"param_index": 2, "type": 5, "frames": 1, "value": 30},
                                     {"param_index": 4, "type": 6, "frames": 1, "value": [0.1, 0, 0.3, 1]}])"},
        {"WY_Lego", R"("data": [{"param_index": 1, "type": 10, "frames": 1, "value": 10}])"},
        {"WY_Money_Filter", R"("data": [{"param_index": 1, "type": 5, "frames": 1, "value": 7},
                                        {"param_index": 3, "type": 5, "frames": 1, "value": 70},
                                        {"param_index": 4, "type": 6, "frames": 1, "value": [0.1, 0.2, 0, 1]}])"},
        // A reflection under a floor along the bottom edge, faded over its length.
        {"VIDEOCOPILOT VCReflect", R"("data": [0, 64, 0, 100, 0.3, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, 1])"},
        // A staggered grid of hearts turned, moved and faded behind a soft front; a transition half-way.
        {"WY_Super_Pattern", R"("data": [{"param_index": 1, "type": 10, "frames": 1, "value": 6},
                                         {"param_index": 2, "type": 10, "frames": 1, "value": 4},
                                         {"param_index": 3, "type": 10, "frames": 1, "value": 3},
                                         {"param_index": 4, "type": 6, "frames": 1, "value": [1, 0.5, 0.2, 1]},
                                         {"param_index": 11, "type": 5, "frames": 1, "value": 30},
                                         {"param_index": 12, "type": 5, "frames": 1, "value": 50},
                                         {"param_index": 13, "type": 5, "frames": 1, "value": 20},
                                         {"param_index": 16, "type": 5, "frames": 1, "value": 8},
                                         {"param_index": 17, "type": 5, "frames": 1, "value": -4},
                                         {"param_index": 23, "type": 5, "frames": 1, "value": 30},
                                         {"param_index": 28, "type": 5, "frames": 1, "value": -30},
                                         {"param_index": 33, "type": 5, "frames": 1, "value": 40},
                                         {"param_index": 40, "type": 5, "frames": 1, "value": 6},
                                         {"param_index": 45, "type": 5, "frames": 1, "value": 2}])"},
        {"WY_Transition_Kit", R"("data": [{"param_index": 3, "type": 5, "frames": 1, "value": 30},
                                          {"param_index": 5, "type": 3, "frames": 1, "value": [40, 28]},
                                          {"param_index": 6, "type": 5, "frames": 1, "value": 20},
                                          {"param_index": 7, "type": 5, "frames": 1, "value": -10},
                                          {"param_index": 9, "type": 5, "frames": 1, "value": 30},
                                          {"param_index": 10, "type": 5, "frames": 1, "value": 30},
                                          {"param_index": 12, "type": 5, "frames": 1, "value": 20},
                                          {"param_index": 23, "type": 5, "frames": 1, "value": 20},
                                          {"param_index": 24, "type": 5, "frames": 1, "value": 5},
                                          {"param_index": 30, "type": 5, "frames": 1, "value": 20}])"},
        // Neon strokes around the transparent corners laid over the layer (their jump flood's reach
        // cuts the canvas), and the fast blur on a copy shrunk by 4.
        {"WY_Neon", R"("data": [{"name": "End Distance", "param_index": 0, "type": 5, "frames": 1, "value": 6},
                                {"name": "Start Distance", "param_index": 0, "type": 5, "frames": 1, "value": 1},
                                {"name": "Stroke Width", "param_index": 0, "type": 5, "frames": 1, "value": 2},
                                {"name": "Glow Size", "param_index": 0, "type": 5, "frames": 1, "value": 2},
                                {"name": "Smooth", "param_index": 0, "type": 5, "frames": 1, "value": 0},
                                {"name": "Quality", "param_index": 0, "type": 5, "frames": 1, "value": 1},
                                {"name": "Composite", "param_index": 0, "type": 5, "frames": 1, "value": 2}])"},
        {"WY_Fast_Blur", R"("data": [{"param_index": 1, "type": 5, "frames": 1, "value": 4},
                                     {"param_index": 2, "type": 5, "frames": 1, "value": 3}])"},
    };
    return table;
}

// The mean difference an effect drawn at a quarter of its size may have (see the tolerances above).
double quarterTolerance(const std::string& name) {
    if (name == "WY_Glow") return 8.0;
    // A mosaic cell, a halftone dot and a brick take their colour or size from one point of the
    // input, which at a quarter is the mean of the four by four full-size pixels around it: on
    // these waves of 16 pixels, some 8, 5.5 and 5.5 levels on average.
    if (name == "WY_Super_Mosaic") return 8.5;
    if (name == "WY_Half_Tone" || name == "WY_Lego") return 6.0;
    // The directional blur's faint end against transparent pixels, in straight colour.
    if (name == "ADBE Motion Blur") return 4.0;
    // The displacement's reads between the reduced picture's texels.
    if (name == "WY_Displacement_Map") return 4.5;
    const bool pin = name == "ADBE Corner Pin" || name == "CC Power Pin" || name == "WY_Corner_Pin";
    return pin ? 4.0 : 2.0;
}

class EveryEffectByRegionAndScaleTest : public kytest::LayerCompositionTest<kW, kH> {
protected:
    // A new effect of name on the layer, loaded with its test values.
    std::unique_ptr<RenderEffect> made(const std::string& name) { return madeWithValues(name, parameters()); }

    // The effect of name drawn alone at scale on the picture (reduced alike), its canvas the
    // source's; its output size through size.
    Picture drawnAt(const std::string& name, const Picture& picture, int oneIn, Vec2i& size) {
        canvas().resetToSourceSize();
        std::unique_ptr<RenderEffect> effect = made(name);
        const EffectChainScale::Drawing drawing(mManager->getRenderSettings(), 1.0f / static_cast<float>(oneIn));
        const Picture input = oneIn > 1 ? reduced(picture, kW, kH, oneIn) : picture;
        const Picture out = drawEffect(*effect, texture(input, kW / oneIn, kH / oneIn), 0, &size);
        effect->unprepare();
        return out;
    }
};

TEST_F(EveryEffectByRegionAndScaleTest, EveryRegisteredEffectDrawsItsFullPictureSmallerAndOnAPart) {
    const Picture picture = wavesPicture();
    int atRatio = 0, cut = 0;
    for (const std::string& name : RenderEffectManager::knownMatchNames()) {
        SCOPED_TRACE(name);
        Vec2i size;
        const Picture full = drawnAt(name, picture, 1, size);
        ASSERT_EQ(full.size(), size_t(size.x) * size.y * 4);
        // Where the source's top-left lies in the output, after whatever the effect grew.
        const Vec2i fullOrigin(static_cast<int>(std::lround(canvas().offset.x)),
                               static_cast<int>(std::lround(canvas().offset.y)));
        std::unique_ptr<RenderEffect> effect = made(name);
        ASSERT_NE(effect, nullptr);
        const TimeUnit time(int64_t(0), 25.0);
        // A colour change (reach 0) reads only its own pixel and has no parameter in pixels.
        if (effect->inputReach() == 0) {
            EXPECT_TRUE(effect->drawsAtAnyRatio());
        }
        // At a half and a quarter of its size: the full picture seen smaller.
        if (effect->drawsAtAnyRatio()) {
            ++atRatio;
            for (int oneIn : {2, 4}) {
                SCOPED_TRACE(oneIn);
                Vec2i smallSize;
                const Picture smaller = drawnAt(name, picture, oneIn, smallSize);
                ASSERT_EQ(smallSize, Vec2i(size.x / oneIn, size.y / oneIn));
                // Seen as the composition shows a chain drawn at that fraction: with at least
                // kSamplingMargin texels for each of its pixels.
                const int margin = static_cast<int>(EffectChainScale::kSamplingMargin);
                const Picture seen = reduced(smaller, smallSize.x, smallSize.y, margin);
                const Picture model = reduced(full, size.x, size.y, oneIn * margin);
                ASSERT_EQ(seen.size(), model.size());
                const int w = smallSize.x / margin, h = smallSize.y / margin;
                EXPECT_LE(kytest::meanAbsDifference(seen, model, w, h, [](int, int) { return true; }),
                          oneIn == 4 ? quarterTolerance(name) : 2.0);
            }
        }
        // On a cut canvas: the part of the full picture, when the effect states how far it reads.
        const int reach = effect->chainReach(time);
        if (reach < 0) continue;
        ++cut;
        const int partX = 28, partY = 20, partW = 40, partH = 24;
        const int x0 = std::max(0, partX - reach), y0 = std::max(0, partY - reach);
        const int x1 = std::min(kW, partX + partW + reach), y1 = std::min(kH, partY + partH + reach);
        setCanvas(Vec2i(x1 - x0, y1 - y0), Vec2(static_cast<float>(-x0), static_cast<float>(-y0)));
        const Picture input = kytest::crop(picture, kW, x0, y0, x1 - x0, y1 - y0);
        Vec2i partSize;
        const Picture part = drawEffect(*effect, texture(input, x1 - x0, y1 - y0), 0, &partSize);
        // A growing effect grows the cut canvas as it grew the whole one.
        const Vec2i origin(static_cast<int>(std::lround(canvas().offset.x)),
                           static_cast<int>(std::lround(canvas().offset.y)));
        const Vec2i growth(partSize.x - (x1 - x0), partSize.y - (y1 - y0));
        EXPECT_EQ(growth, Vec2i(size.x - kW, size.y - kH));
        if (growth != Vec2i(size.x - kW, size.y - kH)) continue;
        const Picture seen = kytest::crop(part, partSize.x, partX + origin.x, partY + origin.y, partW, partH);
        const Picture model = kytest::crop(full, size.x, partX + fullOrigin.x, partY + fullOrigin.y, partW, partH);
        ASSERT_EQ(seen.size(), model.size());
        EXPECT_LE(kytest::meanAbsDifference(seen, model, partW, partH, [](int, int) { return true; }), 1.0);
        EXPECT_LE(kytest::maxChannelDifference(seen, model), 1);
        effect->unprepare();
    }
    // The Gaussian, directional and radial blurs, the glow, the tile, the colour changes, the keys
    // without an edge, the vignette, the reflection, the displacement map, the wipes, blinds, fill
    // and channel shift, the bilateral blur, the glitch's bands, the fast blur shrinking by 4, the
    // mosaic, the halftone and the bricks, the skin retouch, the beauty and the face reshapes draw
    // at any ratio; these, the print patterns, the glitch, the neon, the landmark drawings, the
    // super frame and the super pattern say their reach.
    EXPECT_GE(atRatio, 41);
    EXPECT_GE(cut, 38);
    for (const char* name :
         {"WY_Super_Mosaic", "ADBE Motion Blur", "CC Radial Blur", "WY_Displacement_Map", "WY_Half_Tone", "WY_Lego"}) {
        const std::unique_ptr<RenderEffect> effect = made(name);
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_TRUE(effect->drawsAtAnyRatio()) << name;
    }
    // The rest of the effects whose parameters follow the drawing scale are drawn smaller only
    // where the chain's budget refuses the full size (docs/limitations.md gives their errors).
    for (const char* name : {"WY_Money_Filter", "WY_Neon", "WY_Shape_Echo", "WY_Fast_Blur", "WY_Super_Glitch"}) {
        const std::unique_ptr<RenderEffect> effect = made(name);
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_TRUE(effect->followsDrawingScale()) << name;
    }
}

// The directional blur's jitter belongs to the layer's own pixels: the same layer drawn on its own
// canvas, on a part of it cut around what is shown, and on canvases that earlier effects grew
// (the picture further in, transparent around it) gives the same pixels wherever the parts meet.
TEST_F(EveryEffectByRegionAndScaleTest, TheDirectionalBlurDrawsTheSameLayerPixelsOnAnyCanvas) {
    const Picture picture = wavesPicture();
    const std::string name = "ADBE Motion Blur";
    const int partX = 28, partY = 20, partW = 40, partH = 24;
    struct Case {
        const char* what;
        int x, y;  // where the source's top-left lies in the canvas
        int width, height;
    };
    const Case whole{"its own canvas", 0, 0, kW, kH};
    const std::vector<Case> cases = {
        {"a cut part", -(partX - 10), -(partY - 10), partW + 20, partH + 20},
        {"a canvas grown around it", 5, 3, kW + 12, kH + 7},
        {"a canvas grown further", 37, 21, kW + 80, kH + 50},
    };
    const auto drawnPart = [&](const Case& c) {
        setCanvas(Vec2i(c.width, c.height), Vec2(static_cast<float>(c.x), static_cast<float>(c.y)));
        std::unique_ptr<RenderEffect> effect = made(name);
        Vec2i size;
        const Picture out =
            drawEffect(*effect, texture(placed(picture, c.x, c.y, c.width, c.height), c.width, c.height), 0, &size);
        effect->unprepare();
        // Where the source's top-left lies in the output, after whatever the blur grew.
        const Vec2i origin(static_cast<int>(std::lround(canvas().offset.x)),
                           static_cast<int>(std::lround(canvas().offset.y)));
        if (origin.x + partX < 0 || origin.y + partY < 0 || origin.x + partX + partW > size.x ||
            origin.y + partY + partH > size.y) {
            ADD_FAILURE() << c.what << ": the part lies outside the output";
            return Picture();
        }
        return kytest::crop(out, size.x, partX + origin.x, partY + origin.y, partW, partH);
    };
    const Picture model = drawnPart(whole);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture part = drawnPart(c);
        ASSERT_EQ(part.size(), model.size());
        EXPECT_LE(kytest::maxChannelDifference(part, model), 1);
    }
}

}  // namespace
