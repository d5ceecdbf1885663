// A layer's effect chain as a whole: the targets passed on between effects (two canvases held,
// not one per effect) and the canvas cut, after a growing effect, to what can reach the
// composition must draw the picture the plain path draws; the chain's budget passes the effects
// beyond it through and names the layer once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "comp/EffectChainBudget.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/EffectHarness.h"
#include "effects/ParamListJson.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kCompW = 64;
constexpr int kCompH = 48;

std::string glow(int threshold) {
    return kytest::paramListJson("WY_Glow", {{1, 5, std::to_string(threshold)}, {3, 5, "80"}, {4, 10, "2"}});
}

std::string gamma(const char* value) { return std::string(R"({"name": "WY_Gamma", "data": [)") + value + "]}"; }

// The model of a picture tiled without end and blurred: the Gaussian of sigma with normalised taps
// out to radius along each axis, in double, wrapping round (the tile repeats the picture far
// beyond what is seen). The picture is opaque: straight and premultiplied colour agree.
std::vector<double> periodicBlur(const Picture& picture, int w, int h, double sigma, int radius) {
    std::vector<double> taps;
    double total = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        taps.push_back(std::exp(-double(i * i) / (2.0 * sigma * sigma)));
        total += taps.back();
    }
    for (double& t : taps) t /= total;
    const auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    const auto pass = [&](const std::vector<double>& in, bool horizontal) {
        std::vector<double> out(in.size(), 0.0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = horizontal ? wrap(x + i, w) : x;
                    const int sy = horizontal ? y : wrap(y + i, h);
                    for (int c = 0; c < 4; ++c) {
                        out[size_t((y * w + x) * 4 + c)] +=
                            taps[size_t(i + radius)] * in[size_t((sy * w + sx) * 4 + c)];
                    }
                }
            }
        }
        return out;
    };
    return pass(pass(std::vector<double>(picture.begin(), picture.end()), true), false);
}

