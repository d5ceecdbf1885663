// A layer's effect chain as a whole: the targets passed on between effects (two canvases held,
// not one per effect) and the canvas cut, after a growing effect, to what can reach the
// composition must draw the picture the plain path draws; the chain's budget passes the effects
// beyond it through and names the layer once.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "comp/EffectChainBudget.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/EffectHarness.h"
#include "effects/LayerCompositionTest.h"
#include "effects/ParamListJson.h"
#include "effects/PictureOnCanvas.h"
#include "effects/glow/GaussianBlurPyramid.h"
#include "effects/glow/GlowEffect.h"
#include "gl/Driver.h"
#include "gl/GLRenderDestination.h"
#include "gl/OpenGLSuite.h"
#include "render/RenderManager.h"
#include "support/GLCopyRecorder.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kCompW = 64;
constexpr int kCompH = 48;
// The quarter-size counterpart of a 720 x 1280 composition, for layers shown smaller in it.
constexpr int kPortraitW = 180;
constexpr int kPortraitH = 320;

std::string glow(int threshold) { return kytest::glowJson(threshold); }

std::string tiled(int x, int y, int percent) { return kytest::tileJson(x, y, percent); }

std::string gaussianBlur(int size) { return kytest::gaussianBlurJson(size); }

// The quarter-size counterpart of a 1080 x 1920 layer at 35 % turned 45 degrees (270 x 480, in a
// composition as large) with a tile of 600 % and a glow, with or without a blur: its transform and
// its two chains.
constexpr int kTurnedW = 270;
constexpr int kTurnedH = 480;
const char* const kTurnedAt35 = R"("transform": {"a": [135, 240], "p": [135, 240], "s": [0.35, 0.35], "r": 45}, )";
std::vector<std::string> tileAndGlowChains() {
    const std::string tile = tiled(135, 240, 600);
    return {"[" + tile + ", " + glow(30) + "]", "[" + tile + ", " + gaussianBlur(8) + ", " + glow(30) + "]"};
}

