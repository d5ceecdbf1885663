// Effects on a layer shown at 10 % and 5 % of its size, against the full-size chain averaged over
// the area of each pixel drawn. A 200 x 100 picture tiled to 600 % (a canvas of 1200 x 600) and
// then an effect, shown flat, turned 30 degrees, and drawn at full size inside a composition that
// is shown smaller (a precomposition): each pixel of the small composition must be the mean of
// the pixels it stands for in the same composition drawn n times larger with the layer at full
// size (n = 10, 20). An effect whose pattern is finer than a pixel (halftone dots, bricks, mosaic
// cells, engraved lines) is then the grey the pattern is seen as, never solid black or white.
//
// The figures the table holds are those docs/limitations.md gives for effects drawn small; each
// case prints its own (KY_SHOWN_SMALL_FIGURES=1 prints every case's).

#include <gtest/gtest.h>

#include <array>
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
// The composition drawn at full size; the small ones are it divided by n.
constexpr int kLargeW = 1600;
constexpr int kLargeH = 960;

std::string halftone(int cells, int degrees, const char* dots, const char* paper) {
    return kytest::paramListJson(
        "WY_Half_Tone", {{1, 5, std::to_string(cells)}, {2, 5, std::to_string(degrees)}, {4, 6, dots}, {5, 6, paper}});
}

std::string bricks(int size) { return kytest::paramListJson("WY_Lego", {{1, 10, std::to_string(size)}}); }

enum Placement { kFlat, kTurned, kInAPrecomposition };
const char* const kPlacementNames[] = {"flat", "turned 30", "in a precomposition"};

struct Case {
    const char* what;
    std::string effect;
    // Mean levels off the reference, the most at 10 % and 5 %, for each placement (flat, turned,
    // in a precomposition).
    std::array<double, 3> mean;
    // A pattern finer than a pixel: the mean grey within 2 levels of the reference's and
    // no pixel pure black or white where the reference is grey.
    bool pattern = false;
};

std::vector<Case> cases() {
    const char* black = "[0, 0, 0, 1]";
    const char* white = "[1, 1, 1, 1]";
    return {
        {"halftone, cells of 10 at 0 degrees", halftone(10, 0, black, white), {1.2, 2.0, 1.2}, true},
        {"halftone, cells of 12 at 30 degrees", halftone(12, 30, black, white), {1.5, 3.5, 1.2}, true},
        {"halftone, cells of 9 at 30 degrees", halftone(9, 30, "[0.1, 0, 0.3, 1]", white), {1.5, 3.0, 1.2}, true},
        {"bricks of 16", bricks(16), {1.2, 1.2, 1.2}, true},
        {"bricks of 10", bricks(10), {1.2, 1.2, 1.2}, true},
        {"mosaic", kytest::mosaicJson(), {0.6, 0.6, 0.6}},
        {"displacement map", kytest::displacementMapJson(), {1.5, 1.2, 1.5}},
        {"shape echo", kytest::shapeEchoJson("[100, 50]"), {1.2, 1.2, 1.2}},
        {"engraving", kytest::engravingJson(), {1.2, 1.2, 1.2}, true},
    };
}

// The picture's layer through the tile and effect, its centre at the composition's centre.
std::string pictureLayer(const std::string& effect, int compW, int compH, double scale, double degrees) {
    return R"({"type": 1, "uuid": "pic", "source": "pic", "range": [0, 0, 40], "transform": )" +
           kytest::transformJson(kPictureW / 2.0, kPictureH / 2.0, compW / 2.0, compH / 2.0, scale, degrees) +
           R"(, "effects": [)" + kytest::tileJson(kPictureW / 2, kPictureH / 2, 600) + ", " + effect + "]}";
}

// A template whose main composition (the large one divided by oneIn) shows the picture's layer
// placed so; oneIn 1 is the reference, the layer at full size.
std::string config(const std::string& effect, Placement placement, int oneIn) {
    const int w = kLargeW / oneIn, h = kLargeH / oneIn;
    const double degrees = placement == kTurned ? 30.0 : 0.0;
    std::string comps;
    if (placement == kInAPrecomposition) {
        comps = kytest::compJson(
                    "main", w, h,
                    R"({"type": 1, "uuid": "i", "source": "innerSrc", "range": [0, 0, 40], "transform": )" +
                        kytest::transformJson(kLargeW / 2.0, kLargeH / 2.0, w / 2.0, h / 2.0, 1.0 / oneIn, 0.0) + "}") +
                ", " + kytest::compJson("inner", kLargeW, kLargeH, pictureLayer(effect, kLargeW, kLargeH, 1.0, 0.0));
    } else {
        comps = kytest::compJson("main", w, h, pictureLayer(effect, w, h, 1.0 / oneIn, degrees));
    }
    return kytest::templateJson(R"({"key": "pic", "type": 1, "name": "pic.png", "size": [200, 100]},
        {"key": "innerSrc", "type": 3, "name": "inner"})",
                                comps);
}

