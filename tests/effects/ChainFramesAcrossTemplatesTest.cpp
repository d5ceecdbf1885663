// Templates whose effect chains take the chain's shortcuts (the canvas cut to what reaches the
// composition, the chain drawn at a fraction of its size, the blur's and glow's split passes)
// inside nested compositions, under time remapping and speed, and in a composition shown twice:
// a frame is a function of the template and its time, so every frame of an export equals that
// frame rendered alone by a template loaded afresh, and a frame drawn again after the export went
// past it equals it too.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comp/EffectChainBudget.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/ParamListJson.h"
#include "effects/TemplateJson.h"
#include "effects/glow/GaussianBlurPyramid.h"
#include "effects/glow/GlowEffect.h"
#include "render/RenderContext.h"
#include "source/ImageLoader.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kW = 180;
constexpr int kH = 320;
constexpr int kFrames = 8;
constexpr int kPictureW = 64;
constexpr int kPictureH = 48;

std::string glow() { return kytest::glowJson(30); }

std::string gamma() { return R"({"name": "WY_Gamma", "data": [0.6]})"; }

std::string blur(int size) { return kytest::gaussianBlurJson(size); }

std::string tile(int percent) { return kytest::tileJson(32, 24, percent); }

// A transform per frame over 40 frames: anchor at the picture's centre, at (x, y) moving right by
// dx a frame, scale s growing by ds a frame, turned r degrees.
std::string moving(double x, double y, double dx, double s, double ds, double r) {
    std::string records;
    for (int f = 0; f < 40; ++f) {
        if (!records.empty()) records += ", ";
        const double scale = s + ds * f;
        records += R"({"a": [32, 24], "p": [)" + std::to_string(x + dx * f) + ", " + std::to_string(y) +
                   R"(], "s": [)" + std::to_string(scale) + ", " + std::to_string(scale) + R"(], "r": )" +
                   std::to_string(r) + "}";
    }
    return "[" + records + "]";
}

// A still transform of a composition layer (its composition w x h) centred at (x, y).
std::string placed(int w, int h, double x, double y, double s, double r) {
    return kytest::transformJson(w / 2, h / 2, x, y, s, r);
}

std::string comp(const std::string& name, int w, int h, const std::string& layers) {
    return kytest::compJson(name, w, h, layers);
}

std::string config(const std::vector<std::string>& comps) {
    std::string all;
    for (const std::string& c : comps) all += (all.empty() ? "" : ", ") + c;
    return kytest::templateJson(R"({"key": "pic", "type": 1, "name": "pic.png", "size": [64, 48]},
        {"key": "innerSrc", "type": 3, "name": "inner"}, {"key": "midSrc", "type": 3, "name": "mid"})",
                                all);
}

// The innermost composition: the picture through effects, moved as the data file move.json says
// (see moving).
std::string inner(const std::string& effects, int w = kW, int h = kH) {
    return comp("inner", w, h,
                R"({"type": 1, "uuid": "pic", "source": "pic", "range": [0, 0, 40], "transform": "move.json", )"
                R"("effects": [)" +
                    effects + "]}");
}

struct Case {
    const char* what;
    std::string config;
    // The data files the template reads besides move.json (name, text).
    std::vector<std::pair<std::string, std::string>> datas;
    // The picture's transform in the innermost composition (move.json).
    std::string move;
    // The chain budgets of every layer with effects divided by this (1: the defaults).
    int budgetDivisor;
    // The chain is drawn at more than one fraction of its size over the frames.
    bool levelsChange = false;
    // The chains read a few pixels around their own (no glow): the innermost canvas is cut close
    // to what its composition shows, at full size and at the ratios whose drawn pixels are a few
    // template pixels.
    bool cutClose = false;
};