// A tile of percent around (x, y), a Gaussian blur of blur and a glow.
std::string tileBlurGlow(int x, int y, int percent, int blur) {
    return "[" + tiled(x, y, percent) + ", " + gaussianBlur(blur) + ", " + glow(30) + "]";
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
                    double degrees, int compW = kCompW, int compH = kCompH) {
    const double turn = degrees * M_PI / 180.0;
    const auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    Picture out;
    for (int y = 0; y < compH; ++y) {
        for (int x = 0; x < compW; ++x) {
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

// The same periodic picture on a flat, unturned layer scaled to 1 / n (anchor a and position p
// integers, so that each composition pixel lies over n x n whole pixels of the picture): each
// composition pixel the mean of the pixels under it.
Picture areaModel(const std::vector<double>& periodic, int w, int h, kytest::Point a, kytest::Point p, int n) {
    const auto wrap = [](long v, long m) { return ((v % m) + m) % m; };
    Picture out;
    for (int y = 0; y < kCompH; ++y) {
        for (int x = 0; x < kCompW; ++x) {
            const long x0 = std::lround(a.x + (x - p.x) * n), y0 = std::lround(a.y + (y - p.y) * n);
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (long j = y0; j < y0 + n; ++j) {
                    for (long i = x0; i < x0 + n; ++i) sum += periodic[size_t((wrap(j, h) * w + wrap(i, w)) * 4 + c)];
                }
                out.push_back(static_cast<uint8_t>(std::clamp(std::lround(sum / (n * n)), 0L, 255L)));
            }
        }
    }
    return out;
}

// A corner pin after a tile: the pin takes the picture's own rectangle of the tiled canvas to the
// quad (top-left, top-right, bottom-right, bottom-left, integer pixels of the source's space) and
// its canvas is the quad's bounding box, so its pixel (i, j) has its centre at (minX + i + 0.5,
// minY + j + 0.5). The value there: the point taken back to the picture by the quad's projective
// map and the picture, repeated without end, read there bilinearly. The quad must cover every pixel
// asked for (no fringe).
struct PinModel {
    PinModel(const Picture& picture, int w, int h, const std::array<kytest::Point, 4>& quad)
        : map(quad),
          width(w),
          height(h),
          minX(std::min({quad[0].x, quad[1].x, quad[2].x, quad[3].x})),
          minY(std::min({quad[0].y, quad[1].y, quad[2].y, quad[3].y})) {
        // Three by three copies: every read near the picture's edges finds the next copy.
        for (int y = 0; y < 3 * h; ++y) {
            for (int x = 0; x < 3 * w; ++x) {
                const uint8_t* from = &picture[size_t(((y % h) * w + (x % w)) * 4)];
                tiled.insert(tiled.end(), from, from + 4);
            }
        }
    }
    std::array<double, 4> canvasPixel(int i, int j) const {
        const kytest::Point uv = map.inverse({minX + i + 0.5, minY + j + 0.5});
        return kytest::sampleBilinear(tiled, 3 * width, 3 * height, width + uv.x * width, height + uv.y * height);
    }
    kytest::Homography map;
    int width, height;
    double minX, minY;
    Picture tiled;
};

// The canvas of pixel(i, j) in the composition: the layer at anchor a, position p (integers, so
// that each composition pixel is one canvas pixel), the canvas's top-left at (minX, minY) of the
// source's space.
Picture placedCanvas(const std::function<std::array<double, 4>(int, int)>& pixel, int compW, int compH, kytest::Point a,
                     kytest::Point p, double minX, double minY) {
    Picture out;
    for (int y = 0; y < compH; ++y) {
        for (int x = 0; x < compW; ++x) {
            const auto v = pixel(static_cast<int>(std::lround(x + a.x - p.x - minX)),
                                 static_cast<int>(std::lround(y + a.y - p.y - minY)));
            for (double c : v) out.push_back(static_cast<uint8_t>(std::clamp(std::lround(c), 0L, 255L)));
        }
    }
    return out;
}

// Counts the GL draws the engine makes while alive: the entries of its GL table are plain
// function addresses, swapped here for one that counts and calls the driver's.
class DrawCounter {
public:
    DrawCounter() : mDriver(Driver::GL()->glDrawArrays) {
        sDriver = mDriver;
        sCount = 0;
        Driver::GL()->glDrawArrays = &counting;
    }
    ~DrawCounter() { Driver::GL()->glDrawArrays = mDriver; }
    DrawCounter(const DrawCounter&) = delete;
    DrawCounter& operator=(const DrawCounter&) = delete;
    int count() const { return sCount; }

private:
    static void GL_APIENTRY counting(GLenum mode, GLint first, GLsizei count) {
        ++sCount;
        sDriver(mode, first, count);
    }
    static inline PFNGLDRAWARRAYSPROC sDriver = nullptr;
    static inline int sCount = 0;
    PFNGLDRAWARRAYSPROC mDriver;
};

using CopyRecorder = kytest::GLCopyRecorder;

class EffectChainShortcutsTest : public kytest::LayerCompositionTest<kCompW, kCompH> {
protected:
    // The composition after frames frames with one layer "L" showing picture (w x h) through the
    // effects (a JSON array) with the transform (members ending in a comma, or empty), its
    // chain's shortcuts on or off; adjust sees the layer before the first frame.
    Picture draw(const Picture& picture, int w, int h, const std::string& effects, const std::string& transform,
                 bool shortcuts, int frames = 2, const std::function<void(RenderLayer&)>& adjust = {}, int type = 1) {
        if (!load(picture, w, h, effects, transform, shortcuts, adjust, type)) return {};
        for (int64_t frame = 0; frame < frames; ++frame) mManager->draw(GLTexture(), TimeUnit(frame, 25.0));
        return composition();
    }

    // A composition of compW x compH holding one layer as large, and the w x h ramp that layer "L"
    // is to show.
    Picture rampIn(int compW, int compH, int w, int h) {
        useComposition(compW, compH);
        return kytest::uvRamp(w, h);
    }

    // The layer "L" of draw loaded afresh, nothing drawn yet but the manager's first picture;
    // false when it did not load.
    bool load(const Picture& picture, int w, int h, const std::string& effects, const std::string& transform,
              bool shortcuts, const std::function<void(RenderLayer&)>& adjust = {}, int type = 1) {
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
        if (layer == nullptr) return false;
        layer->setEffectChainShortcuts(shortcuts);
        if (adjust) adjust(*layer);
        if (mManager->transparentTexture().id == 0) mManager->draw(GLTexture());
        return true;
    }

    // Frames 0 .. frames - 1 of the layer "L" of load drawn one after the other, as an export draws
    // them; after each, seen (when given) looks at the layer. Empty when it did not load.
    std::vector<Picture> exportFrames(const Picture& picture, int w, int h, const std::string& effects, int frames,
                                      const std::function<void(RenderLayer&)>& adjust,
                                      const std::function<void()>& seen = {}) {
        std::vector<Picture> exported;
        if (!load(picture, w, h, effects, "", true, adjust)) return exported;
        for (int64_t f = 0; f < frames; ++f) {
            mManager->draw(GLTexture(), TimeUnit(f, 25.0));
            exported.push_back(composition());
            if (seen) seen();
        }
        return exported;
    }

    // The composition at frame drawn alone, as a render of one frame draws it.
    Picture drawOneFrame(const Picture& picture, int w, int h, const std::string& effects, const std::string& transform,
                         int64_t frame, const std::function<void(RenderLayer&)>& adjust = {}) {
        if (!load(picture, w, h, effects, transform, true, adjust)) return {};
        mManager->draw(GLTexture(), TimeUnit(frame, 25.0));
        return composition();
    }

    // The composition's picture as last drawn, rows top first.
    Picture composition() {
        const GLTexture out = mManager->getOutputTexture();
        const Picture rows = kytest::readTextureRGBA(out.id, mManager->width(true), mManager->height(true));
        return out.flip ? kytest::reverseRows(rows, mManager->width(true), mManager->height(true)) : rows;
    }

    RenderLayer& shown() { return *mManager->layer("L"); }

    // A 320 x 240 ramp tiled to 2000 % and blurred by 60 (the effect bench's chain) on a layer shown
    // at 1 / shownOneIn of its size, its centre at the composition's, adjust seeing the layer: the
    // composition after two frames, expecting no line about the budget and the blur drawn. Through
    // model, the picture it should be: the periodic tile blurred by the kernel a blur of 60 has at
    // full size (sigma 60, taps out to 62), each composition pixel the mean of the canvas pixels
    // under it.
    Picture tiledAndBlurredShownAt(int shownOneIn, Picture& model,
                                   const std::function<void(RenderLayer&)>& adjust = {}) {
        constexpr int kW = 320;
        constexpr int kH = 240;
        const Picture picture = kytest::uvRamp(kW, kH);
        static const std::vector<double> periodic = periodicBlur(picture, kW, kH, 60.0, 62);
        const std::string effects = "[" + tiled(160, 120, 2000) + ", " + gaussianBlur(60) + "]";
        const std::string scale = std::to_string(1.0 / shownOneIn);
        const std::string transform =
            R"("transform": {"a": [160, 120], "p": [32, 24], "s": [)" + scale + ", " + scale + "]}, ";
        Picture drawn;
        const std::string log =
            kytest::captureLog([&] { drawn = draw(picture, kW, kH, effects, transform, true, 2, adjust); });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
        model = areaModel(periodic, kW, kH, {160, 120}, {32, 24}, shownOneIn);
        return drawn;
    }

    // drawn (w x h) against model: at most maxDifference levels apart, meanDifference on average.
    static void expectNear(const Picture& drawn, const Picture& model, int w, int h, int maxDifference,
                           double meanDifference) {
        ASSERT_EQ(drawn.size(), model.size());
        EXPECT_LE(kytest::maxChannelDifference(drawn, model), maxDifference);
        EXPECT_LE(kytest::meanAbsDifference(drawn, model, w, h, [](int, int) { return true; }), meanDifference);
    }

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
    const std::string effects = "[" + tiled(16, 12, 800) + ", " + gaussianBlur(3) + ", " + gamma("0.6") + "]";
    struct Case {
        const char* what;
        std::string transform;
        int ratio = 100;  // the resolution ratio: the canvas is cut on whole drawn pixels
    };
    const std::string turned = R"("transform": {"a": [16, 12], "p": [40, 20], "s": [1.5, 1.5], "r": 15}, )";
    const std::vector<Case> cases = {
        {"placed at the origin", ""},
        {"moved", R"("transform": {"a": [16, 12], "p": [40, 20]}, )"},
        {"scaled", R"("transform": {"a": [16, 12], "p": [32, 24], "s": [0.7, 0.6]}, )"},
        {"enlarged", R"("transform": {"a": [16, 12], "p": [30, 20], "s": [1.5, 1.5]}, )"},
        {"turned at a resolution ratio of 50 %", turned, 50},
        {"turned at a resolution ratio of 25 %", turned, 25},
        {"turned at a resolution ratio of 75 %", turned, 75},
    };
    RenderSettings* settings = mManager->getRenderSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings->setResolutionRatio(c.ratio);
        const Picture plain = draw(picture, kW, kH, effects, c.transform, false);
        EXPECT_EQ(shown().layerSizeExtendData().extendedSize, Vec2i(256, 192));
        const Picture cut = draw(picture, kW, kH, effects, c.transform, true);
        const Vec2i canvas = shown().layerSizeExtendData().extendedSize;
        // (At a ratio the part's edges lie on a coarser grid: two to four drawn pixels of sixteen.)
        EXPECT_LT(int64_t(canvas.x) * canvas.y, int64_t(256) * 192 / (c.ratio == 100 ? 2 : 4) * 3)
            << canvas.x << " x " << canvas.y;
        ASSERT_EQ(cut.size(), plain.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
        int lit = 0;
        for (size_t i = 3; i < cut.size(); i += 4) lit += cut[i] > 0 ? 1 : 0;
        EXPECT_GT(lit, static_cast<int>(cut.size() / 4) / 4);
    }
    settings->setResolutionRatio(100);
}

// At a resolution ratio the canvas is cut on whole drawn pixels that are whole template pixels (two
// at 50 %, four at 75 %, five at 20 %): pictures of odd sizes, anchors and positions that do not
// divide by the ratio, and a chain drawn at a fraction of its size besides, draw the plain path's
// picture at that ratio from a canvas cut to what the composition shows.
TEST_F(EffectChainShortcutsTest, ACanvasCutAtAResolutionRatioDrawsThePlainPictureAtOddSizesAndOffsets) {
    struct Case {
        const char* what;
        int ratio;
        int w, h;
        std::string transform;
        float scale = 0.0f;  // the chain's forced drawing scale; 0: as the budget needs
    };
    const std::vector<Case> cases = {
        {"at 50 %", 50, 33, 25, R"("transform": {"a": [17, 13], "p": [41, 19], "s": [1.3, 1.3], "r": 20}, )"},
        {"at 25 %", 25, 35, 27, R"("transform": {"a": [7, 5], "p": [29, 31], "s": [1.7, 1.7], "r": -35}, )"},
        {"at 75 %", 75, 33, 25, R"("transform": {"a": [11, 9], "p": [37, 21], "s": [1.2, 1.2], "r": 8}, )"},
        {"at 20 %", 20, 31, 23, R"("transform": {"a": [15, 11], "p": [33, 25], "s": [1.4, 1.4], "r": 50}, )"},
        {"at 50 %, drawn at half its size", 50, 33, 25,
         R"("transform": {"a": [17, 13], "p": [31, 23], "s": [1.9, 1.9], "r": 12}, )", 0.5f},
    };
    RenderSettings* settings = mManager->getRenderSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings->setResolutionRatio(c.ratio);
        const Picture picture = kytest::uvRamp(c.w, c.h);
        const std::string effects =
            "[" + tiled(c.w / 2, c.h / 2, 800) + ", " + gaussianBlur(3) + ", " + gamma("0.6") + "]";
        const auto forced = [&](RenderLayer& layer) { layer.forceEffectChainScale(c.scale); };
        const Picture plain = draw(picture, c.w, c.h, effects, c.transform, false, 2, forced);
        const Vec2i whole = shown().layerSizeExtendData().extendedSize;
        EXPECT_EQ(whole, Vec2i(c.w * 8, c.h * 8));
        const Picture cut = draw(picture, c.w, c.h, effects, c.transform, true, 2, forced);
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        const Vec2i canvas = shown().layerSizeExtendData().extendedSize;
        EXPECT_LT(int64_t(canvas.x) * canvas.y * 4, int64_t(whole.x) * whole.y * 3) << canvas.x << " x " << canvas.y;
        ASSERT_EQ(cut.size(), plain.size());
        const int w = mManager->width(true), h = mManager->height(true);
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
        EXPECT_LE(kytest::meanAbsDifference(cut, plain, w, h, [](int, int) { return true; }), 0.5);
    }
    settings->setResolutionRatio(100);
}

// A directional blur reads within its length along its direction: after a grown canvas it works on
// the part that reaches the composition, so a budget that the whole canvas would pass still draws
// it, and the picture is the plain path's (the blur's jitter belongs to the layer's pixels, not
// to the canvas: pixel for pixel).
TEST_F(EffectChainShortcutsTest, ADirectionalBlurAfterAGrownCanvasIsDrawnOnTheCutCanvas) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string effects = "[" + tiled(16, 12, 800) + R"(, {"name": "ADBE Motion Blur", "data": [30, 8]}])";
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
    EXPECT_LE(kytest::maxChannelDifference(cut, plain), 1);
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
    const std::string effects = "[" + tiled(16, 12, 1600) + ", " + gaussianBlur(3) + "]";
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
        expectNear(cut, model, kCompW, kCompH, 3, 0.5);
    }
}

