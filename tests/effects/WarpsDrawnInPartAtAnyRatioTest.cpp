// The effects that draw only the part of their own canvas the composition shows (the corner pin,
// the Bezier warp, the reflection, the displacement map, the box and the cylinder) at resolution
// ratios whose drawn pixels are no power-of-two fraction of a template pixel (20 %, 40 %): the
// part's origin lies whole drawn pixels off the whole canvas's, and a part takes the very pixels
// the whole canvas takes. The picture is a checkerboard of hard edges, so that a read half a texel
// off shows; the reference is the same frame drawn without the chain's shortcuts. Each effect runs
// after a gamma, so that its input is an earlier effect's picture the chain may cut too.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kCompW = 80;
constexpr int kCompH = 60;
constexpr int kW = 400;
constexpr int kH = 300;
constexpr int kSide = 60;

// Squares of 10 template pixels (2 drawn ones at 20 %) in two far colours.
Picture checkerboard(int w, int h) {
    Picture p;
    p.reserve(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
            p.insert(p.end(), {uint8_t(dark ? 20 : 235), uint8_t(dark ? 40 : 220), uint8_t(dark ? 200 : 30), 255});
        }
    }
    return p;
}

std::string warpedCorners() {
    return R"({"name": "ADBE Corner Pin", "data": [-60, -40, 460, 20, -20, 340, 430, 320]})";
}

// The edges of a rectangle whose sides lie on drawn pixel centres at ratio percent: x * ratio / 100
// is k + 0.5 (2.5, 392.5 at 20 %; 1.25, 391.25 at 40 %).
struct Edges {
    double left, top, right, bottom;
};
Edges onCentres(int ratio) {
    const auto at = [ratio](int k) { return (k + 0.5) * 100.0 / ratio; };
    return {at(0), at(0), at(kW * ratio / 100 - 2), at(kH * ratio / 100 - 2)};
}

// Numbers as a JSON list.
std::string numbers(const std::vector<double>& values) {
    std::string list;
    for (double v : values) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", v);
        list += (list.empty() ? "" : ", ") + std::string(text);
    }
    return "[" + list + "]";
}

std::string pinnedOnCentres(int ratio) {
    const Edges e = onCentres(ratio);
    const std::vector<double> n = {e.left, e.top, e.right, e.top, e.left, e.bottom, e.right, e.bottom};
    return R"({"name": "ADBE Corner Pin", "data": )" + numbers(n) + "}";
}

// A flat patch on the same rectangle, its tangents at the thirds of its sides.
std::string bezierOnCentres(int ratio) {
    const Edges e = onCentres(ratio);
    const double w = e.right - e.left, h = e.bottom - e.top;
    const std::vector<double> n = {e.left,
                                   e.top,
                                   e.left + w / 3,
                                   e.top,
                                   e.left + 2 * w / 3,
                                   e.top,
                                   e.right,
                                   e.top,
                                   e.right,
                                   e.top + h / 3,
                                   e.right,
                                   e.top + 2 * h / 3,
                                   e.right,
                                   e.bottom,
                                   e.right - w / 3,
                                   e.bottom,
                                   e.right - 2 * w / 3,
                                   e.bottom,
                                   e.left,
                                   e.bottom,
                                   e.left,
                                   e.bottom - h / 3,
                                   e.left,
                                   e.bottom - 2 * h / 3};
    return R"({"name": "ADBE BEZMESH", "data": {"corner": )" + numbers(n) + "}}";
}

// A bent patch: corners and tangents (top-left, its two tangents, top-right, ...).
std::string bezier() {
    return R"({"name": "ADBE BEZMESH", "data": {"corner": [-40, -20, 120, -60, 280, 20, 440, -10, 460, 100, 420, 220, 430, 330, 280, 300, 120, 350, -20, 320, -50, 200, 20, 80]}})";
}

// A reflection under a floor along the bottom edge, faded over its length.
std::string reflection() {
    return R"({"name": "VIDEOCOPILOT VCReflect", "data": [0, 64, 0, 100, 0.3, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, 1]})";
}

// A displacement by a soft pattern of 6 x 4 cells, moved, turned and scaled; edges mirrored.
std::string displacement() {
    return kytest::paramListJson("WY_Displacement_Map", {{4, 10, "6"},
                                                         {5, 10, "4"},
                                                         {9, 5, "100"},
                                                         {25, 5, "4"},
                                                         {26, 5, "3"},
                                                         {27, 5, "45"},
                                                         {28, 5, "45"},
                                                         {29, 5, "90"},
                                                         {30, 5, "105"},
                                                         {31, 5, "12"},
                                                         {33, 10, "1"},
                                                         {34, 5, "0"}});
}

