// Pictures with transparency shown smaller are the mean of their premultiplied colour over each
// pixel (colour and coverage together): thin white and black lines, a bar and a soft-edged logo
// on transparent pictures, shown at 5, 10, 25 and 50 % over a grey and over a coloured
// background, against the same composition drawn at full size and then averaged over each
// pixel's area (the full drawing is opaque there, so its means are those of premultiplied
// colour). A mean of straight colour took the transparent pixels' colour (black, or white where a
// file keeps it) into the lines and darkened (or lightened) what lies under them. And a super
// pattern (discs on transparent corners, or squares with transparent gaps between them) moving
// slowly while shown at 5 and 10 % keeps its mean colour over a window of whole cells, frame after
// frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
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

// The composition drawn at full size; the small ones are it divided by n.
constexpr int kLargeW = 800;
constexpr int kLargeH = 400;

using Rgba = std::array<uint8_t, 4>;

// A picture of kLargeW x kLargeH: paint gives each pixel's straight colour and alpha.
template <typename Paint>
Picture painted(Paint paint) {
    Picture out;
    out.reserve(size_t(kLargeW) * kLargeH * 4);
    for (int y = 0; y < kLargeH; ++y) {
        for (int x = 0; x < kLargeW; ++x) {
            const Rgba p = paint(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

struct PictureCase {
    const char* what;
    Picture picture;
};

std::vector<PictureCase> pictures() {
    const Rgba clear = {0, 0, 0, 0};
    std::vector<PictureCase> out;
    // Lines 2 pixels wide, 20 apart, on transparent black (as PNG writers store it).
    out.push_back({"white lines on transparent black", painted([&](int x, int) {
                       return x % 20 < 2 ? Rgba{255, 255, 255, 255} : clear;
                   })});
    // Black lines on transparent white (a file that keeps a colour in its transparent pixels).
    out.push_back({"black lines on transparent white", painted([&](int x, int) {
                       return x % 20 < 2 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 0};
                   })});
    // One bar 3 pixels high across the picture.
    out.push_back({"a white bar 3 pixels high", painted([&](int, int y) {
                       return y >= 200 && y < 203 ? Rgba{255, 255, 255, 255} : clear;
                   })});
    // An orange disc whose edge fades out over 24 pixels, in a pale blue ring at half alpha.
    out.push_back({"a soft-edged logo", painted([&](int x, int y) {
                       const double d = std::hypot(x - 400.5, y - 200.5);
                       if (d >= 150.0 && d < 160.0) return Rgba{160, 200, 255, 128};
                       const double a = std::clamp((120.0 - d) / 24.0, 0.0, 1.0);
                       return a > 0.0 ? Rgba{255, 140, 0, static_cast<uint8_t>(std::lround(a * 255.0))} : clear;
                   })});
    return out;
}

struct Background {
    const char* what;
    Rgba colour;
};
const Background kBackgrounds[] = {{"over grey", {128, 128, 128, 255}}, {"over blue", {48, 96, 192, 255}}};

std::string layerJson(const std::string& uuid, const std::string& source, const std::string& transform,
                      const std::string& effects = "") {
    return R"({"type": 1, "uuid": ")" + uuid + R"(", "source": ")" + source +
           R"(", "range": [0, 0, 40], "transform": )" + transform +
           (effects.empty() ? std::string() : R"(, "effects": [)" + effects + "]") + "}";
}

// A layer of the 8 x 8 background picture covering a composition of w x h.
std::string backgroundLayer(int w, int h) {
    return layerJson("bg", "bg", kytest::transformJson(4, 4, w / 2.0, h / 2.0, std::max(w, h) / 8.0 + 1.0, 0.0));
}

const char* const kAssets = R"({"key": "pic", "type": 1, "name": "pic.png", "size": [800, 400]},
    {"key": "bg", "type": 1, "name": "bg.png", "size": [8, 8]})";

// The picture over the background in a composition the large one divided by oneIn, the picture
// shown at 1 / oneIn of its size and filling it.
std::string still(int oneIn) {
    const int w = kLargeW / oneIn, h = kLargeH / oneIn;
    const std::string layers =
        backgroundLayer(w, h) + ", " +
        layerJson("pic", "pic",
                  kytest::transformJson(kLargeW / 2.0, kLargeH / 2.0, w / 2.0, h / 2.0, 1.0 / oneIn, 0.0));
    return kytest::templateJson(kAssets, kytest::compJson("main", w, h, layers));
}

