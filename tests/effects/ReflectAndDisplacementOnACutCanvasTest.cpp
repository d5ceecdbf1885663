// The reflection and the displacement map work in the layer's source pixels, so that the layer's
// chain may have them draw only the part of their canvas the composition shows, from the part of
// their input that part reads: on an enlarged layer the picture of that part must be the part of
// the whole drawing, on a canvas an earlier effect grew or cut as well; a chain with a blur after
// them keeps within a budget that their whole canvas is beyond and draws the plain path's picture.
// The displacement map on a canvas an earlier effect grew draws the source's pixels as it does on
// the source's own canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/EffectChainBudget.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "effects/geometry/DisplacementMap.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::ListParam;
using kytest::Picture;

constexpr int kCompW = 64;
constexpr int kCompH = 48;
constexpr int kW = 96;
constexpr int kH = 72;

// The reflection under a floor through (30, 70) tilted by 8 degrees, fading over 70 % of its
// length, skewed by 10 degrees, the layer cut at the floor; blurred one-sided (1) or two-sided (2)
// by amount, offset 10 %.
std::string reflect(int blurType = 1, int amount = 0) {
    return R"({"name": "VIDEOCOPILOT VCReflect", "data": [30, 70, 8, 100, 0.3, 10, 1, 0.9, 0.8, 1, 90, )" +
           std::to_string(blurType) + ", " + std::to_string(amount) + ", 10, 0.4, 1]}";
}

// A displacement by a soft pattern of 6 x 4 cells: moved by (4 %, 3 %) of the source's size times
// the map value, and turned by 12 degrees and scaled when turned; edges by menu (1 transparent,
// 2 repeated, 4 stretched).
std::string displacement(bool turned, int edges = 1) {
    std::vector<ListParam> params = {{4, 10, "6"},   {5, 10, "4"},   {9, 5, "100"},
                                     {25, 5, "4"},   {26, 5, "3"},   {33, 10, std::to_string(edges)},
                                     {29, 5, "100"}, {30, 5, "100"}, {34, 5, "0"}};
    if (turned) {
        params.push_back({31, 5, "12"});
        params[6].value = "90";
        params[7].value = "105";
    }
    return kytest::paramListJson("WY_Displacement_Map", params);
}

const std::string kTile = R"({"name": "ADBE Tile", "data": [48, 36, 100, 100, 300, 300, 0, 0, 0]})";
// Enlarged three times about a point near the floor: the composition shows about 21 x 16 pixels
// of the canvas around it.
const std::string kEnlarged = R"("transform": {"a": [40, 66], "p": [32, 24], "s": [3, 3], "r": 10}, )";

// The ramp (about three levels a pixel) with soft waves of blue and, within frame pixels of its
// edges, an alpha falling to nothing at the outermost pixels (premultiplied): smooth, so that
// reads a fraction of a texel apart (as the GPU's filtering rounds them) differ by under a level,
// while a read a pixel off differs by several.
Picture picture(int w = kW, int h = kH, int frame = 0) {
    Picture p = kytest::uvRamp(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[size_t((y * w + x) * 4)];
            px[2] = static_cast<uint8_t>(
                std::lround(128.0 + 90.0 * std::sin(2.0 * M_PI * x / 40.0) * std::cos(2.0 * M_PI * y / 30.0)));
            if (frame <= 0) continue;
            const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
            const double a = std::min(1.0, edge / double(frame));
            for (int c = 0; c < 4; ++c) px[c] = static_cast<uint8_t>(std::lround(px[c] * a));
        }
    }
    return p;
}

struct Case {
    const char* what;
    std::string effects;  // a JSON array, the effect looked at last
    // With a blur put after it, the chain keeps within a budget the whole canvas is beyond: not
    // when an effect before it is drawn whole (a tile before an effect that states no reach, a
    // blur before the reflection), nor when the canvas (the source's, for the displacement
    // first) is little larger than what the blur reads around the part shown.
    bool withinBudget = true;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"the reflection", "[" + reflect() + "]"},
        {"the reflection blurred one-sided", "[" + reflect(1, 30) + "]"},
        {"the reflection blurred two-sided", "[" + reflect(2, 30) + "]"},
        {"the reflection of a tiled canvas", "[" + kTile + ", " + reflect(1, 20) + "]", false},
        {"the reflection of a blurred canvas", "[" + kytest::gaussianBlurJson(4) + ", " + reflect() + "]", false},
        {"the displacement turned", "[" + displacement(true) + "]", false},
        {"the displacement turned with stretched edges", "[" + displacement(true, 4) + "]", false},
        {"the displacement moved on a tiled canvas", "[" + kTile + ", " + displacement(false) + "]"},
        {"the displacement turned on a tiled canvas", "[" + kTile + ", " + displacement(true) + "]", false},
        {"the displacement repeating a tiled canvas", "[" + kTile + ", " + displacement(true, 2) + "]", false},
    };
    return table;
}