// A flat layer over the whole composition, anchor a, position p, scale s, turned by degrees
// clockwise (rows grow down), showing the periodic picture: each composition pixel's centre taken
// back to the layer and the picture read there bilinearly, as a linear texture is.
Picture placedModel(const std::vector<double>& periodic, int w, int h, kytest::Point a, kytest::Point p, double s,
                    double degrees) {
    const double turn = degrees * M_PI / 180.0;
    const auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    Picture out;
    for (int y = 0; y < kCompH; ++y) {
        for (int x = 0; x < kCompW; ++x) {
            const double dx = x + 0.5 - p.x, dy = y + 0.5 - p.y;
            // The layer point: turned back, then scaled back, around the anchor.
            const double lx = a.x + (std::cos(turn) * dx + std::sin(turn) * dy) / s - 0.5;
            const double ly = a.y + (-std::sin(turn) * dx + std::cos(turn) * dy) / s - 0.5;
            const int x0 = static_cast<int>(std::floor(lx)), y0 = static_cast<int>(std::floor(ly));
            const double fx = lx - x0, fy = ly - y0;
            for (int c = 0; c < 4; ++c) {
                const auto at = [&](int i, int j) { return periodic[size_t((wrap(j, h) * w + wrap(i, w)) * 4 + c)]; };
                const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                 fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
                out.push_back(static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
            }
        }
    }
    return out;
}

class EffectChainShortcutsTest : public kytest::EffectHarness {
protected:
    void SetUp() override {
        kytest::EffectHarness::SetUp();
        makeLayer(kCompW, kCompH, 100, kCompW, kCompH);
    }

    // The composition after frames frames with one layer "L" showing picture (w x h) through the
    // effects (a JSON array) with the transform (members ending in a comma, or empty), its
    // chain's shortcuts on or off; adjust sees the layer before the first frame.
    Picture draw(const Picture& picture, int w, int h, const std::string& effects, const std::string& transform,
                 bool shortcuts, int frames = 2, const std::function<void(RenderLayer&)>& adjust = {}, int type = 1) {
        for (RenderLayer* previous : mManager->layers()) {
            if (mManager->removeLayer(previous)) delete previous;
        }
        addPictureSource("pic", picture, w, h);
        const rapidjson::Document doc = kytest::json(R"({"layers": [{"type": )" + std::to_string(type) +
                                                     R"(, "uuid": "L", "source": "pic", "range": [0, 1000], )" +
                                                     transform + R"("effects": )" + effects + "}]}");
        mManager->loadFromJson(doc, mConfig.get());
        mManager->contentLoaded();
        mManager->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
        RenderLayer* layer = mManager->layer("L");
        if (layer == nullptr) return {};
        layer->setEffectChainShortcuts(shortcuts);
        if (adjust) adjust(*layer);
        if (mManager->transparentTexture().id == 0) mManager->draw(GLTexture());
        for (int64_t frame = 0; frame < frames; ++frame) mManager->draw(GLTexture(), TimeUnit(frame, 25.0));
        const GLTexture out = mManager->getOutputTexture();
        const Picture rows = kytest::readTextureRGBA(out.id, mManager->width(true), mManager->height(true));
        return out.flip ? kytest::reverseRows(rows, mManager->width(true), mManager->height(true)) : rows;
    }

    RenderLayer& shown() { return *mManager->layer("L"); }

    // Effects of the layer holding a target now.
    int targetsHeld() {
        int held = 0;
        for (size_t i = 0; i < shown().numEffects(); ++i) held += shown().getEffectByIndex(i)->getDestination() ? 1 : 0;
        return held;
    }
};

TEST_F(EffectChainShortcutsTest, TargetsPassedOnDrawThePlainPictureAndHoldTwoCanvases) {
    const Picture picture = kytest::uvRamp(kCompW, kCompH);
    const std::string effects = "[" + glow(30) + ", " + glow(60) + ", " +
                                kytest::paramListJson("CC Radial Blur", {{2, 5, "20"}, {3, 5, "4"}}) + ", " + glow(20) +
                                ", " + glow(70) + ", " + glow(50) + "]";
    const Picture plain = draw(picture, kCompW, kCompH, effects, "", false);
    EXPECT_EQ(targetsHeld(), 6);
    const Picture shared = draw(picture, kCompW, kCompH, effects, "", true);
    ASSERT_EQ(shared.size(), plain.size());
    EXPECT_LE(kytest::maxChannelDifference(shared, plain), 1);
    // The last effect's target (the layer's picture) and the spares: at most three canvases.
    EXPECT_LE(targetsHeld() + static_cast<int>(shown().effectTargets().spareCount()), 3);
    EXPECT_GE(targetsHeld(), 1);
}

TEST_F(EffectChainShortcutsTest, ACanvasCutToWhatReachesTheCompositionDrawsThePlainPicture) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    const Picture picture = kytest::uvRamp(kW, kH);
    // A tile of 800 %: a canvas of 256 x 192 around the picture, of which the composition shows
    // a 64 x 48 part, then a blur and a gamma that read a few pixels around their own.
    const std::string effects = R"([{"name": "ADBE Tile", "data": [16, 12, 100, 100, 800, 800, 0, 0, 0]},
        {"name": "ADBE Gaussian Blur 2", "data": 3}, )" +
                                gamma("0.6") + "]";
    struct Case {
        const char* what;
        std::string transform;
    };
    const std::vector<Case> cases = {
        {"placed at the origin", ""},
        {"moved", R"("transform": {"a": [16, 12], "p": [40, 20]}, )"},
        {"scaled", R"("transform": {"a": [16, 12], "p": [32, 24], "s": [0.7, 0.6]}, )"},
        {"enlarged", R"("transform": {"a": [16, 12], "p": [30, 20], "s": [1.5, 1.5]}, )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture plain = draw(picture, kW, kH, effects, c.transform, false);
        EXPECT_EQ(shown().layerSizeExtendData().extendedSize, Vec2i(256, 192));
        const Picture cut = draw(picture, kW, kH, effects, c.transform, true);
        const Vec2i canvas = shown().layerSizeExtendData().extendedSize;
        EXPECT_LT(int64_t(canvas.x) * canvas.y, int64_t(256) * 192 / 2) << canvas.x << " x " << canvas.y;
        ASSERT_EQ(cut.size(), plain.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
        int lit = 0;
        for (size_t i = 3; i < cut.size(); i += 4) lit += cut[i] > 0 ? 1 : 0;
        EXPECT_GT(lit, kCompW * kCompH / 4);
    }
}

// A directional blur reads within its length along its direction: after a grown canvas it works on
// the part that reaches the composition, so a budget that the whole canvas would pass still draws
// it, and the picture is the plain path's (the blur's jitter follows the canvas: a mean over it).
TEST_F(EffectChainShortcutsTest, ADirectionalBlurAfterAGrownCanvasIsDrawnOnTheCutCanvas) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string effects = R"([{"name": "ADBE Tile", "data": [16, 12, 100, 100, 800, 800, 0, 0, 0]},
        {"name": "ADBE Motion Blur", "data": [30, 8]}])";
    const std::string transform = R"("transform": {"a": [16, 12], "p": [40, 20]}, )";
    const Picture plain = draw(picture, kW, kH, effects, transform, false);
    EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
    // The tile's canvas (256 x 192) and a blur over all of it grown by its length do not fit; the
    // tile and a blur of the part seen do.
    const int64_t tile = 256 * 192;
    const int64_t wholeBlur = int64_t(256 + 16) * (192 + 16);
    Picture cut;
    const std::string log = kytest::captureLog([&] {
        cut = draw(picture, kW, kH, effects, transform, true, 2, [&](RenderLayer& layer) {
            layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, tile + wholeBlur / 2);
        });
    });
    EXPECT_EQ(log.find("budget"), std::string::npos) << log;
    EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
    const Vec2i canvas = shown().layerSizeExtendData().extendedSize;
    EXPECT_LT(int64_t(canvas.x) * canvas.y, wholeBlur / 2) << canvas.x << " x " << canvas.y;
    ASSERT_EQ(cut.size(), plain.size());
    EXPECT_LE(kytest::meanAbsDifference(cut, plain, kCompW, kCompH, [](int, int) { return true; }), 1.5);
}