// A corner pin after a tile draws only the part of its canvas that reaches the composition, from
// the part of the tiled canvas that part reads: under a budget that the tiled canvas and the whole
// pinned one do not fit it is drawn, as the plain path draws it and as the model says, and so is a
// blur after it.
TEST_F(EffectChainShortcutsTest, ACornerPinAfterATileDrawsThePartThatReachesTheComposition) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    const Picture picture = kytest::uvRamp(kW, kH);
    // The quad in perspective, its box 240 x 190 from (-100, -80); the composition shows the
    // source's space from (-16, -12) to (48, 36), well inside it.
    const std::array<kytest::Point, 4> quad = {{{-100, -80}, {140, -60}, {130, 110}, {-90, 100}}};
    const std::string tile = tiled(16, 12, 800);
    const std::string pin = R"({"name": "ADBE Corner Pin", "data": [-100, -80, 140, -60, -90, 100, 130, 110]})";
    const std::string blur = gaussianBlur(3);
    const std::string placed = R"("transform": {"a": [16, 12], "p": [32, 24]}, )";
    const PinModel pinned(picture, kW, kH, quad);
    // The blur's model on the pinned canvas: the Gaussian of the blur test's sigma and radius.
    constexpr double kSigma = 3.0;
    constexpr int kRadius = 8;
    const auto blurred = [&](int i, int j) {
        std::array<double, 4> sum{};
        double total = 0.0;
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
            for (int dx = -kRadius; dx <= kRadius; ++dx) {
                const double wgt = std::exp(-double(dx * dx + dy * dy) / (2.0 * kSigma * kSigma));
                const auto v = pinned.canvasPixel(i + dx, j + dy);
                for (int c = 0; c < 4; ++c) sum[size_t(c)] += wgt * v[size_t(c)];
                total += wgt;
            }
        }
        for (double& c : sum) c /= total;
        return sum;
    };
    // The tiled canvas (256 x 192) and the whole pinned one (240 x 190) are not held together.
    const int64_t tiled = 256 * 192;
    const int64_t wholePin = 240 * 190;
    const auto tight = [&](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(tiled + wholePin * 2 / 3, EffectChainBudget::kMaxWorkPixels);
    };
    struct Case {
        const char* what;
        std::string effects, transform;
        std::function<std::array<double, 4>(int, int)> model;  // empty: the plain path only
        int type = 1;
    };
    const std::vector<Case> cases = {
        {"a tile then a pin", "[" + tile + ", " + pin + "]", placed,
         [&](int i, int j) { return pinned.canvasPixel(i, j); }},
        {"a tile, a pin, then a blur", "[" + tile + ", " + pin + ", " + blur + "]", placed, blurred},
        {"turned and scaled",
         "[" + tile + ", " + pin + ", " + blur + "]",
         R"("transform": {"a": [16, 12], "p": [30, 26], "s": [1.3, 1.2], "r": 25}, )",
         {}},
        {"3-D",
         "[" + tile + ", " + pin + ", " + blur + "]",
         R"("transform": {"a": [16, 12], "p": [32, 24, 0], "s": [1.2, 1.2], "r": [25, -20, 10]}, )",
         {},
         65537},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture plain = draw(picture, kW, kH, c.effects, c.transform, false, 2, {}, c.type);
        ASSERT_FALSE(shown().getEffectByIndex(1)->skipped());
        Picture cut;
        const std::string log =
            kytest::captureLog([&] { cut = draw(picture, kW, kH, c.effects, c.transform, true, 2, tight, c.type); });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        const Vec2i canvas = shown().layerSizeExtendData().extendedSize;
        EXPECT_LT(int64_t(canvas.x) * canvas.y, wholePin / 2) << canvas.x << " x " << canvas.y;
        ASSERT_EQ(cut.size(), plain.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 1);
        // The next frame on the whole canvas: the pin reads its input afresh.
        shown().setEffectChainShortcuts(false);
        shown().effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, EffectChainBudget::kMaxWorkPixels);
        mManager->draw(GLTexture(), TimeUnit(int64_t(2), 25.0));
        EXPECT_LE(kytest::maxChannelDifference(composition(), plain), 1);
        if (!c.model) continue;
        const Picture model = placedCanvas(c.model, kCompW, kCompH, {16, 12}, {32, 24}, -100, -80);
        expectNear(cut, model, kCompW, kCompH, 3, 0.5);
    }
}

// Every warp that says what part of its input a part of its canvas reads draws only the part the
// composition shows, with a blur after it: a tile, a corner pin and a Bezier mesh each grow a
// 32 x 24 picture to a canvas of about 200 x 130, of which an enlarged layer shows a corner. The
// picture is the plain path's, the canvases drawn (the warp's and the blur's) are less than half
// the whole one, and a budget of pixels held that the whole canvas is beyond cuts nothing.
TEST_F(EffectChainShortcutsTest, EveryWarpWithABlurAfterItDrawsOnlyThePartShown) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string blur = R"({"name": "ADBE Gaussian Blur 2", "data": 3})";
    // A bent patch: corners and tangents (top-left, its two tangents, top-right, ...).
    const std::vector<float> mesh = {-80, -50, -20, -70, 60,  -40, 120, -60, 130, -10, 110, 40,
                                     110, 80,  60,  60,  -20, 90,  -70, 70,  -90, 30,  -60, -10};
    struct Case {
        const char* what;
        std::string warp;
    };
    const std::vector<Case> cases = {
        {"a tile", R"({"name": "ADBE Tile", "data": [16, 12, 100, 100, 600, 600, 0, 0, 0]})"},
        {"a corner pin", R"({"name": "ADBE Corner Pin", "data": [-80, -50, 120, -60, -70, 70, 110, 80]})"},
        {"a Bezier mesh", R"({"name": "ADBE BEZMESH", "data": {"corner": )" + kytest::numberList(mesh) + "}}"},
    };
    // Enlarged three times about the picture's corner: the composition shows 21 x 16 canvas
    // pixels around it.
    const std::string enlarged = R"("transform": {"a": [0, 0], "p": [10, 10], "s": [3, 3], "r": 10}, )";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string effects = "[" + c.warp + ", " + blur + "]";
        const Picture plain = draw(picture, kW, kH, effects, enlarged, false);
        const GLRenderDestination* whole = shown().getEffectByIndex(1)->getDestination();
        ASSERT_NE(whole, nullptr);
        const int64_t wholeArea = int64_t(whole->width()) * whole->height();
        EXPECT_GT(wholeArea, int64_t(kW) * kH * 20);
        // Under a budget of pixels held that half the warp's whole canvas passes, nothing is cut.
        Picture cut;
        const std::string log = kytest::captureLog([&] {
            cut = draw(picture, kW, kH, effects, enlarged, true, 2, [&](RenderLayer& layer) {
                layer.effectChainBudget().setLimits(wholeArea / 2, EffectChainBudget::kMaxWorkPixels);
            });
        });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        const GLRenderDestination* part = shown().getEffectByIndex(1)->getDestination();
        ASSERT_NE(part, nullptr);
        EXPECT_LT(int64_t(part->width()) * part->height(), wholeArea / 2) << part->width() << " x " << part->height();
        ASSERT_EQ(cut.size(), plain.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
        EXPECT_LE(kytest::meanAbsDifference(cut, plain, kCompW, kCompH, [](int, int) { return true; }), 0.5);
    }
}

// A Bezier warp after a picture the chain made reads only the input under the mesh's cells that
// cover the part of its canvas shown: on an enlarged layer its input is cut to a small part of it,
// and the picture is the plain path's, a blur after the warp included.
TEST_F(EffectChainShortcutsTest, ABezierWarpReadsOnlyTheInputUnderThePartShown) {
    constexpr int kW = 128;
    constexpr int kH = 96;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::vector<float> mesh = {-80, -50, -20, -70, 160, -40, 220, -60, 230, 10, 210, 100,
                                     210, 150, 160, 130, -20, 160, -70, 140, -90, 90, -60, -10};
    const std::string bezier = R"({"name": "ADBE BEZMESH", "data": {"corner": )" + kytest::numberList(mesh) + "}}";
    struct Case {
        const char* what;
        std::string before, transform;
        int ratio = 100;
    };
    const std::string corner = R"("transform": {"a": [0, 0], "p": [10, 10], "s": [3, 3], "r": 10}, )";
    const std::string middle = R"("transform": {"a": [70, 40], "p": [33, 23], "s": [4, 4], "r": -25}, )";
    const std::vector<Case> cases = {
        {"after a blur, its corner shown", gaussianBlur(2), corner},
        {"after a gamma, its middle shown", gamma("0.7"), middle},
        {"after a tile", tiled(64, 48, 300), middle},
        {"after a blur at a resolution ratio of 50 %", gaussianBlur(2), middle, 50},
    };
    RenderSettings* settings = mManager->getRenderSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings->setResolutionRatio(c.ratio);
        const std::string effects = "[" + c.before + ", " + bezier + ", " + gaussianBlur(3) + "]";
        const Picture plain = draw(picture, kW, kH, effects, c.transform, false);
        const GLRenderDestination* input = shown().getEffectByIndex(0)->getDestination();
        ASSERT_NE(input, nullptr);
        const int64_t wholeInput = int64_t(input->width()) * input->height();
        Picture cut;
        std::vector<int64_t> copies;
        {
            const CopyRecorder recorder;
            cut = draw(picture, kW, kH, effects, c.transform, true);
            copies = recorder.areas();
        }
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        // The warp's input was cut, to less than a quarter of it.
        ASSERT_FALSE(copies.empty());
        EXPECT_LT(*std::min_element(copies.begin(), copies.end()) * 4, wholeInput)
            << ::testing::PrintToString(copies) << " of " << wholeInput;
        ASSERT_EQ(cut.size(), plain.size());
        const int w = mManager->width(true), h = mManager->height(true);
        EXPECT_LE(kytest::maxChannelDifference(cut, plain), 2);
        EXPECT_LE(kytest::meanAbsDifference(cut, plain, w, h, [](int, int) { return true; }), 0.5);
    }
    settings->setResolutionRatio(100);
}

