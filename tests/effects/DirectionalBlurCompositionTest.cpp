// A directional blur smears its layer beyond the layer's own rectangle: the canvas grows along the
// direction as far as the samples reach, and the composition shows the smear where the layer's
// pixels would move to. The model is the blur's kernel as a continuous weight along the direction
// (the jittered samples' expectation): each composition pixel the mean of the layer placed in the
// composition along the direction, tent-weighted (1 - |s| / length at a distance s), the samples
// that fall outside the layer transparent but counted. Compared premultiplied by 8 x 8 block
// means, which the per-pixel jitter leaves within a couple of levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/LayerCompositionTest.h"
#include "render/RenderManager.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kCompW = 128;
constexpr int kCompH = 96;
constexpr int kBlock = 8;

// The layer: a solid colour, opaque.
constexpr uint8_t kColour[3] = {230, 140, 60};

// The share of the blur's weight at composition point (x, y) that falls inside the rectangle
// [left, right) x [top, bottom), for a blur of length along direction degrees (270: along x, 0:
// along y), layer pixels at scale composition pixels each.
double coveredShare(double x, double y, double left, double top, double right, double bottom, double length,
                    double degrees, double scale) {
    const auto inside = [&](double px, double py) { return px >= left && px < right && py >= top && py < bottom; };
    const double theta = (degrees - 270.0) * M_PI / 180.0;
    const double ux = std::cos(theta) * scale, uy = -std::sin(theta) * scale;
    const int count = static_cast<int>(std::min(16.0, std::floor(length)));
    const double step = length / std::min(16.0, length);
    // The samples ahead spread evenly over [1 - length / 2, that + count x step), those behind
    // mirror them; the pixel itself weighs 1.
    double covered = inside(x, y) ? 1.0 : 0.0, total = 1.0;
    const double from = 1.0 - length / 2.0, to = from + count * step;
    constexpr int kSteps = 4000;
    for (int i = 0; i < kSteps; ++i) {
        const double s = from + (to - from) * (i + 0.5) / kSteps;
        const double w = (1.0 - std::fabs(s) / length) * (to - from) / kSteps / step;
        covered += w * ((inside(x + s * ux, y + s * uy) ? 1.0 : 0.0) + (inside(x - s * ux, y - s * uy) ? 1.0 : 0.0));
        total += 2.0 * w;
    }
    return covered / total;
}

// The composition of width x height the model shows: the rectangle's colour with the covered
// share as its alpha, premultiplied, rows top first.
Picture smearModel(int width, int height, double left, double top, double right, double bottom, double length,
                   double degrees, double scale) {
    Picture out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double a = coveredShare(x + 0.5, y + 0.5, left, top, right, bottom, length, degrees, scale);
            for (uint8_t c : kColour) out.push_back(static_cast<uint8_t>(std::lround(c * a)));
            out.push_back(static_cast<uint8_t>(std::lround(255.0 * a)));
        }
    }
    return out;
}

// picture (straight colour, as the composition holds it) premultiplied.
Picture premultiplied(const Picture& picture) {
    Picture out = picture;
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>((out[i + c] * out[i + 3] + 127) / 255);
    }
    return out;
}

// The largest difference of a channel's block means (block x block pixels) between a and b.
double worstBlockMean(const Picture& a, const Picture& b, int width, int height, int block) {
    double worst = 0.0;
    for (int by = 0; by + block <= height; by += block) {
        for (int bx = 0; bx + block <= width; bx += block) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (int y = by; y < by + block; ++y) {
                    for (int x = bx; x < bx + block; ++x) {
                        const size_t i = size_t((y * width + x) * 4 + c);
                        sum += double(a[i]) - double(b[i]);
                    }
                }
                worst = std::max(worst, std::fabs(sum) / (block * block));
            }
        }
    }
    return worst;
}

// The share of the alpha of picture (width x height) that lies outside the rectangle.
double alphaOutside(const Picture& picture, int width, int height, int left, int top, int right, int bottom) {
    double outside = 0.0, all = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double a = picture[size_t((y * width + x) * 4 + 3)];
            all += a;
            if (x < left || x >= right || y < top || y >= bottom) outside += a;
        }
    }
    return all > 0.0 ? outside / all : 0.0;
}