// A blur after a grown canvas is drawn on the part that reaches the composition on a turned, a 3-D
// and a styled layer too, under a budget the whole canvas would not pass: the cut canvas keeps
// the whole one's pixel grid (the picture is the plain path's), and the picture is the model's
// (a periodic tile, a Gaussian, bilinear sampling) where the layer lies flat.
TEST_F(EffectChainShortcutsTest, ABlurAfterAGrownCanvasIsDrawnOnTurned3DAndStyledLayers) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    constexpr double kSigma = 3.0;
    constexpr int kRadius = 8;  // the blur's radius rule for a size of 3
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string effects = R"([{"name": "ADBE Tile", "data": [16, 12, 100, 100, 1600, 1600, 0, 0, 0]},
        {"name": "ADBE Gaussian Blur 2", "data": 3}])";
    const std::vector<double> periodic = periodicBlur(picture, kW, kH, kSigma, kRadius);
    // The tile's canvas (512 x 384) and a blur over all of it do not fit the work allowed; the
    // tile and a blur of the part seen do.
    const int64_t tile = 512 * 384;
    const int64_t wholeBlur = tile * (2 + kRadius / 4);
    const auto tight = [&](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, tile + wholeBlur / 4);
    };
    struct Case {
        const char* what;
        int type;
        std::string members;
        bool flat;  // the model applies
        kytest::Point position;
        double scale, degrees;
    };
    const std::string shadow =
        R"("layerStyles": [{"name": "dropShadow/enabled", "data": [0, 0, 0, 0, 1, 0, 20, 5]}], )";
    const std::vector<Case> cases = {
        {"turned",
         1,
         R"("transform": {"a": [16, 12], "p": [32, 24], "s": [0.7, 0.7], "r": 30}, )",
         true,
         {32, 24},
         0.7,
         30},
        {"turned and enlarged",
         1,
         R"("transform": {"a": [16, 12], "p": [30, 25], "s": [1.3, 1.3], "r": -65}, )",
         true,
         {30, 25},
         1.3,
         -65},
        // The layer covers the composition: its shadow lies under it.
        {"styled",
         1,
         shadow + R"("transform": {"a": [16, 12], "p": [31, 23], "s": [0.8, 0.8], "r": 12}, )",
         true,
         {31, 23},
         0.8,
         12},
        {"3-D",
         65537,
         R"("transform": {"a": [16, 12], "p": [32, 24, 0], "s": [0.7, 0.7], "r": [25, -20, 10]}, )",
         false,
         {},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture plain = draw(picture, kW, kH, effects, c.members, false, 2, {}, c.type);
        ASSERT_FALSE(shown().getEffectByIndex(1)->skipped());
        Picture cut;
        const std::string log =
            kytest::captureLog([&] { cut = draw(picture, kW, kH, effects, c.members, true, 2, tight, c.type); });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
        const Vec2i canvas = shown().layerSizeExtendData().extendedSize;
        EXPECT_LT(int64_t(canvas.x) * canvas.y, tile / 4) << canvas.x << " x " << canvas.y;
        ASSERT_EQ(cut.size(), plain.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 1);
        if (!c.flat) continue;
        const Picture model = placedModel(periodic, kW, kH, {16, 12}, c.position, c.scale, c.degrees);
        EXPECT_LE(kytest::maxChannelDifference(cut, model), 3);
        EXPECT_LE(kytest::meanAbsDifference(cut, model, kCompW, kCompH, [](int, int) { return true; }), 0.5);
    }
}