class WarpsDrawnInPartAtAnyRatioTest : public kytest::LayerCompositionTest<kCompW, kCompH> {
protected:
    // The composition with layer "L" (kW x kH) showing the checkerboard through a gamma and effect,
    // its middle up and left of the composition's top-left corner scaled by scale (the composition
    // shows about a third of its width and height), and a hidden layer "T" of kSide x kSide; the
    // chain's shortcuts on or off.
    Picture draw(const std::string& effect, double scale, bool shortcuts) {
        addPictureSource("pic", checkerboard(kW, kH), kW, kH);
        addPictureSource("t", checkerboard(kSide, kSide), kSide, kSide);
        const std::string s = std::to_string(scale);
        drawLayers(R"([{"type": 1, "uuid": "T", "source": "t", "range": [0, 100], "enabled": false},
                       {"type": 1, "uuid": "L", "source": "pic", "range": [0, 100], "transform": {"a": [200, 150], "p": [-40, -30], "s": [)" +
                   s + ", " + s + R"(], "r": 0}, "effects": [{"name": "WY_Gamma", "data": [0.8]}, )" + effect + "]}]");
        mManager->layer("L")->setEffectChainShortcuts(shortcuts);
        mManager->draw(GLTexture(), TimeUnit(int64_t(1), 25.0));
        return readBack(mManager->getOutputTexture(), mManager->width(true), mManager->height(true));
    }

    int64_t targetArea() {
        const GLRenderDestination* target = mManager->layer("L")->getEffectByIndex(1)->getDestination();
        return target != nullptr ? int64_t(target->width()) * target->height() : 0;
    }
};

TEST_F(WarpsDrawnInPartAtAnyRatioTest, APartAtTwentyAndFortyPercentDrawsTheWholeCanvasesPixels) {
    struct Effect {
        const char* what;
        std::string json;
    };
    const std::vector<Effect> effects = {
        {"the corner pin", warpedCorners()},     {"the Bezier warp", bezier()},
        {"the reflection", reflection()},        {"the displacement map", displacement()},
        {"the box", kytest::simpleBoxJson("T")}, {"the cylinder", kytest::simpleCylinderJson("T")},
    };
    RenderSettings* settings = mManager->getRenderSettings();
    for (const int ratio : {20, 40}) {
        std::vector<Effect> all = effects;
        all.push_back({"the corner pin, its edges on pixel centres", pinnedOnCentres(ratio)});
        all.push_back({"the Bezier warp, its edges on pixel centres", bezierOnCentres(ratio)});
        for (const Effect& e : all) {
            for (const double scale : {0.6, 0.7}) {
                SCOPED_TRACE(std::string(e.what) + " at " + std::to_string(ratio) + " %, shown at " +
                             std::to_string(scale));
                settings->setResolutionRatio(ratio);
                const Picture plain = draw(e.json, scale, false);
                const int64_t whole = targetArea();
                ASSERT_GT(whole, 0);
                const Picture cut = draw(e.json, scale, true);
                EXPECT_FALSE(mManager->layer("L")->getEffectByIndex(1)->skipped());
                // Drawn in part: the composition shows about a ninth of the layer.
                EXPECT_LT(targetArea() * 3, whole * 2) << targetArea() << " of " << whole;
                ASSERT_EQ(cut.size(), plain.size());
                EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
            }
        }
    }
    settings->setResolutionRatio(100);
}

// A warp drawn again after the resolution ratio changed draws what it draws when first drawn at
// that ratio: its grid is not the one built for the earlier ratio.
TEST_F(WarpsDrawnInPartAtAnyRatioTest, AWarpDrawnAgainAfterTheRatioChangedDrawsAsIfFirstDrawnAtIt) {
    RenderSettings* settings = mManager->getRenderSettings();
    for (const std::string& effect : {bezier(), warpedCorners()}) {
        SCOPED_TRACE(effect);
        settings->setResolutionRatio(40);
        const Picture fresh = draw(effect, 0.7, true);
        settings->setResolutionRatio(100);
        draw(effect, 0.7, true);
        settings->setResolutionRatio(40);
        mManager->draw(GLTexture(), TimeUnit(int64_t(1), 25.0));
        const Picture again = readBack(mManager->getOutputTexture(), mManager->width(true), mManager->height(true));
        ASSERT_EQ(again.size(), fresh.size());
        EXPECT_EQ(kytest::maxChannelDifference(again, fresh), 0);
    }
    settings->setResolutionRatio(100);
}

// A displacement of nothing (no offset, turn or scale) draws its input as it is, whatever its edges:
// every read lies on a texel's centre, so a checkerboard keeps its two colours at every edge.
TEST_F(WarpsDrawnInPartAtAnyRatioTest, ADisplacementOfNothingDrawsItsInputAsItIs) {
    const Picture plain = draw(R"({"name": "WY_Gamma", "data": [1.0]})", 1.0, false);
    for (const char* edges : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(edges);
        const std::string nothing = kytest::paramListJson("WY_Displacement_Map", {{4, 10, "6"},
                                                                                  {5, 10, "4"},
                                                                                  {9, 5, "100"},
                                                                                  {25, 5, "0"},
                                                                                  {26, 5, "0"},
                                                                                  {27, 5, "50"},
                                                                                  {28, 5, "50"},
                                                                                  {29, 5, "100"},
                                                                                  {30, 5, "100"},
                                                                                  {31, 5, "0"},
                                                                                  {33, 10, edges},
                                                                                  {34, 5, "0"}});
        const Picture drawn = draw(nothing, 1.0, false);
        ASSERT_EQ(drawn.size(), plain.size());
        EXPECT_EQ(kytest::maxChannelDifference(drawn, plain), 0);
    }
}

}  // namespace