// The effect bench's case: a 320 x 240 picture tiled to 2000 % and pinned to a quad of 6320 x 4240
// in a 720 x 1280 composition, within the default budget; a few dozen pixels against the model.
TEST_F(EffectChainShortcutsTest, ACornerPinAfterALargeTileIsDrawnWithinTheDefaultBudget) {
    constexpr int kW = 320;
    constexpr int kH = 240;
    constexpr int kBigW = 720;
    constexpr int kBigH = 1280;
    const Picture picture = rampIn(kBigW, kBigH, kW, kH);
    const std::string effects =
        "[" + tiled(160, 120, 2000) +
        R"(, {"name": "ADBE Corner Pin", "data": [-3000, -2000, 3320, -2000, -3000, 2240, 3320, 2240]}])";
    const PinModel pinned(picture, kW, kH, {{{-3000, -2000}, {3320, -2000}, {3320, 2240}, {-3000, 2240}}});
    Picture cut;
    const std::string log = kytest::captureLog(
        [&] { cut = draw(picture, kW, kH, effects, R"("transform": {"a": [160, 120], "p": [360, 640]}, )", true, 1); });
    EXPECT_EQ(log.find("budget"), std::string::npos) << log;
    ASSERT_FALSE(shown().getEffectByIndex(1)->skipped());
    ASSERT_EQ(cut.size(), size_t(kBigW) * kBigH * 4);
    int checked = 0;
    for (int y = 5; y < kBigH; y += 211) {
        for (int x = 3; x < kBigW; x += 97) {
            const auto v = pinned.canvasPixel(x + 160 - 360 + 3000, y + 120 - 640 + 2000);
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(cut[size_t((y * kBigW + x) * 4 + c)], v[size_t(c)], 2.0) << x << ", " << y << " " << c;
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 40);
}

// A tile first in the chain whose whole canvas no canvas budget admits (a 192 x 144 picture tiled
// to 10000 %: 16384 x 14400 pixels) still draws what the composition shows of it: on a layer
// turned and scaled to 0.6 only that part of its canvas, and the blur after it on that part; on a
// layer shown at a twentieth the whole chain at a fraction of its size. The picture is the model's:
// the picture repeated without end and blurred (sigma 4, taps out to 10; sigma 60, taps out to 62),
// read bilinearly where the layer lies, or each composition pixel the mean of the canvas pixels
// under it.
TEST_F(EffectChainShortcutsTest, ATileWhoseWholeCanvasNoBudgetAdmitsDrawsWhatTheCompositionShows) {
    constexpr int kW = 192;
    constexpr int kH = 144;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string tile = tiled(96, 72, 10000);
    {
        SCOPED_TRACE("turned, at 0.6");
        const std::string effects = "[" + tile + ", " + gaussianBlur(4) + "]";
        Picture drawn;
        const std::string log = kytest::captureLog([&] {
            drawn = draw(picture, kW, kH, effects,
                         R"("transform": {"a": [96, 72], "p": [32, 24], "s": [0.6, 0.6], "r": 30}, )", true, 2);
        });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        // The composition shows some 130 x 130 pixels of the canvas, and the blur reads 10 around.
        const GLRenderDestination* target = shown().getEffectByIndex(1)->getDestination();
        ASSERT_NE(target, nullptr);
        EXPECT_LE(int64_t(target->width()) * target->height(), 200 * 200);
        expectNear(drawn, placedModel(periodicBlur(picture, kW, kH, 4.0, 10), kW, kH, {96, 72}, {32, 24}, 0.6, 30.0),
                   kCompW, kCompH, 3, 0.5);
    }
    {
        SCOPED_TRACE("at 0.05");
        const std::string effects = "[" + tile + ", " + gaussianBlur(60) + "]";
        Picture drawn;
        const std::string log = kytest::captureLog([&] {
            drawn = draw(picture, kW, kH, effects,
                         R"("transform": {"a": [96, 72], "p": [32, 24], "s": [0.05, 0.05]}, )", true, 2);
        });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        expectNear(drawn, areaModel(periodicBlur(picture, kW, kH, 60.0, 62), kW, kH, {96, 72}, {32, 24}, 20), kCompW,
                   kCompH, 4, 0.75);
    }
}

// A chain of six effects of a pass each, under budgets that pass three and a half: the first is a
// landmark display, whose points are handed in as output pixels and so do not follow the drawing
// scale: the chain is not drawn smaller instead.
TEST_F(EffectChainShortcutsTest, EffectsBeyondTheChainBudgetPassTheirInputWithOneWarningNamingTheLayer) {
    const Picture picture = kytest::uvRamp(kCompW, kCompH);
    // Without points the display draws its input: the chain is cut rather than drawn smaller.
    const std::string landmarks = R"({"name": "WY_Face_Landmark_Display"})";
    const std::string six = "[" + landmarks + ", " + gamma("1.3") + ", " + gamma("0.5") + ", " + gamma("2.2") + ", " +
                            gamma("0.4") + ", " + gamma("3") + "]";
    const std::string three = "[" + landmarks + ", " + gamma("1.3") + ", " + gamma("0.5") + "]";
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

// A tile of 2000 % and a blur of 60 on a 320 x 240 layer shown at a quarter, a tenth and a
// twentieth of its size: the canvas (6400 x 4800) blurred at full size is beyond the budget, and
// the chain draws at a fraction of it (the budgets below leave a quarter for the tenth and an
// eighth for the twentieth). Its picture is the full-size chain's seen at the size shown: the
// periodic tile blurred by the kernel a blur of 60 has at full size (sigma 60, taps out to 62: the
// radius rule cuts a kernel this wide at about one sigma), each composition pixel the mean of the
// canvas pixels under it. The smaller grid must draw that kernel, not the one its own size would
// give (cut at two or three sigmas: a wider blur), and the two-by-two means that reduced the
// picture must not add to its smoothing. The composition shows the canvas's middle: no edge of it
// is seen.
//
// Then a 32 x 24 picture tiled to 640 x 480 and shown at a tenth: where no fraction of at least
// twice the size shown fits, the largest that does, down to a quarter of the size shown; where
// none does, or an effect does not follow the drawing scale (a landmark display, whose points are
// output pixels), the chain is cut as before, with the warning. An effect that follows the drawing
// scale but does not draw alike (a money filter, which engraves by each pixel's own tone) keeps
// the chain at full size while it fits, and drawn at the largest fraction that fits otherwise.
TEST_F(EffectChainShortcutsTest, AChainBeyondItsBudgetOnALayerShownFarSmallerDrawsAtAFractionOfItsSize) {
    {
        struct Case {
            int shownOneIn;  // the layer's scale is 1 / shownOneIn
            int64_t work;    // pixels processed a frame the budget allows
            int width;       // of the blur's picture; 0: as the default budget chooses
        };
        const std::vector<Case> cases = {
            {4, EffectChainBudget::kMaxWorkPixels, 0}, {10, 40000000, 1600}, {20, 8000000, 800}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.shownOneIn);
            Picture model;
            const Picture reduced = tiledAndBlurredShownAt(c.shownOneIn, model, [&](RenderLayer& layer) {
                layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, c.work);
            });
            const GLRenderDestination* target = shown().getEffectByIndex(1)->getDestination();
            ASSERT_NE(target, nullptr);
            // At most that fraction of the canvas: the part the composition shows at full size
            // where that fits.
            if (c.width > 0) {
                EXPECT_LE(target->width(), c.width);
            }
            expectNear(reduced, model, kCompW, kCompH, 3, 0.75);
        }
    }

    constexpr int kW = 32;
    constexpr int kH = 24;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string tileBlur = "[" + tiled(16, 12, 2000) + ", " + gaussianBlur(8) + "]";
    const std::string transform = R"("transform": {"a": [16, 12], "p": [32, 24], "s": [0.1, 0.1]}, )";
    // The tile's canvas alone (307,200 pixels) is beyond this budget at full size, and a half or a
    // quarter of the chain too: it is drawn at the largest fraction that fits, an eighth, still a
    // texel for each composition pixel (no warning).
    const std::string smallerLog = kytest::captureLog([&] {
        draw(picture, kW, kH, tileBlur, transform, true, 2, [&](RenderLayer& layer) {
            layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, 50000);
        });
    });
    EXPECT_EQ(smallerLog.find("budget"), std::string::npos) << smallerLog;
    ASSERT_FALSE(shown().getEffectByIndex(1)->skipped());
    // The blur's canvas: the tile's 80 pixels and its reach at an eighth.
    const GLRenderDestination* blurred = shown().getEffectByIndex(1)->getDestination();
    ASSERT_NE(blurred, nullptr);
    EXPECT_GE(blurred->width(), 80);
    EXPECT_LT(blurred->width(), 100);
    // Not even a fortieth of it (a quarter of the size shown) fits this one.
    const std::string cutLog = kytest::captureLog([&] {
        draw(picture, kW, kH, tileBlur, transform, true, 2,
             [&](RenderLayer& layer) { layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, 200); });
    });
    EXPECT_NE(cutLog.find("budget of the layer's effect chain"), std::string::npos) << cutLog;
    EXPECT_TRUE(shown().getEffectByIndex(0)->skipped());

    const int64_t tile = 640 * 480;
    const auto tight = [&](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, tile * 3);
    };
    const std::string withLandmarks =
        tileBlur.substr(0, tileBlur.size() - 1) + R"(, {"name": "WY_Face_Landmark_Display"}])";
    const std::string log =
        kytest::captureLog([&] { draw(picture, kW, kH, withLandmarks, transform, true, 2, tight); });
    EXPECT_NE(log.find("budget of the layer's effect chain"), std::string::npos) << log;
    EXPECT_TRUE(shown().getEffectByIndex(1)->skipped());
    // The money filter: drawn smaller, none of its steps passed through.
    const std::string withEngraving = tileBlur.substr(0, tileBlur.size() - 1) + R"(, {"name": "WY_Money_Filter"}])";
    const std::string engravedLog =
        kytest::captureLog([&] { draw(picture, kW, kH, withEngraving, transform, true, 2, tight); });
    EXPECT_EQ(engravedLog.find("passes its input through"), std::string::npos) << engravedLog;
    for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
}