TEST_F(EffectChainShortcutsTest, EffectsBeyondTheChainBudgetPassTheirInputWithOneWarningNamingTheLayer) {
    const Picture picture = kytest::uvRamp(kCompW, kCompH);
    const std::string six = "[" + gamma("0.8") + ", " + gamma("1.3") + ", " + gamma("0.5") + ", " + gamma("2.2") +
                            ", " + gamma("0.4") + ", " + gamma("3") + "]";
    const std::string three = "[" + gamma("0.8") + ", " + gamma("1.3") + ", " + gamma("0.5") + "]";
    const int64_t canvas = int64_t(kCompW) * kCompH;
    struct Case {
        const char* what;
        int64_t held, work;
    };
    const std::vector<Case> cases = {
        {"pixels processed", EffectChainBudget::kMaxHeldPixels, canvas * 3 + canvas / 2},
        {"pixels held (every effect keeping its target)", canvas * 3 + canvas / 2, EffectChainBudget::kMaxWorkPixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture cut;
        const std::string log = kytest::captureLog([&] {
            cut = draw(picture, kCompW, kCompH, six, "", false, 3,
                       [&](RenderLayer& layer) { layer.effectChainBudget().setLimits(c.held, c.work); });
        });
        size_t lines = 0;
        for (size_t at = log.find("budget of the layer's effect chain"); at != std::string::npos;
             at = log.find("budget of the layer's effect chain", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << log;
        EXPECT_NE(log.find("RenderLayer L: effect \"WY_Gamma\" (4 of 6)"), std::string::npos) << log;
        EXPECT_TRUE(shown().getEffectByIndex(3)->skipped());
        const Picture firstThree = draw(picture, kCompW, kCompH, three, "", false);
        ASSERT_EQ(cut.size(), firstThree.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, firstThree), 1);
    }
    // Within the default budget the whole chain draws, silently.
    const std::string log = kytest::captureLog([&] { draw(picture, kCompW, kCompH, six, "", true); });
    EXPECT_EQ(log.find("budget"), std::string::npos) << log;
    for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
}

// A tile of 2000 % and a blur on a layer scaled to a tenth, the whole canvas seen (640 x 480 shown
// as 64 x 48): the blur over the whole canvas is beyond the work allowed, but the composition shows
// a tenth of its pixels. The chain draws at the largest fraction of its size that fits, not below
// twice the size shown, and the picture is the model's: the full-size periodic tile blurred, then
// read bilinearly at a tenth. Where no such fraction fits, or any effect cannot draw at a ratio (a
// gamma), the chain is cut as before, with the warning.
TEST_F(EffectChainShortcutsTest, AChainBeyondItsBudgetOnALayerShownFarSmallerDrawsAtAFractionOfItsSize) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    constexpr double kSigma = 8.0;
    constexpr int kRadius = 18;  // the blur's radius rule for a size of 8
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string tileBlur = R"([{"name": "ADBE Tile", "data": [16, 12, 100, 100, 2000, 2000, 0, 0, 0]},
        {"name": "ADBE Gaussian Blur 2", "data": 8}])";
    const std::string transform = R"("transform": {"a": [16, 12], "p": [32, 24], "s": [0.1, 0.1]}, )";
    // Each composition pixel reads the model's picture at its own point: the blur (sigma 8) leaves
    // it smooth over the template pixels a reduced pixel averages, and the error left is the
    // reduced picture's bilinear read between samples two or four pixels apart (a level or so
    // where the ramps' steps are blurred most steeply) and the rounding of the 8-bit pictures
    // between the passes. The outer two pixels show the canvas's edge, where the blur reads the
    // edge repeated rather than the next tile: not the periodic model, and left out.
    const std::vector<double> periodic = periodicBlur(picture, kW, kH, kSigma, kRadius);
    const Picture model = placedModel(periodic, kW, kH, {16, 12}, {32, 24}, 0.1, 0.0);
    const auto inner = [](const Picture& p) { return kytest::crop(p, kCompW, 2, 2, kCompW - 4, kCompH - 4); };
    struct Case {
        const char* what;
        int64_t work;  // pixels processed a frame the budget allows
        int width;     // of the blur's picture; 0: cut
        int maxDifference;
        double meanDifference;
    };
    // The tile's canvas alone is 307,200 pixels, the blur over it some six passes more; at half
    // size the chain processes 422,400 pixels, at a quarter 86,400.
    const int64_t tile = 640 * 480;
    const std::vector<Case> cases = {
        {"at half size", tile * 3, 320, 3, 0.5},
        {"at a quarter", 200000, 160, 4, 0.75},
        {"not below twice the size shown", 50000, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture reduced;
        const std::string log = kytest::captureLog([&] {
            reduced = draw(picture, kW, kH, tileBlur, transform, true, 2, [&](RenderLayer& layer) {
                layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, c.work);
            });
        });
        if (c.width == 0) {
            // The tile's canvas alone is beyond this budget at full size.
            EXPECT_NE(log.find("budget of the layer's effect chain"), std::string::npos) << log;
            EXPECT_TRUE(shown().getEffectByIndex(0)->skipped());
            continue;
        }
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        EXPECT_FALSE(shown().getEffectByIndex(0)->skipped());
        EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
        // The canvas stays in template pixels; only the picture is smaller.
        EXPECT_EQ(shown().layerSizeExtendData().extendedSize, Vec2i(640, 480));
        const GLRenderDestination* target = shown().getEffectByIndex(1)->getDestination();
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->width(), c.width);
        EXPECT_EQ(target->height(), c.width * 3 / 4);
        ASSERT_EQ(reduced.size(), model.size());
        EXPECT_LE(kytest::maxChannelDifference(inner(reduced), inner(model)), c.maxDifference);
        EXPECT_LE(kytest::meanAbsDifference(inner(reduced), inner(model), kCompW - 4, kCompH - 4,
                                            [](int, int) { return true; }),
                  c.meanDifference);
    }

    // A gamma draws no differently at a ratio, but says nothing of it: the chain is not reduced.
    const std::string withGamma = tileBlur.substr(0, tileBlur.size() - 1) + ", " + gamma("1") + "]";
    const std::string log = kytest::captureLog([&] {
        draw(picture, kW, kH, withGamma, transform, true, 2, [&](RenderLayer& layer) {
            layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, tile * 3);
        });
    });
    EXPECT_NE(log.find("budget of the layer's effect chain"), std::string::npos) << log;
    EXPECT_TRUE(shown().getEffectByIndex(1)->skipped());
}