// The resolution ratios each template is drawn at (the output that percentage of its size): at
// 33 % a canvas is cut on steps of a hundred template pixels (thirty-three drawn ones), at 20 % on
// steps of five, where a drawn position is no power-of-two fraction of a template pixel.
constexpr int kRatios[] = {100, 50, 25, 75, 33, 20};

std::vector<Case> cases() {
    const std::string tbg = tile(600) + ", " + blur(15) + ", " + glow();
    const std::string bigTile = tile(2000) + ", " + blur(15) + ", " + glow();
    const std::string bg = blur(20) + ", " + glow();
    std::vector<Case> all;
    all.push_back({"three deep, the inner chain cut and shown at 35 % turned",
                   config({comp("main", kW, kH,
                                R"({"type": 1, "uuid": "m", "source": "midSrc", "range": [0, 0, 40], "transform": )" +
                                    placed(kW, kH, 90, 160, 0.7, 0) + "}"),
                           comp("mid", kW, kH,
                                R"({"type": 1, "uuid": "i", "source": "innerSrc", "range": [0, 0, 40], "transform": )" +
                                    placed(kW, kH, 90, 160, 0.5, 30) + "}"),
                           inner(tbg)}),
                   {},
                   moving(60, 150, 3, 0.35, 0.02, 45),
                   1});
    all.push_back({"two deep, a chain growing across the budget drawn at a fraction of its size",
                   config({comp("main", kW, kH,
                                R"({"type": 1, "uuid": "i", "source": "innerSrc", "range": [0, 0, 40], "transform": )" +
                                    placed(kW, kH, 90, 160, 0.8, 0) + "}"),
                           inner(bigTile)}),
                   {},
                   moving(60, 150, 3, 0.05, 0.08, 0),
                   16,
                   true});
    all.push_back(
        {"time remapped out of order",
         config(
             {comp(
                  "main", kW, kH,
                  R"({"type": 1, "uuid": "i", "source": "innerSrc", "range": [0, 0, 40], "remap": "remap.json", "transform": )" +
                      placed(kW, kH, 90, 160, 1, 0) + "}"),
              inner(tbg)}),
         {{"remap.json", R"({"index": 0, "value": [0.6, 0.04, 0.4, 0.12, 0.0, 0.24, 1.0, 0.16]})"}},
         moving(60, 150, 3, 0.3, 0.05, 20),
         1});
    all.push_back(
        {"at twice and half the speed",
         config(
             {comp(
                  "main", kW, kH,
                  R"({"type": 1, "uuid": "fast", "source": "innerSrc", "range": [0, 0, 80], "stretch": 0.5, "transform": )" +
                      placed(kW, kH, 60, 100, 0.6, 0) +
                      R"(}, {"type": 1, "uuid": "slow", "source": "innerSrc", "range": [0, 0, 40], "stretch": 2, "transform": )" +
                      placed(kW, kH, 120, 220, 0.6, 0) + "}"),
              inner(bg)}),
         {},
         moving(60, 150, 3, 0.6, 0.05, 0),
         1});
    // After a tile, effects whose patterns belong to the layer's pixels and a reflection, each drawn
    // on the part of the tiled canvas that is shown.
    const std::string patterns =
        tile(600) +
        R"(, {"name": "WY_Linear_Wipe", "data": [{"name": "Progress", "param_index": 0, "type": 5, "frames": 1, "value": 30},
                {"name": "Angle", "param_index": 0, "type": 5, "frames": 1, "value": 30},
                {"name": "Feather", "param_index": 0, "type": 10, "frames": 1, "value": 24}]},
           {"name": "WY_Super_Mosaic", "data": [1, 8, 1, 0, 1, 0, 0, 0, 1, 30, 0, 20, 1]},
           {"name": "WY_Super_Glitch", "data": [1, 1]},
           {"name": "WY_Half_Tone", "data": [{"param_index": 1, "type": 5, "frames": 1, "value": 9},
                {"param_index": 2, "type": 5, "frames": 1, "value": 30},
                {"param_index": 4, "type": 6, "frames": 1, "value": [0.1, 0, 0.3, 1]}]},
           {"name": "WY_Vignette", "data": [40, 30, 0.1, 0.05, 0, 1, 20, 45]},
           {"name": "VIDEOCOPILOT VCReflect", "data": [0, 64, 0, 100, 0.3, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, 1]}, )" +
        glow();
    all.push_back({"a tile, then patterns of the layer's pixels and a reflection, turned",
                   config({comp("main", kW, kH,
                                R"({"type": 1, "uuid": "i", "source": "innerSrc", "range": [0, 0, 40], "transform": )" +
                                    placed(kW, kH, 90, 160, 0.9, 0) + "}"),
                           inner(patterns)}),
                   {},
                   moving(60, 150, 3, 0.5, 0.04, 30),
                   4});
    all.push_back(
        {"one composition shown twice, at two scales and times",
         config({comp("main", kW, kH,
                      R"({"type": 1, "uuid": "a", "source": "innerSrc", "range": [0, 0, 40], "transform": )" +
                          placed(kW, kH, 90, 100, 0.5, 0) +
                          R"(}, {"type": 1, "uuid": "b", "source": "innerSrc", "range": [3, 0, 40], "transform": )" +
                          placed(kW, kH, 90, 230, 0.25, 45) + "}"),
                 inner(tbg)}),
         {},
         moving(60, 150, 3, 0.4, 0.03, 10),
         4});
    // Effects that read a few pixels around their own: the canvas is cut close to what the
    // composition shows.
    const std::string near = tile(1500) + ", " + blur(4) + ", " + gamma();
    // The middle composition (171 x 253) showing the innermost (151 x 209) off its centre, turned.
    const auto deeper = [](const std::string& effects) {
        return comp("mid", 171, 253,
                    R"({"type": 1, "uuid": "i", "source": "innerSrc", "range": [0, 0, 40], "transform": )" +
                        placed(151, 209, 71, 117, 1.1, -15) + "}") +
               ", " + inner(effects, 151, 209);
    };
    all.push_back({"three deep at odd sizes, each placed off its centre and turned, cut close",
                   config({comp("main", kW, kH,
                                R"({"type": 1, "uuid": "m", "source": "midSrc", "range": [0, 0, 40], "transform": )" +
                                    placed(171, 253, 83, 171, 0.9, 20) + "}"),
                           deeper(near)}),
                   {},
                   moving(41, 97, 3, 0.3, 0.02, 25),
                   1,
                   false,
                   true});
    all.push_back(
        {"cut close, time remapped out of order and at twice the speed",
         config(
             {comp(
                  "main", kW, kH,
                  R"({"type": 1, "uuid": "r", "source": "innerSrc", "range": [0, 0, 40], "remap": "remap.json", "transform": )" +
                      placed(151, 209, 67, 101, 0.7, 10) +
                      R"(}, {"type": 1, "uuid": "fast", "source": "innerSrc", "range": [0, 0, 80], "stretch": 0.5, "transform": )" +
                      placed(151, 209, 113, 229, 0.6, -20) + "}"),
              inner(near, 151, 209)}),
         {{"remap.json", R"({"index": 0, "value": [0.6, 0.04, 0.4, 0.12, 0.0, 0.24, 1.0, 0.16]})"}},
         moving(41, 97, 3, 0.3, 0.03, 25),
         1,
         false,
         true});
    all.push_back(
        {"cut close, one composition shown twice at two scales",
         config({comp("main", kW, kH,
                      R"({"type": 1, "uuid": "a", "source": "innerSrc", "range": [0, 0, 40], "transform": )" +
                          placed(151, 209, 77, 97, 0.5, 0) +
                          R"(}, {"type": 1, "uuid": "b", "source": "innerSrc", "range": [3, 0, 40], "transform": )" +
                          placed(151, 209, 101, 233, 1.3, 35) + "}"),
                 inner(near, 151, 209)}),
         {},
         moving(41, 97, 3, 0.35, 0.03, 15),
         4,
         false,
         true});
    all.push_back({"a composition layer's own chain cut close, two deep at odd sizes",
                   config({comp("main", kW, kH,
                                R"({"type": 1, "uuid": "m", "source": "midSrc", "range": [0, 0, 40], "effects": [)" +
                                    tile(500) + ", " + blur(3) + ", " + gamma() + R"(], "transform": )" +
                                    placed(171, 253, 83, 171, 0.45, 20) + "}"),
                           deeper(near)}),
                   {},
                   moving(41, 97, 3, 0.3, 0.02, 25),
                   1,
                   false,
                   true});
    return all;
}