class DirectionalBlurCompositionTest : public kytest::LayerCompositionTest<kCompW, kCompH> {
protected:
    // The composition (no background) after two frames with one layer "L" showing a solid w x h
    // picture through effects (a JSON array) with transform (members ending in a comma);
    // adjust sees the layer before the first frame.
    Picture drawn(int w, int h, const std::string& effects, const std::string& transform,
                  const std::function<void(RenderLayer&)>& adjust = {}) {
        addPictureSource("solid", kytest::solidRGBA(w, h, {kColour[0], kColour[1], kColour[2], 255}), w, h);
        drawLayers(R"([{"type": 1, "uuid": "L", "source": "solid", "range": [0, 1000], )" + transform +
                   R"("effects": )" + effects + "}]");
        RenderLayer* layer = mManager->layer("L");
        if (layer == nullptr) return {};
        if (adjust) adjust(*layer);
        mManager->draw(GLTexture(), TimeUnit(int64_t(1), 25.0));
        const GLTexture out = mManager->getOutputTexture();
        const int width = mManager->width(true), height = mManager->height(true);
        const Picture rows = kytest::readTextureRGBA(out.id, width, height);
        return out.flip ? kytest::reverseRows(rows, width, height) : rows;
    }

    RenderLayer& shown() { return *mManager->layer("L"); }
};

std::string blur(double degrees, double length) {
    return R"({"name": "ADBE Motion Blur", "data": [)" + std::to_string(degrees) + ", " + std::to_string(length) + "]}";
}

TEST_F(DirectionalBlurCompositionTest, TheSmearShowsBeyondTheLayersOwnRectangle) {
    struct Case {
        const char* what;
        double degrees, length;
        int ratio;        // the output's resolution ratio, percent
        std::string pre;  // effects before the blur
    };
    const std::string tint = R"({"name": "WY_Gamma", "data": [1.0]}, )";
    const std::vector<Case> cases = {
        {"sideways", 270, 24, 100, ""},
        {"downwards", 0, 12, 100, ""},
        {"slanted", 315, 20, 100, ""},
        {"a short one", 90, 6, 100, ""},
        {"sideways at half resolution", 270, 24, 50, ""},
        {"after a colour change", 270, 24, 100, tint},
    };
    // A 32 x 24 layer with its top-left at (48, 36).
    const int left = 48, top = 36, w = 32, h = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeLayer(kCompW, kCompH, c.ratio);
        const Picture frame = premultiplied(drawn(w, h, "[" + c.pre + blur(c.degrees, c.length) + "]",
                                                  R"("transform": {"a": [0, 0], "p": [48, 36]}, )"));
        const int width = kCompW * c.ratio / 100, height = kCompH * c.ratio / 100;
        ASSERT_EQ(frame.size(), size_t(width) * height * 4);
        const double f = c.ratio / 100.0;
        const Picture model =
            smearModel(width, height, left * f, top * f, (left + w) * f, (top + h) * f, c.length, c.degrees, f);
        // The smear lies outside the layer's rectangle as much as the model puts there.
        const double outside =
            alphaOutside(frame, width, height, int(left * f), int(top * f), int((left + w) * f), int((top + h) * f));
        const double modelOutside =
            alphaOutside(model, width, height, int(left * f), int(top * f), int((left + w) * f), int((top + h) * f));
        EXPECT_GT(modelOutside, 0.03);
        EXPECT_NEAR(outside, modelOutside, 0.01);
        EXPECT_LE(worstBlockMean(frame, model, width, height, kBlock), 3.0);
        EXPECT_LE(kytest::meanAbsDifference(frame, model, width, height, [](int, int) { return true; }), 1.0);
    }
}

}  // namespace

namespace {

// A layer far wider than the composition, of which only the right end shows, smeared sideways
// after a colour change: the chain cuts the colour change's canvas to the part the composition
// shows and the reach around it, and the blur grows that part. The composition is the whole
// canvas's (pixel for pixel) and the model's, the smear beyond the layer's right edge included.
TEST_F(DirectionalBlurCompositionTest, TheGrownCanvasIsPlacedRightUnderACut) {
    const int w = 400, h = 40, left = -300, top = 30;
    const std::string effects = R"([{"name": "WY_Gamma", "data": [1.0]}, )" + blur(270, 24) + "]";
    const std::string transform = R"("transform": {"a": [0, 0], "p": [-300, 30]}, )";
    const Picture whole = premultiplied(
        drawn(w, h, effects, transform, [](RenderLayer& layer) { layer.setEffectChainShortcuts(false); }));
    EXPECT_EQ(shown().layerSizeExtendData().extendedSize, Vec2i(w + 2 * 16, h));
    const Picture cut = premultiplied(drawn(w, h, effects, transform));
    // Cut to what reaches the composition: far less than the whole canvas.
    EXPECT_LT(shown().layerSizeExtendData().extendedSize.x, w / 2);
    ASSERT_EQ(cut.size(), whole.size());
    EXPECT_LE(kytest::maxChannelDifference(cut, whole), 1);
    const Picture model = smearModel(kCompW, kCompH, left, top, left + w, top + h, 24, 270, 1.0);
    EXPECT_LE(worstBlockMean(cut, model, kCompW, kCompH, kBlock), 3.0);
    // The smear beyond the right edge (x = 100) shows.
    EXPECT_GT(alphaOutside(cut, kCompW, kCompH, 0, top, left + w, top + h), 0.02);
}

}  // namespace
