// A halftone chain (a picture of smooth waves tiled to 600 %, then the halftone) on a layer whose
// canvas fills the composition, shown at any scale from 2 % to 100 %, is its own full-size drawing
// seen smaller: each pixel the mean of the full-size composition over the pixel's area. The chain
// is drawn at full size, or at the power-of-two fraction that keeps at least five of its texels a
// pixel (at a half from 10 % down), and the composite reads it as its mean over each pixel's
// footprint, also at one to two texels a pixel (55 to 75 %), where one filtered read a pixel let
// its dots beat against the pixels; drawn at half its size at 25 %, a pixel's edges would cut
// texels that each hold a mean of dots (4.5 levels off). The worst frames are those just below a
// halving of the chain's picture or of its drawing fraction (four to five texels a pixel).
//
// KY_SHOWN_SMALL_FIGURES=1 prints each scale's figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
#include "effects/ParamListJson.h"
#include "effects/PictureOnCanvas.h"
#include "effects/TemplateJson.h"
#include "effects/TemplateTextTest.h"
#include "render/RenderContext.h"
#include "source/ImageLoader.h"
#include "support/GLTestContext.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kPictureW = 200;
constexpr int kPictureH = 100;
// The layer's canvas after the tile, and the composition: the layer (its picture at the
// composition's centre) fills it at full size.
constexpr int kW = 1200;
constexpr int kH = 600;

std::string halftone() {
    return kytest::paramListJson("WY_Half_Tone",
                                 {{1, 5, "9"}, {2, 5, "30"}, {4, 6, "[0.1, 0, 0.3, 1]"}, {5, 6, "[1, 1, 1, 1]"}});
}

std::string layers(const std::string& transform) {
    return R"({"type": 1, "uuid": "pic", "source": "pic", "range": [0, 0, 40], "transform": )" + transform +
           R"(, "effects": [)" + kytest::tileJson(kPictureW / 2, kPictureH / 2, 600) + ", " + halftone() + "]}";
}

std::string config(const std::string& transform) {
    return kytest::templateJson(R"({"key": "pic", "type": 1, "name": "pic.png", "size": [200, 100]})",
                                kytest::compJson("main", kW, kH, layers(transform)));
}

// The full-size composition's integral from its top-left corner (rows top first), per channel:
// exact at any point, since the picture is constant over each pixel.
class Integral {
public:
    Integral(const Picture& picture, int w, int h) : mW(w), mH(h), mSums(size_t(w + 1) * (h + 1) * 4, 0.0) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    at(x + 1, y + 1, c) =
                        picture[size_t((y * w + x) * 4 + c)] + at(x, y + 1, c) + at(x + 1, y, c) - at(x, y, c);
                }
            }
        }
    }
    // The mean over [x0, x1) x [y0, y1).
    double mean(double x0, double y0, double x1, double y1, int c) const {
        return (value(x1, y1, c) - value(x0, y1, c) - value(x1, y0, c) + value(x0, y0, c)) / ((x1 - x0) * (y1 - y0));
    }

private:
    double& at(int x, int y, int c) { return mSums[size_t((y * (mW + 1) + x) * 4 + c)]; }
    double get(int x, int y, int c) const { return mSums[size_t((y * (mW + 1) + x) * 4 + c)]; }
    double value(double x, double y, int c) const {
        const int i = std::clamp(int(std::floor(x)), 0, mW - 1), j = std::clamp(int(std::floor(y)), 0, mH - 1);
        const double fx = x - i, fy = y - j;
        return (1 - fy) * ((1 - fx) * get(i, j, c) + fx * get(i + 1, j, c)) +
               fy * ((1 - fx) * get(i, j + 1, c) + fx * get(i + 1, j + 1, c));
    }
    int mW, mH;
    std::vector<double> mSums;
};

// The layer (scaled s about the composition's centre) against the full-size composition seen so:
// mean levels off, every channel, over the pixels the layer covers whole, and the layer's mean grey
// drawn and seen.
struct Off {
    double mean = 0.0;
    double grey = 0.0;
    double referenceGrey = 0.0;
    int pixels = 0;
};