// The reduced path against the plain one: a chain that fits at full size draws at full size, and
// forced to draw at a half or a quarter of it the picture is the same on the smooth (blurred)
// picture the composition shows at a tenth.
TEST_F(EffectChainShortcutsTest, AChainDrawnAtAFractionOfItsSizeDrawsThePictureOfTheFullSizeChain) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string effects = R"([{"name": "ADBE Tile", "data": [16, 12, 100, 100, 2000, 2000, 0, 0, 0]},
        {"name": "ADBE Gaussian Blur 2", "data": 8}])";
    // The turned canvas (96 x 72 in the composition) covers the composition: no edge of it is seen.
    const std::string transform = R"("transform": {"a": [16, 12], "p": [32, 24], "s": [0.15, 0.15], "r": 20}, )";
    const Picture full = draw(picture, kW, kH, effects, transform, true);
    ASSERT_NE(shown().getEffectByIndex(1)->getDestination(), nullptr);
    EXPECT_EQ(shown().getEffectByIndex(1)->getDestination()->width(), 640);
    struct Case {
        float scale;
        int width;
        int maxDifference;  // levels: the reduced picture read bilinearly between wider samples
    };
    for (const Case& c : {Case{0.5f, 320, 3}, Case{0.25f, 160, 4}}) {
        SCOPED_TRACE(c.scale);
        const Picture reduced = draw(picture, kW, kH, effects, transform, true, 2,
                                     [&](RenderLayer& layer) { layer.forceEffectChainScale(c.scale); });
        ASSERT_NE(shown().getEffectByIndex(1)->getDestination(), nullptr);
        EXPECT_EQ(shown().getEffectByIndex(1)->getDestination()->width(), c.width);
        ASSERT_EQ(reduced.size(), full.size());
        EXPECT_LE(kytest::maxChannelDifference(reduced, full), c.maxDifference);
        EXPECT_LE(kytest::meanAbsDifference(reduced, full, kCompW, kCompH, [](int, int) { return true; }), 0.75);
    }
}

}  // namespace