class ReflectAndDisplacementOnACutCanvasTest : public kytest::LayerCompositionTest<kCompW, kCompH> {
protected:
    // The composition with layer "L" showing picture() through effects enlarged, its chain's
    // shortcuts on or off and its budget of pixels held (0: the default); the log through log.
    Picture draw(const std::string& effects, bool shortcuts, int64_t held = 0, std::string* log = nullptr) {
        addPictureSource("pic", picture(), kW, kH);
        drawLayers(R"([{"type": 1, "uuid": "L", "source": "pic", "range": [0, 100], )" + kEnlarged + R"("effects": )" +
                   effects + "}]");
        shown().setEffectChainShortcuts(shortcuts);
        if (held > 0) shown().effectChainBudget().setLimits(held, EffectChainBudget::kMaxWorkPixels);
        Picture out;
        const std::string said = kytest::captureLog([&] {
            mManager->draw(GLTexture(), TimeUnit(int64_t(1), 25.0));
            out = readBack(mManager->getOutputTexture(), kCompW, kCompH);
        });
        if (log != nullptr) *log = said;
        return out;
    }

    RenderLayer& shown() { return *mManager->layer("L"); }

    // The picture of effect index (rows top first), its size and where the source's top-left lies
    // in it.
    struct Canvas {
        Picture picture;
        Vec2i size;
        Vec2i origin;
    };
    Canvas canvasOf(size_t index) {
        Canvas c;
        RenderEffect* effect = shown().getEffectByIndex(index);
        const GLRenderDestination* target = effect->getDestination();
        if (target == nullptr) return c;
        c.size = Vec2i(target->width(), target->height());
        c.picture = readBack(effect->getOutputTexture(), c.size.x, c.size.y);
        const Vec2 offset = shown().layerSizeExtendData().offset;
        c.origin = Vec2i(static_cast<int>(std::lround(offset.x)), static_cast<int>(std::lround(offset.y)));
        return c;
    }
};

// On an enlarged layer the chain draws only the part of the effect's canvas the composition shows
// (less than half of it): that part of the whole drawing, within a level.
TEST_F(ReflectAndDisplacementOnACutCanvasTest, TheCanvasCutToWhatIsShownIsThatPartOfTheWholeDrawing) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        draw(c.effects, false);
        const size_t last = shown().numEffects() - 1;
        const Canvas whole = canvasOf(last);
        ASSERT_FALSE(whole.picture.empty());
        draw(c.effects, true);
        EXPECT_FALSE(shown().getEffectByIndex(last)->skipped());
        const Canvas cut = canvasOf(last);
        ASSERT_FALSE(cut.picture.empty());
        EXPECT_LT(int64_t(cut.size.x) * cut.size.y, int64_t(whole.size.x) * whole.size.y / 2)
            << cut.size.x << " x " << cut.size.y << " of " << whole.size.x << " x " << whole.size.y;
        // The cut canvas's top-left in the whole one.
        const int x = whole.origin.x - cut.origin.x, y = whole.origin.y - cut.origin.y;
        ASSERT_GE(x, 0);
        ASSERT_GE(y, 0);
        ASSERT_LE(x + cut.size.x, whole.size.x);
        ASSERT_LE(y + cut.size.y, whole.size.y);
        // An effect that states its reach draws the canvas cut before it: right where it reads
        // inside that canvas, its reach in from every edge the whole canvas does not share.
        const int reach = std::max(0, shown().getEffectByIndex(last)->chainReach(TimeUnit(int64_t(1), 25.0)));
        const int left = x > 0 ? reach : 0, top = y > 0 ? reach : 0;
        const int right = x + cut.size.x < whole.size.x ? reach : 0;
        const int bottom = y + cut.size.y < whole.size.y ? reach : 0;
        const int w = cut.size.x - left - right, h = cut.size.y - top - bottom;
        ASSERT_GT(w, 8);
        ASSERT_GT(h, 8);
        const Picture model = kytest::crop(whole.picture, whole.size.x, x + left, y + top, w, h);
        EXPECT_LE(kytest::maxChannelDifference(kytest::crop(cut.picture, cut.size.x, left, top, w, h), model), 1);
        int lit = 0;
        for (size_t i = 3; i < cut.picture.size(); i += 4) lit += cut.picture[i] > 0 ? 1 : 0;
        EXPECT_GT(lit, cut.size.x * cut.size.y / 8);
    }
}