// What a small composition shows of the layer against the reference seen as small.
struct Measure {
    double mean = 0.0;  // mean levels off, every channel, over the pixels the layer covers
    double grey = 0.0;  // mean grey of the drawn layer
    double referenceGrey = 0.0;
    double pure = 0.0;  // share of pixels black or white where the reference is grey
    int pixels = 0;
};

Measure measure(const Picture& drawn, const Picture& reference, int w, int h) {
    Measure m;
    int greyPixels = 0, pure = 0;
    double off = 0.0;
    for (int i = 0; i < w * h; ++i) {
        const uint8_t* d = &drawn[size_t(i) * 4];
        const uint8_t* r = &reference[size_t(i) * 4];
        // Only where the layer covers the whole pixel.
        if (r[3] != 255) continue;
        ++m.pixels;
        for (int c = 0; c < 4; ++c) off += std::abs(int(d[c]) - int(r[c]));
        const double dg = (d[0] + d[1] + d[2]) / 3.0, rg = (r[0] + r[1] + r[2]) / 3.0;
        m.grey += dg;
        m.referenceGrey += rg;
        if (rg >= 40.0 && rg <= 215.0) {
            ++greyPixels;
            pure += dg <= 8.0 || dg >= 247.0 ? 1 : 0;
        }
    }
    if (m.pixels == 0) return m;
    m.mean = off / (4.0 * m.pixels);
    m.grey /= m.pixels;
    m.referenceGrey /= m.pixels;
    m.pure = greyPixels > 0 ? double(pure) / greyPixels : 0.0;
    return m;
}

class EffectsShownFarSmallerTest : public kytest::GLTest, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        kytest::runCommand("mkdir -p '" + mDir.path() + "/assets' '" + mDir.path() + "/datas'");
        const Picture picture = kytest::seamlessWaves(kPictureW, kPictureH);
        ASSERT_TRUE(ImageLoader::instance()->saveToPng(picture.data(), kPictureW, kPictureH, kPictureW * 4,
                                                       mDir.file("assets/pic.png")));
    }

    void TearDown() override {
        mContext.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }

    // The main composition of text drawn at its first frame, rows top first; empty when it did not
    // load.
    Picture drawn(const std::string& text) {
        mContext.reset();
        if (!kytest::writeText(mDir.file("config.json"), text)) return {};
        mConfig = std::make_unique<Config>(mDir.path() + "/");
        if (!mConfig->isValid()) return {};
        mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
        if (!mContext->isValid()) return {};
        mContext->draw(GLTexture());
        const GLTexture out = mContext->getOutputTexture();
        const int w = mContext->width(true), h = mContext->height(true);
        const Picture rows = kytest::readTextureRGBA(out.id, w, h);
        return out.flip ? kytest::reverseRows(rows, w, h) : rows;
    }

    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
};

TEST_P(EffectsShownFarSmallerTest, TheLayerShownAtTenAndFivePercentIsTheFullChainAveragedOverEachPixel) {
    const std::vector<Case> all = cases();
    ASSERT_LT(GetParam(), all.size());
    const Case& c = all[GetParam()];
    SCOPED_TRACE(c.what);
    const bool print = std::getenv("KY_SHOWN_SMALL_FIGURES") != nullptr;
    for (Placement placement : {kFlat, kTurned, kInAPrecomposition}) {
        SCOPED_TRACE(kPlacementNames[placement]);
        const Picture large = drawn(config(c.effect, placement == kTurned ? kTurned : kFlat, 1));
        ASSERT_EQ(large.size(), size_t(kLargeW) * kLargeH * 4);
        for (int oneIn : {10, 20}) {
            SCOPED_TRACE(oneIn);
            const int w = kLargeW / oneIn, h = kLargeH / oneIn;
            const Picture reference = kytest::reducedByMeans(large, kLargeW, kLargeH, oneIn);
            const Picture small = drawn(config(c.effect, placement, oneIn));
            ASSERT_EQ(small.size(), reference.size());
            const Measure m = measure(small, reference, w, h);
            ASSERT_GT(m.pixels, w * h / 8);
            if (print) {
                std::printf("%-36s %-20s at %2d %%: %5.2f levels off, grey %6.1f (reference %6.1f), %4.1f %% pure\n",
                            c.what, kPlacementNames[placement], 100 / oneIn, m.mean, m.grey, m.referenceGrey,
                            100.0 * m.pure);
            }
            EXPECT_LE(m.mean, c.mean[placement]);
            if (c.pattern) {
                EXPECT_NEAR(m.grey, m.referenceGrey, 2.0);
                EXPECT_LE(m.pure, 0.01);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachEffect, EffectsShownFarSmallerTest, ::testing::Range(size_t{0}, cases().size()));

}  // namespace