// The reduced path against the plain one: a chain that fits at full size draws at full size, and
// forced to draw at the fraction that serves a layer shown at a quarter, a tenth or a twentieth
// (a half, a quarter, an eighth) the picture is the full-size chain's, the blur drawn only on the
// part of its canvas the composition shows. A blur of 40 on a 128 x 96
// picture tiled to 2000 %: the radius rule cuts its kernel at about 1.4 sigmas at full size, but
// at 2.4 sigmas for the size of 5 an eighth of it would give.
TEST_F(EffectChainShortcutsTest, AChainDrawnAtAFractionOfItsSizeDrawsThePictureOfTheFullSizeChain) {
    constexpr int kW = 128;
    constexpr int kH = 96;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string effects = "[" + tiled(64, 48, 2000) + ", " + gaussianBlur(40) + "]";
    struct Case {
        const char* shown;
        float scale;
        int width;
    };
    for (const Case& c : {Case{"0.25", 0.5f, 1280}, Case{"0.1", 0.25f, 640}, Case{"0.05", 0.125f, 320}}) {
        SCOPED_TRACE(c.shown);
        // The turned canvas covers the composition: no edge of it is seen.
        const std::string transform = std::string(R"("transform": {"a": [64, 48], "p": [32, 24], "s": [)") + c.shown +
                                      ", " + c.shown + R"(], "r": 20}, )";
        // At full size (cut to what reaches the composition where that saves).
        const Picture full = draw(picture, kW, kH, effects, transform, true);
        EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
        const Picture reduced = draw(picture, kW, kH, effects, transform, true, 2,
                                     [&](RenderLayer& layer) { layer.forceEffectChainScale(c.scale); });
        ASSERT_NE(shown().getEffectByIndex(1)->getDestination(), nullptr);
        // Cut to the part the composition shows, on whole drawn pixels: less than the whole
        // canvas at that fraction.
        EXPECT_LT(shown().getEffectByIndex(1)->getDestination()->width(), c.width);
        expectNear(reduced, full, kCompW, kCompH, 3, 0.75);
    }
}

// The chain's budget counts the canvases the chain still reads: the picture an effect draws from
// and its own. The quarter-size counterparts of chains on a 720 x 1280 layer under a sixteenth of
// the pixels held (which a whole tiled canvas nearly fills): the canvases after the cut are small,
// and every effect is drawn, as it is under the whole budget, and as the model of the periodic
// tile blurred says where there is one.
TEST_F(EffectChainShortcutsTest, OnlyTheCanvasesStillReadCountAgainstTheChainBudget) {
    constexpr int kW = 180;
    constexpr int kH = 320;
    const Picture picture = rampIn(kW, kH, kW, kH);
    const std::string tile = tiled(90, 160, 600);
    const std::string blur = gaussianBlur(15);
    const std::string reflect =
        R"({"name": "VIDEOCOPILOT VCReflect", "data": [0, 320, 0, 100, 0.5, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, 1]})";
    const std::string directional = R"({"name": "ADBE Motion Blur", "data": [0, 50]})";
    // The picture pinned to a square of 1447 pixels a side around it.
    const std::string pin = R"({"name": "ADBE Corner Pin", "data": [-634, -563, 813, -563, -634, 884, 813, 884]})";
    const std::string placed = R"("transform": {"a": [90, 160], "p": [90, 160]}, )";
    const auto quarter = [](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels / 16, EffectChainBudget::kMaxWorkPixels);
    };
    struct Case {
        const char* what;
        std::string effects;
        bool model;  // the periodic tile blurred by 15 (sigma 15, 30 taps a side)
    };
    const std::vector<Case> cases = {
        {"a tile, a reflection and a blur", "[" + tile + ", " + reflect + ", " + blur + "]", false},
        {"a tile, a directional blur and a glow", "[" + tile + ", " + directional + ", " + glow(30) + "]", false},
        {"a corner pin and two glows", "[" + pin + ", " + glow(30) + ", " + glow(60) + "]", false},
        {"a tile and a blur", "[" + tile + ", " + blur + "]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture whole;
        std::string log = kytest::captureLog([&] { whole = draw(picture, kW, kH, c.effects, placed, true, 1); });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        Picture cut;
        log = kytest::captureLog([&] { cut = draw(picture, kW, kH, c.effects, placed, true, 1, quarter); });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        ASSERT_EQ(cut.size(), whole.size());
        EXPECT_LE(kytest::maxChannelDifference(cut, whole), 1);
        if (!c.model) continue;
        const Picture model =
            placedModel(periodicBlur(picture, kW, kH, 15.0, 30), kW, kH, {90, 160}, {90, 160}, 1.0, 0.0, kW, kH);
        expectNear(cut, model, kW, kH, 3, 0.5);
    }
}

// An export draws frame after frame with one layer; what the frames before left (targets, spares,
// cut canvases) must not change what a frame draws: each frame of a layer moving a pixel a frame
// under a tile, a blur and a glow, under a sixteenth of the pixels held (the quarter-size
// counterpart of a 720 x 1280 layer), equals the frame rendered alone, and no effect is cut; under
// a budget of pixels processed that the blur passes, it is cut alike on every frame.
TEST_F(EffectChainShortcutsTest, EveryFrameOfAnExportEqualsTheFrameRenderedAlone) {
    constexpr int kFrames = 6;
    const Picture picture = rampIn(kPortraitW, kPortraitH, kPortraitW, kPortraitH);
    const std::string effects = tileBlurGlow(90, 160, 600, 15);
    struct Case {
        const char* what;
        int64_t held, work;
        bool cut;  // the budget cuts the blur on every frame, alike
    };
    // The tiled canvas (1080 x 1920) and the blur's 9.5 passes over the part seen (some 628 x 768)
    // are beyond the second budget; counted with the passes of a blur not yet prepared, or of the
    // last frame's, they would not be. The chain is drawn at half its size on the part seen
    // instead, which loses nothing of the blurred picture: nothing is said.
    const std::vector<Case> cases = {
        {"a sixteenth of the pixels held", EffectChainBudget::kMaxHeldPixels / 16, EffectChainBudget::kMaxWorkPixels,
         false},
        {"the pixels processed", EffectChainBudget::kMaxHeldPixels, 1080 * 1920 + 628 * 768 * 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto moving = [&c](RenderLayer& layer) {
            layer.effectChainBudget().setLimits(c.held, c.work);
            for (int64_t f = 0; f < kFrames; ++f) {
                layer.setTransformAtTime(Vec3(90, 160, 0), Vec3(90.0f + static_cast<float>(f), 160, 0), Vec3(),
                                         Vec3(1, 1, 1), f);
            }
        };
        std::vector<Picture> exported;
        std::string log = kytest::captureLog(
            [&] { exported = exportFrames(picture, kPortraitW, kPortraitH, effects, kFrames, moving); });
        EXPECT_EQ(log.find("budget") != std::string::npos, c.cut) << log;
        ASSERT_EQ(exported.size(), size_t(kFrames));
        for (int64_t f = 0; f < kFrames; ++f) {
            SCOPED_TRACE(f);
            Picture alone;
            log = kytest::captureLog(
                [&] { alone = drawOneFrame(picture, kPortraitW, kPortraitH, effects, "", f, moving); });
            EXPECT_EQ(log.find("budget") != std::string::npos, c.cut) << log;
            // Where the budget cuts the chain at full size it is drawn smaller, alike on every frame.
            EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
            ASSERT_EQ(alone.size(), exported[size_t(f)].size());
            EXPECT_LE(kytest::maxChannelDifference(exported[size_t(f)], alone), 1);
        }
        // The layer moved: the frames differ.
        EXPECT_GT(kytest::maxChannelDifference(exported.front(), exported.back()), 0);
    }
}

// Between the scales the cut canvas serves and those the reduced drawing serves with its margin
// (a layer shown at a quarter to a half of its canvas) a chain the budget cannot draw at full size
// is drawn at half its size: the quarter-size counterpart of a 320 x 240 layer tiled to 2000 % and
// blurred in a 720 x 1280 composition, under a budget that the cut canvas's blur passes at every
// such scale and the half-size chain does not, is blurred at every scale from a half to a quarter
// and turned, as the model of the periodic tile blurred and read bilinearly says.
// A chain the budget cuts even on the part of its canvas the composition shows, on a layer shown
// at full size, is drawn at the largest fraction of its size that fits instead of without an
// effect. A 64 x 48 picture tiled to 300 % and blurred by 8, under a budget of pixels processed
// that the full-size blur passes and the half-size chain does not: the picture is the model's (the
// tile blurred: sigma 8, taps out to 18) seen through half as many texels, which lose nothing of
// a picture blurred that much: nothing is said. The same tile made to glow under a budget the
// half-size chain alone passes keeps the tile's sharp seams: drawn at half its size, it loses
// detail the composition shows against the full-size chain, and the layer is named once.
TEST_F(EffectChainShortcutsTest, AChainCutAtFullSizeIsDrawnSmallerRatherThanWithoutAnEffect) {
    const Picture picture = kytest::uvRamp(kCompW, kCompH);
    const std::string tile = tiled(32, 24, 300);
    const std::string transform = R"("transform": {"a": [32, 24], "p": [32, 24]}, )";
    const std::string reduced = "RenderLayer L: the effect chain is beyond its budget at full size; drawn at 1/2 ";
    struct Case {
        std::string effects;
        int64_t work;  // pixels processed a frame
        bool softer;   // the half-size picture loses detail
    };
    const std::vector<Case> cases = {
        {"[" + tile + ", " + gaussianBlur(8) + "]", 100000, false},
        {"[" + tile + ", " + glow(30) + "]", 150000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effects);
        const auto tight = [&c](RenderLayer& layer) {
            layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, c.work);
        };
        Picture drawn;
        const std::string log =
            kytest::captureLog([&] { drawn = draw(picture, kCompW, kCompH, c.effects, transform, true, 3, tight); });
        EXPECT_EQ(log.find("passes its input through"), std::string::npos) << log;
        const size_t first = log.find(reduced);
        EXPECT_EQ(first != std::string::npos, c.softer) << log;
        if (first != std::string::npos) {
            EXPECT_EQ(log.find(reduced, first + 1), std::string::npos) << log;
        }
        EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
        const GLRenderDestination* target = shown().getEffectByIndex(1)->getDestination();
        ASSERT_NE(target, nullptr);
        EXPECT_LT(target->width(), 96 + 18);
        if (!c.softer) {
            const Picture model = placedModel(periodicBlur(picture, kCompW, kCompH, 8.0, 18), kCompW, kCompH, {32, 24},
                                              {32, 24}, 1.0, 0.0);
            expectNear(drawn, model, kCompW, kCompH, 2, 0.5);
            continue;
        }
        const Picture full = draw(picture, kCompW, kCompH, c.effects, transform, true, 1);
        ASSERT_EQ(full.size(), drawn.size());
        EXPECT_GT(kytest::meanAbsDifference(drawn, full, kCompW, kCompH, [](int, int) { return true; }), 1.0);
    }
}