// With a blur after the effect, under a budget of pixels held that the whole canvas is beyond (three
// quarters of it): nothing is cut and no line said, the canvases drawn are less than half the whole
// one, and the composition is the plain path's within two levels.
TEST_F(ReflectAndDisplacementOnACutCanvasTest, AChainWithABlurAfterItIsDrawnWithinABudgetItsWholeCanvasIsBeyond) {
    const std::string blur = kytest::gaussianBlurJson(3);
    for (const Case& c : cases()) {
        if (!c.withinBudget) continue;
        SCOPED_TRACE(c.what);
        const std::string effects = c.effects.substr(0, c.effects.size() - 1) + ", " + blur + "]";
        const Picture plain = draw(effects, false);
        // The largest canvas of the plain path (the blur's, which grows its input).
        int64_t wholeArea = 0;
        for (size_t i = 0; i < shown().numEffects(); ++i) {
            const GLRenderDestination* target = shown().getEffectByIndex(i)->getDestination();
            ASSERT_NE(target, nullptr);
            wholeArea = std::max(wholeArea, int64_t(target->width()) * target->height());
        }
        std::string log;
        const Picture cut = draw(effects, true, wholeArea * 3 / 4, &log);
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        const GLRenderDestination* last = shown().getEffectByIndex(shown().numEffects() - 1)->getDestination();
        ASSERT_NE(last, nullptr);
        EXPECT_LT(int64_t(last->width()) * last->height(), wholeArea / 2);
        ASSERT_EQ(cut.size(), plain.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
        EXPECT_LE(kytest::meanAbsDifference(cut, plain, kCompW, kCompH, [](int, int) { return true; }), 0.5);
    }
}

// The displacement map on a canvas an earlier effect grew around the source (the picture further
// in, transparent around it) draws the source's pixels as on the source's own canvas: its pattern,
// centre and offset lie on the source. The picture fades out at its edges, so that the edges of
// both canvases read alike.
TEST_F(ReflectAndDisplacementOnACutCanvasTest, TheDisplacementOnAGrownCanvasDrawsTheSourcesPixelsAlike) {
    constexpr int kSmallW = 48;
    constexpr int kSmallH = 32;
    makeLayer(kSmallW, kSmallH);
    const Picture framed = picture(kSmallW, kSmallH, 6);
    struct Grown {
        const char* what;
        int x, y;  // where the source's top-left lies in the canvas
        int width, height;
    };
    const std::vector<Grown> grown = {{"around it", 7, 5, kSmallW + 14, kSmallH + 10},
                                      {"to one side", 30, 0, kSmallW + 30, kSmallH + 3}};
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned" : "moved");
        const auto drawnOn = [&](const Grown& g) {
            setCanvas(Vec2i(g.width, g.height), Vec2(static_cast<float>(g.x), static_cast<float>(g.y)));
            std::unique_ptr<DisplacementMap> effect = loaded<DisplacementMap>(displacement(turned));
            Picture placed(size_t(g.width) * g.height * 4, 0);
            for (int y = 0; y < kSmallH; ++y) {
                std::copy_n(&framed[size_t(y * kSmallW * 4)], kSmallW * 4,
                            &placed[size_t(((y + g.y) * g.width + g.x) * 4)]);
            }
            const Picture out = drawEffect(*effect, texture(placed, g.width, g.height));
            effect->unprepare();
            return kytest::crop(out, g.width, g.x, g.y, kSmallW, kSmallH);
        };
        const Picture own = drawnOn({"its own canvas", 0, 0, kSmallW, kSmallH});
        for (const Grown& g : grown) {
            SCOPED_TRACE(g.what);
            EXPECT_LE(kytest::maxChannelDifference(drawnOn(g), own), 2);
        }
    }
}

}  // namespace