class ChainFramesAcrossTemplatesTest : public kytest::GLTest {
protected:
    // Loads the template of folder with the chain budgets divided; false when it did not load.
    bool load(const std::string& folder, int budgetDivisor, int ratio = 100, bool shortcuts = true) {
        mContext.reset();
        mConfig = std::make_unique<Config>(folder + "/");
        if (!mConfig->isValid()) return false;
        mConfig->getSettings()->setResolutionRatio(ratio);
        mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
        if (!mContext->isValid()) return false;
        std::vector<RenderComp*> comps{mContext.get()};
        for (const char* name : {"mid", "inner"}) {
            if (RenderComp* c = mContext->comp(mConfig->prefix() + name)) comps.push_back(c);
        }
        for (RenderComp* c : comps) {
            for (RenderLayer* layer : c->layers()) {
                if (layer == nullptr || layer->numEffects() == 0) continue;
                layer->effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels / budgetDivisor,
                                                     EffectChainBudget::kMaxWorkPixels / budgetDivisor);
                layer->setEffectChainShortcuts(shortcuts);
            }
        }
        return true;
    }

    // The glow's pyramid level of the innermost picture's chain (see GaussianBlurPyramid::finer);
    // -1 without one.
    int glowLevel() {
        RenderComp* inner = mContext->comp(mConfig->prefix() + "inner");
        const std::vector<RenderLayer*> layers = inner != nullptr ? inner->layers() : std::vector<RenderLayer*>();
        RenderLayer* layer = layers.size() == 1 ? layers.front() : nullptr;
        if (layer == nullptr || layer->numEffects() == 0) return -1;
        const auto* glowing = dynamic_cast<const GlowEffect*>(layer->getEffectByIndex(layer->numEffects() - 1));
        return glowing != nullptr && glowing->pyramid() != nullptr ? glowing->pyramid()->finer() : -1;
    }

    // The innermost picture's canvas as last drawn; 0 x 0 without one.
    Vec2i innerCanvas() {
        RenderComp* inner = mContext->comp(mConfig->prefix() + "inner");
        const std::vector<RenderLayer*> layers = inner != nullptr ? inner->layers() : std::vector<RenderLayer*>();
        return layers.size() == 1 ? layers.front()->layerSizeExtendData().extendedSize : Vec2i();
    }

    Picture output() {
        const GLTexture out = mContext->getOutputTexture();
        const int w = mContext->width(true), h = mContext->height(true);
        Picture rows = kytest::readTextureRGBA(out.id, w, h);
        return out.flip ? kytest::reverseRows(rows, w, h) : rows;
    }

    void TearDown() override {
        mContext.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }

    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
};