// A canvas beyond the canvas budget at full size that fits at half the size, after which an
// effect needs the whole canvas (the channel shift wraps around it): the chain is drawn at half its
// size with its tile, and the log says that, not that the tile passes its input through.
TEST_F(EffectChainShortcutsTest, ACanvasRefusedAtFullSizeButDrawnSmallerIsNotSaidToPassThrough) {
    const Picture picture = rampIn(kCompW, kCompH, 64, 64);
    // 6400 x 6400 at full size (over 2^25 pixels), 3200 x 3200 at half.
    const std::string effects =
        "[" + tiled(32, 32, 10000) + R"(, {"name": "WY_Channel_Shift", "data": [1, 0, 8, 100, 100, 100, 0, 0, 0]}])";
    // The layer's left edge in the composition's middle: the tile shows left of it.
    const std::string transform = R"("transform": {"a": [32, 32], "p": [64, 24]}, )";
    Picture drawn;
    const std::string log = kytest::captureLog([&] { drawn = draw(picture, 64, 64, effects, transform, true, 2); });
    EXPECT_EQ(log.find("passes its input through"), std::string::npos) << log;
    EXPECT_NE(log.find("RenderLayer L: the effect chain is beyond its budget at full size; drawn at 1/2 "),
              std::string::npos)
        << log;
    EXPECT_FALSE(shown().getEffectByIndex(0)->skipped());
    ASSERT_EQ(drawn.size(), size_t(kCompW) * kCompH * 4);
    for (size_t i = 3; i < drawn.size(); i += 4) ASSERT_EQ(drawn[i], 255) << "pixel " << i / 4;
}

TEST_F(EffectChainShortcutsTest, NoBandOfScalesBetweenTheCutAndTheReducedChainDropsAnEffect) {
    constexpr int kW = 80;
    constexpr int kH = 60;
    const Picture picture = rampIn(kPortraitW, kPortraitH, kW, kH);
    const std::string effects = "[" + tiled(40, 30, 2000) + ", " + gaussianBlur(16) + "]";
    // The tiled canvas (1600 x 1200) and the blur of the part seen at half scale (some 424 x 704,
    // 13.25 passes) pass 4.5 million pixels; the chain at half size (the canvas, 1 + 7.75 passes)
    // does not.
    const auto tight = [](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels, 4500000);
    };
    // Sigma 16, 30 taps a side (8 at half size: no rounding of the size drawn there).
    const std::vector<double> periodic = periodicBlur(picture, kW, kH, 16.0, 30);
    struct Case {
        double scale, degrees;
    };
    for (const Case& c : {Case{0.45, 0}, Case{0.33, 0}, Case{0.27, 0}, Case{0.5, 30}}) {
        SCOPED_TRACE(std::to_string(c.scale) + " turned " + std::to_string(c.degrees));
        const std::string transform = R"("transform": {"a": [40, 30], "p": [90, 160], "s": [)" +
                                      std::to_string(c.scale) + ", " + std::to_string(c.scale) +
                                      "], \"r\": " + std::to_string(c.degrees) + "}, ";
        // The budget refuses the full-size chain's canvases: it is drawn at half its size
        // straight away, with as many GL draws as the chain held at half its size, none at full.
        ASSERT_TRUE(load(picture, kW, kH, effects, transform, true, tight));
        int draws = 0;
        const std::string log = kytest::captureLog([&] {
            const DrawCounter counter;
            mManager->draw(GLTexture(), TimeUnit(int64_t(0), 25.0));
            draws = counter.count();
        });
        const Picture drawn = composition();
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        EXPECT_FALSE(shown().getEffectByIndex(1)->skipped());
        const Picture model =
            placedModel(periodic, kW, kH, {40, 30}, {90, 160}, c.scale, c.degrees, kPortraitW, kPortraitH);
        // The half-size blur is the full-size blur seen smaller, so the pictures agree within a
        // level, but at 27 % the tiled canvas ends two rows above the composition's top: there the
        // blur reads past the canvas where the model, periodic, goes on (up to 11 levels on that
        // row). The blur passed through is some 20 levels off on average and 126 at most.
        expectNear(drawn, model, kPortraitW, kPortraitH, 12, 0.5);
        // The frames after it, as an export draws them, choose alike: what the frame before left
        // in the layer's canvas record is not taken for this frame's canvases.
        const auto blurCanvas = [&] {
            const GLRenderDestination* target = shown().getEffectByIndex(1)->getDestination();
            return target != nullptr ? Vec2i(target->width(), target->height()) : Vec2i();
        };
        const Vec2i first = blurCanvas();
        for (int64_t frame = 1; frame < 3; ++frame) {
            const std::string later = kytest::captureLog([&] { mManager->draw(GLTexture(), TimeUnit(frame, 25.0)); });
            EXPECT_EQ(later.find("budget"), std::string::npos) << "frame " << frame << "\n" << later;
            EXPECT_FALSE(shown().getEffectByIndex(1)->skipped()) << "frame " << frame;
            EXPECT_EQ(blurCanvas(), first) << "frame " << frame;
            EXPECT_LE(kytest::maxChannelDifference(composition(), drawn), 1) << "frame " << frame;
        }
        ASSERT_TRUE(load(picture, kW, kH, effects, transform, true, [&](RenderLayer& layer) {
            tight(layer);
            layer.forceEffectChainScale(0.5f);
        }));
        const DrawCounter counter;
        mManager->draw(GLTexture(), TimeUnit(int64_t(0), 25.0));
        EXPECT_EQ(draws, counter.count());
    }
}