// Mean and largest levels off, every channel, over every pixel.
struct Off {
    double mean = 0.0;
    int most = 0;
};

Off off(const Picture& drawn, const Picture& reference) {
    Off o;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const int d = std::abs(int(drawn[i]) - int(reference[i]));
        o.mean += d;
        o.most = std::max(o.most, d);
    }
    o.mean /= std::max<size_t>(1, drawn.size());
    return o;
}

class TransparentPicturesShownSmallerTest : public kytest::TemplateTextTest {
protected:
    bool save(const Picture& picture, int w, int h, const std::string& name) {
        return ImageLoader::instance()->saveToPng(picture.data(), w, h, w * 4, mDir.file("assets/" + name));
    }

    Picture drawn(const std::string& text) { return load(text) ? frame() : Picture(); }
};

TEST_F(TransparentPicturesShownSmallerTest, EachIsTheMeanOfItsPremultipliedColourOverEachPixel) {
    const bool print = std::getenv("KY_SHOWN_SMALL_FIGURES") != nullptr;
    for (const PictureCase& p : pictures()) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(save(p.picture, kLargeW, kLargeH, "pic.png"));
        for (const Background& bg : kBackgrounds) {
            SCOPED_TRACE(bg.what);
            ASSERT_TRUE(save(kytest::solidRGBA(8, 8, bg.colour), 8, 8, "bg.png"));
            const Picture large = drawn(still(1));
            ASSERT_EQ(large.size(), size_t(kLargeW) * kLargeH * 4);
            for (int oneIn : {2, 4, 10, 20}) {
                SCOPED_TRACE(oneIn);
                const Picture reference = kytest::reducedByMeans(large, kLargeW, kLargeH, oneIn);
                const Picture small = drawn(still(oneIn));
                ASSERT_EQ(small.size(), reference.size());
                const Off o = off(small, reference);
                if (print) {
                    std::printf("%-34s %-10s at %2d %%: %5.2f levels off, %3d at most\n", p.what, bg.what, 100 / oneIn,
                                o.mean, o.most);
                }
                EXPECT_LE(o.mean, 1.0);
                EXPECT_LE(o.most, 4);
            }
        }
    }
}

