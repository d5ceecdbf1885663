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

std::string blur(int size) { return kytest::gaussianBlurJson(size); }

std::string tile(int percent) {
    const std::string p = std::to_string(percent);
    return R"({"name": "ADBE Tile", "data": [32, 24, 100, 100, )" + p + ", " + p + ", 0, 0, 0]}";
}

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
    return R"({"a": [)" + std::to_string(w / 2) + ", " + std::to_string(h / 2) + R"(], "p": [)" + std::to_string(x) +
           ", " + std::to_string(y) + R"(], "s": [)" + std::to_string(s) + ", " + std::to_string(s) + R"(], "r": )" +
           std::to_string(r) + "}";
}

std::string comp(const std::string& name, int w, int h, const std::string& layers) {
    return R"({"name": ")" + name + R"(", "size": [)" + std::to_string(w) + ", " + std::to_string(h) +
           R"(], "fps": 25, "duration": 40, "bg": "#00000000", "layers": [)" + layers + "]}";
}

std::string config(const std::vector<std::string>& comps) {
    std::string all;
    for (const std::string& c : comps) all += (all.empty() ? "" : ", ") + c;
    return R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
      "assets": [{"key": "pic", "type": 1, "name": "pic.png", "size": [64, 48]},
        {"key": "innerSrc", "type": 3, "name": "inner"}, {"key": "midSrc", "type": 3, "name": "mid"}],
      "comps": [)" +
           all + "]}";
}

// The innermost composition: the picture through effects, moved as the data file move.json says
// (see moving).
std::string inner(const std::string& effects) {
    return comp("inner", kW, kH,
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
};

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
    return all;
}

class ChainFramesAcrossTemplatesTest : public kytest::GLTest {
protected:
    // Loads the template of folder with the chain budgets divided; false when it did not load.
    bool load(const std::string& folder, int budgetDivisor) {
        mContext.reset();
        mConfig = std::make_unique<Config>(folder + "/");
        if (!mConfig->isValid()) return false;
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

    Picture output() {
        const GLTexture out = mContext->getOutputTexture();
        Picture rows = kytest::readTextureRGBA(out.id, kW, kH);
        return out.flip ? kytest::reverseRows(rows, kW, kH) : rows;
    }

    void TearDown() override {
        mContext.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }

    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
};

TEST_F(ChainFramesAcrossTemplatesTest, EveryExportFrameAndEveryFrameDrawnAgainEqualsTheFrameRenderedAlone) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        kytest::TempDir dir;
        kytest::runCommand("mkdir -p '" + dir.path() + "/assets' '" + dir.path() + "/datas'");
        const Picture picture = kytest::uvRamp(kPictureW, kPictureH);
        ASSERT_TRUE(ImageLoader::instance()->saveToPng(picture.data(), kPictureW, kPictureH, kPictureW * 4,
                                                       dir.file("assets/pic.png")));
        ASSERT_TRUE(kytest::writeText(dir.file("config.json"), c.config));
        ASSERT_TRUE(kytest::writeText(dir.file("datas/move.json"), c.move));
        for (const auto& [name, text] : c.datas) ASSERT_TRUE(kytest::writeText(dir.file("datas/" + name), text));

        // As an export draws: each frame, then a step on; the level the glow's pyramid is drawn
        // finer than its pixels (0 at full size, k at 1 / 2^k) noted for each.
        std::vector<Picture> exported;
        std::vector<int> levels;
        ASSERT_TRUE(load(dir.path(), c.budgetDivisor));
        for (int f = 0; f < kFrames; ++f) {
            mContext->draw(GLTexture());
            exported.push_back(output());
            levels.push_back(glowLevel());
            if (f + 1 < kFrames) {
                ASSERT_TRUE(mContext->stepForward());
            }
        }
        EXPECT_EQ(std::count(levels.begin(), levels.end(), -1), 0) << "a glow of the innermost composition";
        if (c.levelsChange) {
            EXPECT_GT(std::set<int>(levels.begin(), levels.end()).size(), 1u) << ::testing::PrintToString(levels);
        }
        // Frames drawn again after a seek back in the same template, the first of them after a
        // drawing of another frame that a stop cut short (its passes not drawn, the frame unused).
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

        for (int f = 0; f < kFrames; ++f) {
            SCOPED_TRACE(f);
            ASSERT_TRUE(load(dir.path(), c.budgetDivisor));
            mContext->draw(GLTexture(), TimeUnit(int64_t{f}, 25.0));
            const Picture alone = output();
            EXPECT_EQ(glowLevel(), levels[size_t(f)]);
            EXPECT_LE(kytest::maxChannelDifference(exported[size_t(f)], alone), 1) << "exported";
            if (again.count(f) != 0) {
                EXPECT_LE(kytest::maxChannelDifference(again[f], alone), 1) << "drawn again";
            }
        }
    }
}

}  // namespace