// Every effect of a chain after a tile draws at a fraction of its size, the glow too: the
// quarter-size counterpart of a 1080 x 1920 layer at 35 % turned 45 degrees with a tile of 600 %
// (a canvas no budget admits whole, the part the composition shows beyond it at full size) and a
// glow, with or without a blur, under budgets that refuse the part at full size and admit it at
// half. The chain is drawn with its tile and its glow, as the full-size chain (under the default
// budgets) draws it.
TEST_F(EffectChainShortcutsTest, AGlowAfterATileIsDrawnWithTheTileWhereTheFullSizePartIsBeyondTheBudget) {
    constexpr int kW = kTurnedW;
    constexpr int kH = kTurnedH;
    const Picture picture = rampIn(kW, kH, kW, kH);
    const std::string transform = kTurnedAt35;
    const auto tight = [](RenderLayer& layer) { layer.effectChainBudget().setLimits(4000000, 30000000); };
    for (const std::string& effects : tileAndGlowChains()) {
        SCOPED_TRACE(effects);
        Picture full;
        std::string log = kytest::captureLog([&] { full = draw(picture, kW, kH, effects, transform, true, 1); });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        Picture smaller;
        log = kytest::captureLog([&] { smaller = draw(picture, kW, kH, effects, transform, true, 2, tight); });
        EXPECT_EQ(log.find("passes its input through"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        ASSERT_EQ(smaller.size(), full.size());
        EXPECT_LE(kytest::meanAbsDifference(smaller, full, kW, kH, [](int, int) { return true; }), 2.0);
    }
}

// The same chain at a resolution ratio of 50 % or 25 %, under the budgets scaled to the pixels drawn
// at that ratio: its canvases are cut as at full resolution, so the tile and the glow are drawn
// (not passed through for whole canvases beyond the budget), and the picture is the one the plain
// path draws at that ratio under the default budgets.
TEST_F(EffectChainShortcutsTest, AGlowAfterATileIsDrawnWithTheTileAtAResolutionRatio) {
    constexpr int kW = kTurnedW;
    constexpr int kH = kTurnedH;
    const Picture picture = rampIn(kW, kH, kW, kH);
    const std::string transform = kTurnedAt35;
    RenderSettings* settings = mManager->getRenderSettings();
    for (const std::string& effects : tileAndGlowChains()) {
        for (int n : {2, 4}) {
            SCOPED_TRACE(effects + " at 1 / " + std::to_string(n));
            settings->setResolutionRatio(100 / n);
            const Picture plain = draw(picture, kW, kH, effects, transform, false, 1);
            for (size_t i = 0; i < shown().numEffects(); ++i) ASSERT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
            const auto tight = [n](RenderLayer& layer) {
                layer.effectChainBudget().setLimits(4000000 / (n * n), 30000000 / (n * n));
            };
            Picture drawn;
            const std::string log =
                kytest::captureLog([&] { drawn = draw(picture, kW, kH, effects, transform, true, 2, tight); });
            EXPECT_EQ(log.find("budget"), std::string::npos) << log;
            for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
            // Drawn at the ratio's full size, its canvases cut, not at a fraction of it: the glow's
            // pyramid has only the ratio's levels finer than its pixels.
            const auto* glowing = dynamic_cast<const GlowEffect*>(shown().getEffectByIndex(shown().numEffects() - 1));
            ASSERT_NE(glowing, nullptr);
            ASSERT_NE(glowing->pyramid(), nullptr);
            EXPECT_EQ(glowing->pyramid()->finer(), n == 2 ? 1 : 2);
            ASSERT_EQ(drawn.size(), plain.size());
            EXPECT_LE(kytest::meanAbsDifference(drawn, plain, kW, kH, [](int, int) { return true; }), 2.5);
        }
    }
    settings->setResolutionRatio(100);
}

// A tile of 2000 % and a blur of 60 on a 320 x 240 layer shown at 2 to 3 % of its size: the
// chain drawn at a sixteenth would put the tiled canvas (4800 rows, the picture 2280 rows down)
// half a drawn pixel off the reduced picture's grid; it is drawn at the smallest fraction whose
// pixels lie on that grid instead. Its picture is the full-size chain's seen at that size.
TEST_F(EffectChainShortcutsTest, ATiledAndBlurredLayerShownAtTwoToThreePercentIsTheFullChainSeenSmaller) {
    for (int shownOneIn : {32, 40, 50}) {
        SCOPED_TRACE(shownOneIn);
        Picture model;
        const Picture drawn = tiledAndBlurredShownAt(shownOneIn, model);
        expectNear(drawn, model, kCompW, kCompH, 10, 1.5);
    }
}

// The glow draws alike at any ratio: forced to a half or a quarter of its size, a chain with a
// glow (alone, after a tile, after a tile and a blur) on a layer shown at a quarter of its size
// draws the full-size chain's picture seen at that size: the pyramid's levels finer than the
// drawn pixels are drawn at the drawn size, with their spread taken to those pixels.
TEST_F(EffectChainShortcutsTest, AChainWithAGlowDrawnAtAFractionOfItsSizeDrawsTheFullSizePicture) {
    constexpr int kW = 256;
    constexpr int kH = 192;
    const Picture picture = kytest::uvRamp(kW, kH);
    const std::string tile = tiled(128, 96, 300);
    const std::string blur = gaussianBlur(6);
    const std::string transform = R"("transform": {"a": [128, 96], "p": [32, 24], "s": [0.25, 0.25], "r": 10}, )";
    for (const std::string& effects :
         {"[" + glow(40) + "]", "[" + tile + ", " + glow(40) + "]", "[" + tile + ", " + blur + ", " + glow(40) + "]"}) {
        const Picture full = draw(picture, kW, kH, effects, transform, true);
        for (float scale : {0.5f, 0.25f}) {
            SCOPED_TRACE(effects + " at " + std::to_string(scale));
            const Picture smaller = draw(picture, kW, kH, effects, transform, true, 2,
                                         [&](RenderLayer& layer) { layer.forceEffectChainScale(scale); });
            ASSERT_EQ(smaller.size(), full.size());
            EXPECT_LE(kytest::meanAbsDifference(smaller, full, kCompW, kCompH, [](int, int) { return true; }), 2.0);
        }
    }
}

// What the budget decides for a frame depends on that frame alone: the quarter-size counterpart of
// a 256 x 192 layer tiled to 2000 %, blurred by 60 and made to glow, in a 720 x 1280 composition,
// growing from 5 % to 60 % of its size over the template, under a sixteenth of the budget. The
// chain is drawn at a fraction of its size that the scale shown allows while the layer is small
// and, as a last resort, at another once it is large; every frame of the export, drawn after the
// frames before it, equals the frame rendered alone.
TEST_F(EffectChainShortcutsTest, EveryFrameOfAChainGrowingAcrossTheBudgetEqualsTheFrameRenderedAlone) {
    constexpr int kW = 64;
    constexpr int kH = 48;
    constexpr int kFrames = 8;
    const Picture picture = rampIn(kPortraitW, kPortraitH, kW, kH);
    const std::string effects = tileBlurGlow(32, 24, 2000, 15);
    const auto growing = [](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels / 16,
                                            EffectChainBudget::kMaxWorkPixels / 16);
        for (int64_t f = 0; f < kFrames; ++f) {
            const float s = 0.05f + 0.55f * static_cast<float>(f) / (kFrames - 1);
            layer.setTransformAtTime(Vec3(kW / 2, kH / 2, 0), Vec3(kPortraitW / 2, kPortraitH / 2, 0), Vec3(),
                                     Vec3(s, s, 1), f);
        }
    };
    // The pyramid levels the glow drew finer than its pixels: 0 at full size, k at 1 / 2^k.
    const auto finer = [&] {
        const auto* glowing = dynamic_cast<const GlowEffect*>(shown().getEffectByIndex(2));
        return glowing != nullptr && glowing->pyramid() != nullptr ? glowing->pyramid()->finer() : -1;
    };
    std::vector<int> levels;
    const std::vector<Picture> exported =
        exportFrames(picture, kW, kH, effects, kFrames, growing, [&] { levels.push_back(finer()); });
    ASSERT_EQ(exported.size(), size_t(kFrames));
    // The budget's decision changes over the template.
    EXPECT_GT(std::set<int>(levels.begin(), levels.end()).size(), 1u) << ::testing::PrintToString(levels);
    for (int64_t f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        const Picture alone = drawOneFrame(picture, kW, kH, effects, "", f, growing);
        EXPECT_EQ(finer(), levels[size_t(f)]);
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        ASSERT_EQ(alone.size(), exported[size_t(f)].size());
        EXPECT_EQ(kytest::maxChannelDifference(exported[size_t(f)], alone), 0);
    }
}

// A corner pin after a tile of 2000 %, then a blur and a glow (the quarter-size counterpart of a
// 320 x 240 layer so made in a 720 x 1280 composition, under a quarter of the budget) shown at a
// fiftieth or a twentyfifth of its size: the pin's canvas (3200 x 2400) beside the tile's or the
// blur's is beyond the chain's budget at full size, and the chain draws at a fraction of its size,
// the pin with it, instead of passing an effect's input through. Its picture is the one the same
// chain draws at full size under a budget large enough for it, seen at that size (a smooth ramp
// pinned twenty times larger and blurred).
TEST_F(EffectChainShortcutsTest, ACornerPinAfterATileOnALayerShownFarSmallerIsDrawnSmallerWithTheTile) {
    constexpr int kW = 160;
    constexpr int kH = 120;
    const Picture picture = rampIn(kW, kH, kW, kH);
    const std::string pin = R"({"name": "ADBE Corner Pin", "data": [320, 120, 3040, 0, 0, 2400, 3200, 2160]})";
    const std::string effects = "[" + tiled(80, 60, 2000) + ", " + pin + ", " + gaussianBlur(8) + ", " + glow(30) + "]";
    const auto quarter = [](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(EffectChainBudget::kMaxHeldPixels / 4,
                                            EffectChainBudget::kMaxWorkPixels / 4);
    };
    const auto large = [](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(int64_t(1) << 28, int64_t(1) << 30);
    };
    for (int shownOneIn : {50, 25}) {
        SCOPED_TRACE(shownOneIn);
        const std::string scale = std::to_string(1.0 / shownOneIn);
        const std::string transform =
            R"("transform": {"a": [80, 60], "p": [16, 12], "s": [)" + scale + ", " + scale + "]}, ";
        const Picture full = draw(picture, kW, kH, effects, transform, true, 1, large);
        Picture drawn;
        const std::string log =
            kytest::captureLog([&] { drawn = draw(picture, kW, kH, effects, transform, true, 2, quarter); });
        EXPECT_EQ(log.find("budget"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        ASSERT_EQ(drawn.size(), full.size());
        EXPECT_LE(kytest::meanAbsDifference(drawn, full, kW, kH, [](int, int) { return true; }), 2.0);
    }
}

// A corner pin after a tile whose quad's box has the tiled canvas's size (3200 x 2400) but lies over
// the source's own corner, not around it: the pin moves the canvas there, so that the whole quad
// is drawn. The layer is shown at a twentyfifth under a budget that holds the full-size chain; the
// picture is the model's: the picture pinned to the quad (the pin reads the picture's own rectangle
// of the tiled canvas), each composition pixel the mean of the canvas pixels under it.
TEST_F(EffectChainShortcutsTest, ACornerPinWhoseBoxHasTheTiledCanvasSizeElsewhereDrawsTheWholeQuad) {
    constexpr int kW = 160;
    constexpr int kH = 120;
    constexpr int kN = 25;
    const Picture picture = rampIn(kW, kH, kW, kH);
    const std::array<kytest::Point, 4> quad = {{{320, 120}, {3040, 0}, {3200, 2160}, {0, 2400}}};
    const PinModel pinned(picture, kW, kH, quad);
    const std::string effects = "[" + tiled(80, 60, 2000) +
                                R"(, {"name": "ADBE Corner Pin", "data": [320, 120, 3040, 0, 0, 2400, 3200, 2160]}])";
    const std::string transform = R"("transform": {"a": [80, 60], "p": [16, 12], "s": [0.04, 0.04]}, )";
    const auto large = [](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(int64_t(1) << 28, int64_t(1) << 30);
    };
    const Picture drawn = draw(picture, kW, kH, effects, transform, true, 1, large);
    // Each composition pixel over kN x kN canvas pixels (the canvas's top-left at the source's),
    // sampled every other pixel; nothing outside the quad.
    Picture model;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            std::array<double, 4> sum = {0, 0, 0, 0};
            int count = 0;
            for (int j = 0; j < kN; j += 2) {
                for (int i = 0; i < kN; i += 2) {
                    const int cx = 80 + (x - 16) * kN + i, cy = 60 + (y - 12) * kN + j;
                    ++count;
                    const kytest::Point uv = pinned.map.inverse({cx + 0.5, cy + 0.5});
                    if (uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1) continue;
                    const auto v = pinned.canvasPixel(cx, cy);
                    for (int c = 0; c < 4; ++c) sum[size_t(c)] += v[size_t(c)];
                }
            }
            for (double v : sum) model.push_back(static_cast<uint8_t>(std::clamp(std::lround(v / count), 0L, 255L)));
        }
    }
    ASSERT_EQ(drawn.size(), model.size());
    EXPECT_LE(kytest::meanAbsDifference(drawn, model, kW, kH, [](int, int) { return true; }), 2.0);
}

// A tile whose canvas is longer than a texture can be (a 64 x 1000 picture tiled to 2000 %: 1280 x
// 20000 template pixels) keeps its whole extent: on a layer shown at a fiftieth, the chain draws it
// smaller, and the composition shows the tile over the whole rectangle (400 rows), not cut at
// 16384 template pixels (328 rows), and says nothing of the budget.
TEST_F(EffectChainShortcutsTest, ATileLongerThanATextureKeepsItsWholeExtentWhenDrawnSmaller) {
    constexpr int kW = 64;
    constexpr int kH = 1000;
    constexpr int kShownH = 480;
    const Picture picture = rampIn(kW, kShownH, kW, kH);
    const std::string transform = R"("transform": {"a": [32, 500], "p": [32, 240], "s": [0.02, 0.02]}, )";
    Picture drawn;
    const std::string log = kytest::captureLog(
        [&] { drawn = draw(picture, kW, kH, "[" + tiled(32, 500, 2000) + "]", transform, true, 2); });
    EXPECT_EQ(log.find("budget"), std::string::npos) << log;
    ASSERT_EQ(drawn.size(), size_t(kW) * kShownH * 4);
    // The rows the tile covers along the middle column: 20000 / 50 around row 240.
    int first = -1, last = -1;
    for (int y = 0; y < kShownH; ++y) {
        if (drawn[size_t((y * kW + kW / 2) * 4 + 3)] < 128) continue;
        if (first < 0) first = y;
        last = y;
    }
    EXPECT_NEAR(first, 40, 1);
    EXPECT_NEAR(last, 439, 1);
}

// The effects once drawn at full size only, each after a tile whose canvas the layer's budget
// refuses at full size, on a layer shown at 5 % and turned: the chain is drawn smaller with its
// tile and its effect, no step passed through, and its picture is the full chain's seen at that
// size: the full-size chain (under budgets that hold it) shown at eight times the size, each
// composition pixel the mean of the eight by eight pixels under it.
TEST_F(EffectChainShortcutsTest, EachEffectAfterATileBeyondTheBudgetOnALayerShownAtFivePercentKeepsItsTile) {
    // Smooth waves that repeat over the picture, so that the tile has no seams: their detail is
    // what the effects make of it, not what the composition's reads alias.
    constexpr int kW = 256;
    constexpr int kH = 192;
    constexpr int kSuper = 8;
    const Picture picture = kytest::seamlessWaves(kW, kH);
    // A tile of 600 %: 1536 x 1152, the picture's corner on a grid of 32.
    const std::string tile = tiled(128, 96, 600);
    using kytest::ListParam;
    struct Case {
        const char* what;
        std::string effect;
        double mean;  // levels on average off the full chain seen smaller
    };
    const std::vector<Case> cases = {
        {"mosaic", kytest::mosaicJson(), 2.0},
        {"directional blur", R"({"name": "ADBE Motion Blur", "data": [30, 40]})", 2.0},
        {"radial blur", kytest::paramListJson("CC Radial Blur", {{2, 5, "10"}, {3, 5, "25"}, {4, 3, "[128, 96]"}}),
         2.0},
        {"displacement", kytest::displacementMapJson(), 2.0},
        // Its cells of 9 pixels are about a drawn pixel at an eighth: drawn as the dots' mean.
        {"halftone", kytest::paramListJson("WY_Half_Tone", {{1, 5, "9"}, {2, 5, "30"}, {4, 6, "[0.1, 0, 0.3, 1]"}}),
         5.0},
        {"bricks", kytest::paramListJson("WY_Lego", {{1, 10, "10"}}), 2.0},
        // Drawn smaller only as a last resort, at the largest fraction that fits (a half): the
        // engraving's lines, a circle's echoes and neon strokes along the canvas's edges.
        {"engraving", kytest::engravingJson(), 12.0},
        {"shape echo", kytest::shapeEchoJson("[128, 96]"), 3.0},
        {"neon", R"({"name": "WY_Neon", "data": [
             {"name": "End Distance", "param_index": 0, "type": 5, "frames": 1, "value": 12},
             {"name": "Stroke Width", "param_index": 0, "type": 5, "frames": 1, "value": 6},
             {"name": "Glow Size", "param_index": 0, "type": 5, "frames": 1, "value": 6}]})",
         2.0},
    };
    // The reference at full size, though its layer is shown at 40 %.
    const auto large = [](RenderLayer& layer) {
        layer.effectChainBudget().setLimits(int64_t(1) << 28, int64_t(1) << 30);
        layer.forceEffectChainScale(1.0f);
    };
    // The full-size tiled canvas (1.8 million pixels) is beyond what this budget holds.
    const auto tight = [](RenderLayer& layer) { layer.effectChainBudget().setLimits(1000000, 20000000); };
    // Shown at 5 % about the composition's centre (at 40 % in one eight times as large), turned.
    const auto transform = [](int centreX, double scale) {
        return R"("transform": {"a": [128, 96], "p": [)" + std::to_string(centreX) + ", " +
               std::to_string(centreX * 3 / 4) + R"(], "s": [)" + std::to_string(scale) + ", " + std::to_string(scale) +
               R"(], "r": 30}, )";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string effects = "[" + tile + ", " + c.effect + "]";
        useComposition(kCompW * kSuper, kCompH * kSuper);
        const Picture larger =
            draw(picture, kW, kH, effects, transform(kCompW * kSuper / 2, 0.05 * kSuper), true, 1, large);
        for (size_t i = 0; i < shown().numEffects(); ++i) ASSERT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        const Picture seen = kytest::reducedByMeans(larger, kCompW * kSuper, kCompH * kSuper, kSuper);
        useComposition(kCompW, kCompH);
        Picture drawn;
        const std::string log = kytest::captureLog(
            [&] { drawn = draw(picture, kW, kH, effects, transform(kCompW / 2, 0.05), true, 2, tight); });
        EXPECT_EQ(log.find("passes its input through"), std::string::npos) << log;
        for (size_t i = 0; i < shown().numEffects(); ++i) EXPECT_FALSE(shown().getEffectByIndex(i)->skipped()) << i;
        ASSERT_EQ(drawn.size(), seen.size());
        EXPECT_LE(kytest::meanAbsDifference(drawn, seen, kCompW, kCompH, [](int, int) { return true; }), c.mean);
    }
}

}  // namespace
