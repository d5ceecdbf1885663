// The box, the cylinder and the turned displacement map keep their canvas and say what of their
// input a part of it reads, so that a layer shown enlarged has them draw only the part of their
// canvas the composition shows: the solids from their faces' pictures alone (their input is not
// read but for a pixel), the displacement from the input its motion can carry that part to. The
// composition is the plain path's (read back from GL), at full size and at a resolution ratio of
// 50 %, the canvas drawn under half the whole one, and an input an earlier effect drew is cut to
// what is read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "gl/GLRenderDestination.h"
#include "render/RenderManager.h"
#include "support/GLCopyRecorder.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

using kytest::ListParam;
using kytest::Picture;

constexpr int kCompW = 64;
constexpr int kCompH = 48;
constexpr int kW = 96;
constexpr int kH = 72;
constexpr int kSide = 64;

// A ramp (about three levels a pixel) with soft waves of blue: a read a pixel off differs by
// several levels.
Picture picture(int w, int h) {
    Picture p = kytest::uvRamp(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            p[size_t((y * w + x) * 4 + 2)] = static_cast<uint8_t>(
                std::lround(128.0 + 90.0 * std::sin(2.0 * M_PI * x / 40.0) * std::cos(2.0 * M_PI * y / 30.0)));
        }
    }
    return p;
}

std::string box() { return kytest::simpleBoxJson("T"); }

std::string cylinder() { return kytest::simpleCylinderJson("T"); }

// A displacement by a soft pattern of 6 x 4 cells about the source's middle: moved by (4 %, 3 %) of
// the source's size, turned by 12 degrees and scaled by 90 x 105 % times the map value; edges by
// menu (1 transparent, 4 stretched).
std::string turnedDisplacement(int edges) {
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
                                                         {33, 10, std::to_string(edges)},
                                                         {34, 5, "0"}});
}

const std::string kGamma = R"({"name": "WY_Gamma", "data": [0.8]})";
// Enlarged three times about a point near the canvas's middle: the composition shows about
// 21 x 16 of its pixels.
const std::string kEnlarged = R"("transform": {"a": [52, 30], "p": [32, 24], "s": [3, 3], "r": 10}, )";
// Five times about the middle: at a resolution ratio of 50 % the part is cut on 32 template pixels.
const std::string kFurtherEnlarged = R"("transform": {"a": [48, 38], "p": [32, 24], "s": [5, 5], "r": 10}, )";

class SolidsAndDisplacementOnAPartTest : public kytest::LayerCompositionTest<kCompW, kCompH> {
protected:
    // The composition with layer "L" (kW x kH) showing picture() through effects enlarged, and a
    // hidden layer "T" of kSide x kSide; the chain's shortcuts on or off, the layer's transform
    // members ending in a comma.
    Picture draw(const std::string& effects, bool shortcuts, const std::string& transform = kEnlarged) {
        addPictureSource("pic", picture(kW, kH), kW, kH);
        addPictureSource("t", picture(kSide, kSide), kSide, kSide);
        drawLayers(R"([{"type": 1, "uuid": "T", "source": "t", "range": [0, 100], "enabled": false},
                       {"type": 1, "uuid": "L", "source": "pic", "range": [0, 100], )" +
                   transform + R"("effects": )" + effects + "}]");
        mManager->layer("L")->setEffectChainShortcuts(shortcuts);
        mManager->draw(GLTexture(), TimeUnit(int64_t(1), 25.0));
        return readBack(mManager->getOutputTexture(), mManager->width(true), mManager->height(true));
    }

    RenderLayer& shown() { return *mManager->layer("L"); }

    int64_t targetArea(size_t index) {
        const GLRenderDestination* target = shown().getEffectByIndex(index)->getDestination();
        return target != nullptr ? int64_t(target->width()) * target->height() : 0;
    }
};

TEST_F(SolidsAndDisplacementOnAPartTest, TheEffectDrawsOnlyThePartShownFromTheInputItReads) {
    struct Case {
        const char* what;
        std::string effects;  // a JSON array, the effect looked at last
        // An earlier effect drew the input, which the chain cuts to what the part reads: at most
        // this fraction of it.
        double inputRead = 0.0;
        int ratio = 100;
        std::string transform = kEnlarged;
    };
    const std::vector<Case> cases = {
        {"the box", "[" + box() + "]"},
        {"the box after a gamma", "[" + kGamma + ", " + box() + "]", 0.01},
        {"the cylinder", "[" + cylinder() + "]"},
        {"the cylinder after a gamma", "[" + kGamma + ", " + cylinder() + "]", 0.01},
        {"the turned displacement after a gamma", "[" + kGamma + ", " + turnedDisplacement(1) + "]", 0.6},
        {"the turned displacement with stretched edges after a gamma",
         "[" + kGamma + ", " + turnedDisplacement(4) + "]", 0.6},
        {"the box after a gamma at a resolution ratio of 50 %", "[" + kGamma + ", " + box() + "]", 0.01, 50,
         kFurtherEnlarged},
        {"the turned displacement after a gamma at a resolution ratio of 50 %",
         "[" + kGamma + ", " + turnedDisplacement(1) + "]", 0.7, 50, kFurtherEnlarged},
    };
    RenderSettings* settings = mManager->getRenderSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings->setResolutionRatio(c.ratio);
        const Picture plain = draw(c.effects, false, c.transform);
        const size_t last = shown().numEffects() - 1;
        const int64_t whole = targetArea(last);
        const int64_t wholeInput = last > 0 ? targetArea(last - 1) : 0;
        ASSERT_GT(whole, 0);
        Picture cut;
        std::vector<int64_t> copies;
        {
            const kytest::GLCopyRecorder recorder;
            cut = draw(c.effects, true, c.transform);
            copies = recorder.areas();
        }
        EXPECT_FALSE(shown().getEffectByIndex(last)->skipped());
        EXPECT_LT(targetArea(last) * 2, whole) << targetArea(last) << " of " << whole;
        if (c.inputRead > 0.0) {
            EXPECT_FALSE(copies.empty());
            const int64_t least = copies.empty() ? wholeInput : *std::min_element(copies.begin(), copies.end());
            EXPECT_LE(double(least), c.inputRead * double(wholeInput))
                << ::testing::PrintToString(copies) << " of " << wholeInput;
        }
        ASSERT_EQ(cut.size(), plain.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
        const int w = mManager->width(true), h = mManager->height(true);
        EXPECT_LE(kytest::meanAbsDifference(cut, plain, w, h, [](int, int) { return true; }), 0.5);
        // The effect shows in the part: not a blank composition compared with a blank one (the box
        // five times enlarged shows little of itself).
        int lit = 0;
        for (size_t i = 3; i < cut.size(); i += 4) lit += cut[i] > 0 ? 1 : 0;
        EXPECT_GT(lit, w * h / 64);
    }
    settings->setResolutionRatio(100);
}

}  // namespace