Off off(const Picture& drawn, const Integral& full, double s) {
    Off o;
    const double cx = kW / 2.0, cy = kH / 2.0;
    for (int y = 0; y < kH; ++y) {
        const double y0 = (y - cy) / s + cy, y1 = (y + 1 - cy) / s + cy;
        if (y0 < 0.0 || y1 > kH) continue;
        for (int x = 0; x < kW; ++x) {
            const double x0 = (x - cx) / s + cx, x1 = (x + 1 - cx) / s + cx;
            if (x0 < 0.0 || x1 > kW) continue;
            ++o.pixels;
            for (int c = 0; c < 4; ++c) {
                const double want = full.mean(x0, y0, x1, y1, c);
                const int got = drawn[size_t((y * kW + x) * 4 + c)];
                o.mean += std::fabs(got - want);
                if (c < 3) {
                    o.grey += got / 3.0;
                    o.referenceGrey += want / 3.0;
                }
            }
        }
    }
    if (o.pixels == 0) return o;
    o.mean /= 4.0 * o.pixels;
    o.grey /= o.pixels;
    o.referenceGrey /= o.pixels;
    return o;
}

class HalftoneChainShownAtAnyScaleTest : public kytest::TemplateTextTest {
protected:
    void SetUp() override {
        kytest::TemplateTextTest::SetUp();
        const Picture picture = kytest::seamlessWaves(kPictureW, kPictureH);
        ASSERT_TRUE(ImageLoader::instance()->saveToPng(picture.data(), kPictureW, kPictureH, kPictureW * 4,
                                                       mDir.file("assets/pic.png")));
    }

    Picture full() {
        if (!load(config(kytest::transformJson(kPictureW / 2.0, kPictureH / 2.0, kW / 2.0, kH / 2.0, 1.0, 0.0))))
            return {};
        return frame();
    }
};

TEST_F(HalftoneChainShownAtAnyScaleTest, ShownAtAFewScalesItIsItsFullDrawingSeenSmaller) {
    const bool print = std::getenv("KY_SHOWN_SMALL_FIGURES") != nullptr;
    const Picture large = full();
    ASSERT_EQ(large.size(), size_t(kW) * kH * 4);
    const Integral integral(large, kW, kH);
    // At a tenth the chain is drawn at half its size (five texels of it a pixel).
    const struct {
        double scale;
        double most;
    } kCases[] = {{0.10, 0.6}, {0.2455, 0.5}, {0.25, 0.5}, {0.28, 0.5}, {0.38, 0.5}, {0.6, 0.5}};
    for (const auto& c : kCases) {
        const double s = c.scale;
        SCOPED_TRACE(s);
        ASSERT_TRUE(load(config(kytest::transformJson(kPictureW / 2.0, kPictureH / 2.0, kW / 2.0, kH / 2.0, s, 0.0))));
        const Off o = off(frame(), integral, s);
        ASSERT_GT(o.pixels, 0);
        if (print) {
            std::printf("halftone chain at %4.1f %%: %5.2f levels off, grey %6.1f (reference %6.1f)\n", 100 * s, o.mean,
                        o.grey, o.referenceGrey);
        }
        EXPECT_LE(o.mean, c.most);
        EXPECT_NEAR(o.grey, o.referenceGrey, 0.5);
    }
}

// 40 frames from 100 % to 2 %, each a constant factor smaller than the one before.
TEST_F(HalftoneChainShownAtAnyScaleTest, OnAScaleAnimationEveryFrameIsItsFullDrawingSeenSmaller) {
    constexpr int kFrames = 40;
    const bool print = std::getenv("KY_SHOWN_SMALL_FIGURES") != nullptr;
    const Picture large = full();
    ASSERT_EQ(large.size(), size_t(kW) * kH * 4);
    const Integral integral(large, kW, kH);
    std::vector<double> scales;
    std::string records = "[";
    for (int f = 0; f < kFrames; ++f) {
        scales.push_back(std::pow(0.02, f / double(kFrames - 1)));
        records += (f > 0 ? ", " : "") +
                   kytest::transformJson(kPictureW / 2.0, kPictureH / 2.0, kW / 2.0, kH / 2.0, scales.back(), 0.0);
    }
    ASSERT_TRUE(kytest::writeText(mDir.file("datas/zoom.json"), records + "]"));
    ASSERT_TRUE(load(config(R"("zoom.json")")));
    // Every frame within about a level, and no step between two frames larger than that.
    double worst = 0.0, step = 0.0;
    double before = -1.0;
    for (int f = 0; f < kFrames; ++f) {
        const double s = scales[size_t(f)];
        SCOPED_TRACE(s);
        const Off o = off(frame(), integral, s);
        mContext->stepForward();
        if (o.pixels < 16) continue;
        if (print) std::printf("frame %2d at %5.2f %%: %5.2f levels off\n", f, 100 * s, o.mean);
        worst = std::max(worst, o.mean);
        if (before >= 0.0) step = std::max(step, std::fabs(o.mean - before));
        before = o.mean;
    }
    EXPECT_LE(worst, 1.3);
    EXPECT_LE(step, 1.1);
}

}  // namespace