// A grid of discs (cells of 100 pixels, 12 x 4) whose corners are transparent, a grid of white
// squares 100 pixels wide with gaps of 20 between them (transparent black: nothing is drawn
// there), and white lines 2 pixels wide and 20 apart on transparent black (no effect), on a layer
// shown at 5 % and 10 % moving right by 0.37 composition pixels a frame: the mean colour of a
// window of whole periods of the pattern inside the layer stays what it is while the pattern moves
// through it. The gaps are a pixel wide at 5 %: a mean of straight colour drew a gap that straddles
// two pixels darker than the grey under it (each pixel half covered, its light halved too), one
// that lies on a pixel as that grey, so the window's mean swung by more than 10 levels every few
// frames.
TEST_F(TransparentPicturesShownSmallerTest, APatternMovingSlowlyShownSmallKeepsItsMeanColour) {
    constexpr int kW = 1200, kH = 400, kFrames = 25;
    ASSERT_TRUE(save(kytest::solidRGBA(8, 8, {128, 128, 128, 255}), 8, 8, "bg.png"));
    const std::string discs =
        R"({"name": "WY_Super_Pattern", "data": [)"
        R"({"param_index": 1, "type": 10, "start_frame": 0, "frames": 1, "value": 12}, )"
        R"({"param_index": 2, "type": 10, "start_frame": 0, "frames": 1, "value": 4}, )"
        R"({"param_index": 3, "type": 10, "start_frame": 0, "frames": 1, "value": 1}, )"
        R"({"param_index": 4, "type": 6, "start_frame": 0, "frames": 1, "value": [1, 0.8, 0.2, 1]}]})";
    const std::string squaresApart =
        R"({"name": "WY_Super_Pattern", "data": [)"
        R"({"param_index": 1, "type": 10, "start_frame": 0, "frames": 1, "value": 12}, )"
        R"({"param_index": 2, "type": 10, "start_frame": 0, "frames": 1, "value": 4}, )"
        R"({"param_index": 3, "type": 10, "start_frame": 0, "frames": 1, "value": 6}, )"
        R"({"param_index": 4, "type": 6, "start_frame": 0, "frames": 1, "value": [1, 1, 1, 1]}, )"
        R"({"param_index": 45, "type": 5, "start_frame": 0, "frames": 1, "value": 20}, )"
        R"({"param_index": 46, "type": 5, "start_frame": 0, "frames": 1, "value": 20}]})";
    Picture lines;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const uint8_t v = x % 20 < 2 ? 255 : 0;
            lines.insert(lines.end(), {v, v, v, v});
        }
    }
    struct Pattern {
        const char* what;
        Picture picture;
        std::string effect;
        // Picture pixels after which the pattern repeats along x.
        int period;
    };
    const Picture blue = kytest::solidRGBA(kW, kH, {0, 0, 255, 255});
    const Pattern patterns[] = {{"a super pattern of discs", blue, discs, 100},
                                {"a super pattern of squares with gaps", blue, squaresApart, 120},
                                {"white lines on transparent black", lines, "", 20}};
    const bool print = std::getenv("KY_SHOWN_SMALL_FIGURES") != nullptr;
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.what);
        ASSERT_TRUE(save(pattern.picture, kW, kH, "pic.png"));
        const std::string& effect = pattern.effect;
        for (int oneIn : {20, 10}) {
            SCOPED_TRACE(oneIn);
            const int shownW = kW / oneIn, shownH = kH / oneIn, cell = pattern.period / oneIn;
            const int w = shownW + 40, h = shownH + 8;
            // The layer's left edge at 4.25 + 0.37 a frame; the window starts 10 pixels further and
            // holds whole periods up to 10 pixels before the layer's right edge at the start.
            const int left = 4, top = 4, window = ((shownW - 20) / cell) * cell;
            std::string moves = "[";
            for (int f = 0; f < 40; ++f) {
                const double x = 4.25 + 0.37 * f + shownW / 2.0;
                moves += (f > 0 ? ", " : "") + std::string(R"({"a": [600, 200], "p": [)") + std::to_string(x) + ", " +
                         std::to_string(top + shownH / 2.0) + R"(], "s": [)" + std::to_string(1.0 / oneIn) + ", " +
                         std::to_string(1.0 / oneIn) + R"(], "r": 0})";
            }
            ASSERT_TRUE(kytest::writeText(mDir.file("datas/move.json"), moves + "]"));
            const std::string layers = backgroundLayer(w, h) + ", " + layerJson("pic", "pic", R"("move.json")", effect);
            const std::string assets = R"({"key": "pic", "type": 1, "name": "pic.png", "size": [1200, 400]},
            {"key": "bg", "type": 1, "name": "bg.png", "size": [8, 8]})";
            ASSERT_TRUE(load(kytest::templateJson(assets, kytest::compJson("main", w, h, layers))));
            std::array<double, 3> least = {1e9, 1e9, 1e9}, most = {-1e9, -1e9, -1e9};
            for (int f = 0; f < kFrames; ++f) {
                const Picture p = frame();
                ASSERT_EQ(p.size(), size_t(w) * h * 4);
                std::array<double, 3> mean = {0, 0, 0};
                for (int y = top; y < top + shownH; ++y) {
                    for (int x = left + 10; x < left + 10 + window; ++x) {
                        for (int c = 0; c < 3; ++c) mean[size_t(c)] += p[size_t((y * w + x) * 4 + c)];
                    }
                }
                for (size_t c = 0; c < 3; ++c) {
                    mean[c] /= double(shownH) * window;
                    least[c] = std::min(least[c], mean[c]);
                    most[c] = std::max(most[c], mean[c]);
                }
                mContext->stepForward();
            }
            double swing = 0.0;
            for (size_t c = 0; c < 3; ++c) swing = std::max(swing, most[c] - least[c]);
            if (print) {
                std::printf("%s at %2d %%: mean colour swings %.2f levels\n", pattern.what, 100 / oneIn, swing);
            }
            EXPECT_LE(swing, 1.0);
        }
    }
}

}  // namespace