// Each template at each ratio of kRatios: every frame as an export draws it, drawn again after a
// seek back and after a frame a stop cut short, equals the frame rendered alone by the template
// loaded afresh, and that frame equals the one the plain path draws (no cut canvas, no chain drawn
// at a fraction of its size, every effect keeping its target) at the same ratio. At full size every
// frame is rendered alone; at the other ratios one of the frames drawn again.
// A test of each template, so that the suites' runner spreads them over the cores.
class ChainFramesOfEachTemplateTest : public ChainFramesAcrossTemplatesTest,
                                      public ::testing::WithParamInterface<size_t> {};

TEST_P(ChainFramesOfEachTemplateTest, EveryExportFrameAndEveryFrameDrawnAgainEqualsTheFrameRenderedAlone) {
    {
        const std::vector<Case> all = cases();
        ASSERT_LT(GetParam(), all.size());
        const Case c = all[GetParam()];
        SCOPED_TRACE(c.what);
        kytest::TempDir dir;
        kytest::runCommand("mkdir -p '" + dir.path() + "/assets' '" + dir.path() + "/datas'");
        const Picture picture = kytest::uvRamp(kPictureW, kPictureH);
        ASSERT_TRUE(ImageLoader::instance()->saveToPng(picture.data(), kPictureW, kPictureH, kPictureW * 4,
                                                       dir.file("assets/pic.png")));
        ASSERT_TRUE(kytest::writeText(dir.file("config.json"), c.config));
        ASSERT_TRUE(kytest::writeText(dir.file("datas/move.json"), c.move));
        for (const auto& [name, text] : c.datas) ASSERT_TRUE(kytest::writeText(dir.file("datas/" + name), text));

        for (const int ratio : kRatios) {
            SCOPED_TRACE("at a resolution ratio of " + std::to_string(ratio) + " %");
            // As an export draws: each frame, then a step on; the level the glow's pyramid is drawn
            // finer than its pixels (0 at full size, k at 1 / 2^k) noted for each.
            std::vector<Picture> exported;
            std::vector<int> levels;
            ASSERT_TRUE(load(dir.path(), c.budgetDivisor, ratio));
            for (int f = 0; f < kFrames; ++f) {
                mContext->draw(GLTexture());
                exported.push_back(output());
                levels.push_back(glowLevel());
                if (f + 1 < kFrames) {
                    ASSERT_TRUE(mContext->stepForward());
                }
            }
            if (!c.cutClose) {
                EXPECT_EQ(std::count(levels.begin(), levels.end(), -1), 0) << "a glow of the innermost composition";
            }
            if (c.levelsChange && ratio == 100) {
                EXPECT_GT(std::set<int>(levels.begin(), levels.end()).size(), 1u) << ::testing::PrintToString(levels);
            }
            // Frames drawn again after a seek back in the same template, the first of them after a
            // drawing of another frame that a stop cut short (its passes not drawn, the frame
            // unused).
            std::atomic<bool> running{false};
            mContext->getRenderSettings()->setRunningFlag(&running);
            mContext->draw(GLTexture(), TimeUnit(int64_t{6}, 25.0));
            // Nothing of frame 6 was drawn.
            EXPECT_GT(kytest::maxChannelDifference(output(), exported[6]), 0);
            running = true;
            std::map<int, Picture> again;
            for (int f : {2, 0, 5}) {
                mContext->draw(GLTexture(), TimeUnit(int64_t{f}, 25.0));
                again[f] = output();
            }
            mContext->getRenderSettings()->setRunningFlag(nullptr);
            // The template shows something that changes.
            EXPECT_GT(kytest::maxChannelDifference(exported.front(), exported.back()), 0);

            int cutFrames = 0;
            for (int f = 0; f < kFrames; ++f) {
                if (ratio != 100 && f != 5) continue;
                SCOPED_TRACE(f);
                ASSERT_TRUE(load(dir.path(), c.budgetDivisor, ratio));
                mContext->draw(GLTexture(), TimeUnit(int64_t{f}, 25.0));
                const Picture alone = output();
                const Vec2i canvas = innerCanvas();
                EXPECT_EQ(glowLevel(), levels[size_t(f)]);
                EXPECT_LE(kytest::maxChannelDifference(exported[size_t(f)], alone), 1) << "exported";
                if (again.count(f) != 0) {
                    EXPECT_LE(kytest::maxChannelDifference(again[f], alone), 1) << "drawn again";
                }
                ASSERT_TRUE(load(dir.path(), c.budgetDivisor, ratio, false));
                mContext->draw(GLTexture(), TimeUnit(int64_t{f}, 25.0));
                const Picture plain = output();
                const int w = mContext->width(true), h = mContext->height(true);
                ASSERT_EQ(plain.size(), alone.size());
                // A chain drawn smaller is read with one filtered read a pixel where the plain path
                // reads the whole chain's picture as its mean over each pixel's footprint: a few
                // pixels of a composition shown far smaller in another differ by up to 4.
                EXPECT_LE(kytest::maxChannelDifference(plain, alone), 4) << "the plain path";
                EXPECT_LE(kytest::meanAbsDifference(plain, alone, w, h, [](int, int) { return true; }), 0.25)
                    << "the plain path";
                const Vec2i whole = innerCanvas();
                cutFrames += int64_t(canvas.x) * canvas.y < int64_t(whole.x) * whole.y ? 1 : 0;
            }
            // The shortcuts were taken: the innermost canvas cut in a frame checked.
            if (c.cutClose && ratio != 33 && ratio != 20) {
                EXPECT_GT(cutFrames, 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, ChainFramesOfEachTemplateTest, ::testing::Range(size_t{0}, cases().size()));

// The tile's seams between rows of pictures fall on drawn pixel centres where the picture's drawn
// size is a whole number of pixels short of its share of the canvas: a 64 x 48 picture tiled to
// 1500 % at 20 % or 40 % (its drawn rows 9 or 19, not 9.6 or 19.2). A canvas the composition
// shows in part is drawn as the part (a drawn origin whole pixels off the whole canvas's), and
// takes the very tile at each seam that the whole canvas takes.
TEST_F(ChainFramesAcrossTemplatesTest, ATileDrawnInPartAtTwentyAndFortyPercentTakesTheWholeCanvasesTileAtEachSeam) {
    struct Row {
        int ratio;
        double scale;  // of the layer in the composition
    };
    const std::vector<Row> rows = {{20, 0.6}, {40, 0.6}, {20, 0.7}, {40, 0.7}};
    kytest::TempDir dir;
    kytest::runCommand("mkdir -p '" + dir.path() + "/assets' '" + dir.path() + "/datas'");
    const Picture picture = kytest::uvRamp(kPictureW, kPictureH);
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(picture.data(), kPictureW, kPictureH, kPictureW * 4,
                                                   dir.file("assets/pic.png")));
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.ratio) + " %, shown at " + std::to_string(row.scale));
        const std::string layer = R"({"type": 1, "uuid": "pic", "source": "pic", "range": [0, 0, 40], "transform": )" +
                                  placed(kPictureW, kPictureH, 60, 150, row.scale, 0) + R"(, "effects": [)" +
                                  tile(1500) + "]}";
        ASSERT_TRUE(kytest::writeText(dir.file("config.json"), config({comp("main", kW, kH, layer)})));
        Picture drawn[2];
        Vec2i canvas[2];
        for (const bool shortcuts : {true, false}) {
            ASSERT_TRUE(load(dir.path(), 1, row.ratio, shortcuts));
            mContext->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
            drawn[shortcuts ? 0 : 1] = output();
            for (RenderLayer* shown : mContext->layers()) {
                if (shown != nullptr && shown->numEffects() == 1) {
                    canvas[shortcuts ? 0 : 1] = shown->layerSizeExtendData().extendedSize;
                }
            }
        }
        EXPECT_EQ(canvas[1], Vec2i(960, 720));
        // Cut across the rows: the part is shorter than the canvas.
        EXPECT_LT(canvas[0].y, canvas[1].y);
        ASSERT_EQ(drawn[0].size(), drawn[1].size());
        EXPECT_LE(kytest::maxChannelDifference(drawn[0], drawn[1]), 1);
    }
}

}  // namespace
