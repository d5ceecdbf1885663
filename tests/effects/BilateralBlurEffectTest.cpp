/*
 * Checks an edge-preserving blur through its generated shader text, through drawn pixels compared
 * with a CPU calculation, and through the way sizes are loaded, bounded and cloned. A size n
 * becomes a window reaching (n - 1) / 2 texels to each side, and that number is written into the
 * shader text. The size therefore has to be set before run, which draws with it and reads the
 * output back. A changed size needs a new shader; an unchanged one does not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"
#include "effects/blur/BilateralBlurEffect.h"
#include "gl/GLShader.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using BilateralBlurEffectTest = kytest::RenderManagerTest;

// The window mean written out on the CPU: spatial sigma 10, colour sigma 0.1, samples outside the
// picture repeat the edge texel, alpha the centre's.
std::vector<uint8_t> referenceBilateral(const std::vector<uint8_t>& in, int width, int height, int k) {
    // The usual factor 1 / sqrt(2 pi) is left out. It would scale each weight alike and cancel
    // when the total is divided by the sum of the weights.
    auto gauss = [](double x, double sigma) { return std::exp(-0.5 * x * x / (sigma * sigma)) / sigma; };
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = &in[static_cast<size_t>((y * width + x) * 4)];
            double total[3] = {0, 0, 0};
            double weights = 0;
            for (int i = -k; i <= k; ++i) {
                for (int j = -k; j <= k; ++j) {
                    const int sx = std::clamp(x + i, 0, width - 1);
                    const int sy = std::clamp(y + j, 0, height - 1);
                    const uint8_t* q = &in[static_cast<size_t>((sy * width + sx) * 4)];
                    // Colour distance is measured over red, green and blue together, on a scale of
                    // 0 to 1 per channel. A step of 26 in one channel is about 0.1, one colour
                    // sigma, and cuts a neighbour's weight to about 0.6.
                    double d2 = 0;
                    for (int ch = 0; ch < 3; ++ch) d2 += std::pow((q[ch] - c[ch]) / 255.0, 2);
                    const double w = gauss(std::sqrt(d2), 0.1) * gauss(i, 10) * gauss(j, 10);
                    weights += w;
                    for (int ch = 0; ch < 3; ++ch) total[ch] += w * q[ch] / 255.0;
                }
            }
            uint8_t* o = &out[static_cast<size_t>((y * width + x) * 4)];
            // The division needs no zero check: the centre sample has distance 0 and adds 10 * 0.1
            // * 0.1 = 0.1 to the weights, even when its neighbours add next to nothing.
            for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<uint8_t>(std::lround(total[ch] / weights * 255.0));
            o[3] = c[3];
        }
    }
    return out;
}

// Holds a layer and its effect together for one picture size. mLayer is declared before mEffect,
// so the effect is built on a finished layer and destroyed before it.
class BilateralLayer {
public:
    BilateralLayer(RenderComp* manager, int width, int height)
        : mLayer(manager, 0, false), mWidth(width), mHeight(height) {
        // The layer gets the picture's size here because run reads the output back at mWidth by
        // mHeight.
        mLayer.layerSizeExtendData().reset(Vec2i(width, height));
        mEffect = std::make_unique<BilateralBlurEffect>(&mLayer);
    }
    // unprepare has to run while the effect and its layer are both alive, which holds in the
    // destructor body but not once the members are being destroyed.
    ~BilateralLayer() { mEffect->unprepare(); }
    BilateralBlurEffect& effect() { return *mEffect; }
    std::vector<uint8_t> run(const std::vector<uint8_t>& pixels) {
        const GLuint texture = kytest::engineTexture(mWidth, mHeight, pixels);
        mEffect->draw(GLTexture(texture, false), TimeUnit(int64_t(0), 25.0));
        auto out = kytest::readTextureRGBA(mEffect->getOutputTexture().id, mWidth, mHeight);
        // The input texture belongs to run and is deleted after the pixels have been copied into
        // out, so repeated runs on one layer do not pile up textures.
        glDeleteTextures(1, &texture);
        return out;
    }

private:
    RenderLayer mLayer;
    std::unique_ptr<BilateralBlurEffect> mEffect;
    int mWidth;
    int mHeight;
};

TEST(BilateralBlurShaderTest, GeneratedTextForAFractionalSize) {
    // For size 5 the reach is (5 - 1) / 2 = 2, which gives 5 kernel entries, equal on both sides
    // of index 2. The middle is 0.39894 / 10 = 0.039894; one step out multiplies it by
    // exp(-0.005), two steps by exp(-0.02). bZ is 1 / (0.39894 / 0.1) = 0.250664, which scales the
    // colour weight to 1 at distance 0.
    const std::string text = BilateralBlurEffect::fragmentSource(5, 10);
    for (const char* line : {"#define kSize 2\n", "#define SIGMA 10\n", "#define BSIGMA 0.1\n", "float kernel[5];",
                             "const float bZ = 0.250664;", "kernel[2] = 0.0398940;", "kernel[3] = 0.0396950;",
                             "kernel[1] = 0.0396950;", "kernel[4] = 0.0391040;", "kernel[0] = 0.0391040;"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Sizes 1 and 2: a one-texel window; 0 and below: a copy without a window.
    EXPECT_NE(BilateralBlurEffect::fragmentSource(2, 10).find("#define kSize 0\n"), std::string::npos);
    // Integer division gives reach 0 for both sizes: (2 - 1) / 2 and (1 - 1) / 2. That still
    // generates the window code, unlike the sizes below.
    EXPECT_NE(BilateralBlurEffect::fragmentSource(1, 10).find("#define kSize 0\n"), std::string::npos);
    for (int n : {0, -7}) {
        const std::string copy = BilateralBlurEffect::fragmentSource(n, 10);
        EXPECT_EQ(copy.find("kSize"), std::string::npos) << n;
        EXPECT_NE(copy.find("#define SIGMA 10\n"), std::string::npos);
    }
}

TEST(BilateralBlurShaderTest, TheWindowIsCapped) {
    // A template asking for a huge window must not make one frame's work unbounded.
    EXPECT_NE(BilateralBlurEffect::fragmentSource(1000000, 10).find("#define kSize 15\n"), std::string::npos);
    // 31 passes unchanged and 32 is cut back to it, so the reach stops at (31 - 1) / 2 = 15, or 31
    // * 31 = 961 samples per pixel. Negative sizes become 0, the plain copy.
    EXPECT_EQ(BilateralBlurEffect::boundedWindow(31), 31);
    EXPECT_EQ(BilateralBlurEffect::boundedWindow(32), 31);
    EXPECT_EQ(BilateralBlurEffect::boundedWindow(-3), 0);
}

TEST_F(BilateralBlurEffectTest, DrawnShaderHoldsTheSizeInForce) {
    // The manager runs at 50 %. Halving 5.7 would give 2.85 and a reach of 0, so finding kSize 2
    // after the draw shows that the size was used unscaled.
    makeManager(32, 32, 50);
    BilateralLayer layer(mManager.get(), 16, 16);
    layer.effect().setBlurScale(5.7f);
    layer.run(kytest::solidRGBA(16, 16, {10, 20, 30, 255}));
    ASSERT_NE(layer.effect().shader(), nullptr);
    EXPECT_FALSE(layer.effect().shaderDirty());
    // The window does not follow the resolution ratio.
    EXPECT_NE(layer.effect().shader()->fragmentSource().find("#define kSize 2\n"), std::string::npos);
    EXPECT_NE(layer.effect().shader()->program(), 0u);
    // Setting the same size again must not mark the shader dirty, or a size set anew for each
    // frame would cost a shader build each time.
    layer.effect().setBlurScale(5.7f);
    EXPECT_FALSE(layer.effect().shaderDirty());
    // Both the setter and the draw run inside the capture, so the test does not depend on which of
    // them writes the line about the capped size.
    const std::string log = kytest::captureLog([&] {
        layer.effect().setBlurScale(5000.0f);
        layer.run(kytest::solidRGBA(16, 16, {10, 20, 30, 255}));
    });
    EXPECT_NE(layer.effect().shader()->fragmentSource().find("#define kSize 15\n"), std::string::npos);
    EXPECT_NE(log.find("BilateralBlurEffect"), std::string::npos) << log;
}

TEST_F(BilateralBlurEffectTest, FlatColourIsUnchanged) {
    // The sizes cover the plain copy (0), the one-texel window (2), and reaches of 2 and 5.
    // Averaging equal colours must give that colour again, so one byte step is allowed for
    // rounding alone.
    for (float size : {0.0f, 2.0f, 5.7f, 11.0f}) {
        BilateralLayer layer(mManager.get(), 24, 24);
        layer.effect().setBlurScale(size);
        const auto pixels = kytest::solidRGBA(24, 24, {200, 90, 17, 160});
        EXPECT_LE(kytest::maxChannelDifference(layer.run(pixels), pixels), 1) << size;
    }
}

TEST_F(BilateralBlurEffectTest, BlackWhiteEdgeDoesNotBleed) {
    constexpr int kW = 32, kH = 16;
    std::vector<uint8_t> pixels(kW * kH * 4, 255);
    for (int y = 0; y < kH; ++y) {
        // Clears three bytes per pixel in the left half, which makes it black while alpha stays
        // 255.
        for (int x = 0; x < kW / 2; ++x) std::fill_n(&pixels[static_cast<size_t>((y * kW + x) * 4)], 3, 0);
    }
    // Black and white are sqrt(3) apart, so with a colour sigma of 0.1 the weight across the edge
    // is exp(-150). Even the 21 x 21 window cannot add that up to one byte step.
    for (float size : {5.7f, 11.0f, 21.0f}) {
        BilateralLayer layer(mManager.get(), kW, kH);
        layer.effect().setBlurScale(size);
        const auto out = layer.run(pixels);
        // Less than 1/255 on either side: the bytes stay exactly black and white.
        EXPECT_EQ(kytest::maxChannelDifference(out, pixels), 0) << size;
    }
}

TEST_F(BilateralBlurEffectTest, MatchesTheWindowMeanOnTheCpu) {
    constexpr int kW = 20, kH = 14;
    // Small colour steps, so that neighbours weigh in.
    auto pixels = kytest::randomRGBA(kW, kH, 11, false);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Squeezes the colours into 100 to 131. Neighbours then differ by at most 31 / 255, about
        // 0.12 per channel, near the colour sigma, so their weights matter; over the full range
        // many would count for almost nothing. Alpha keeps its random values.
        if (i % 4 != 3) pixels[i] = static_cast<uint8_t>(100 + pixels[i] / 8);
    }
    for (int size : {3, 5, 9}) {
        BilateralLayer layer(mManager.get(), kW, kH);
        layer.effect().setBlurScale(static_cast<float>(size));
        const auto out = layer.run(pixels);
        const auto reference = referenceBilateral(pixels, kW, kH, (size - 1) / 2);
        EXPECT_LE(kytest::maxChannelDifference(out, reference), 2) << size;
        // The second bound keeps the test honest: a shader that just copied its input might come
        // close to the reference, but it would fail here.
        EXPECT_GT(kytest::maxChannelDifference(out, pixels), 2) << size;
    }
}

TEST_F(BilateralBlurEffectTest, ValuesFromJsonFramesAndCloning) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(dir, {{"sizes.json", "[3, \"x\", 7.5, null]"}, {"broken.json", "[1, 2"}});
    struct Case {
        std::string data;
        std::vector<float> values;
    };
    // Entries that are not numbers are dropped, so [3, "x", 7.5, null] loads as two values. An
    // unclosed file, a path out of the folder and a bool load as none. 1e30 is cut to 1.0e6 on
    // loading, which is a separate limit from the window cap of 31.
    const std::vector<Case> cases = {
        {"5.7", {5.7f}},         {"1e30", {1.0e6f}},          {"\"sizes.json\"", {3.0f, 7.5f}},
        {"\"broken.json\"", {}}, {"\"../outside.json\"", {}}, {"true", {}},
    };
    RenderLayer layer(mManager.get(), 0, false);
    for (const Case& c : cases) {
        BilateralBlurEffect effect(&layer);
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        kytest::captureLog([&] { effect.loadFromJson(doc, config.get()); });
        EXPECT_EQ(effect.blurValues(), c.values) << c.data;
    }
    std::unique_ptr<RenderEffect> created(RenderEffectManager::createEffect("WY_Bilateral_Blur", &layer));
    auto* effect = dynamic_cast<BilateralBlurEffect*>(created.get());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->matchName(), "WY_Bilateral_Blur");
    // Without loaded values, preparing a frame gives size 0, which draws as a plain copy.
    effect->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(effect->blurSize(), 0.0f);
    const auto doc = kytest::json("{\"data\": \"sizes.json\"}");
    effect->loadFromJson(doc, config.get());
    EXPECT_TRUE(effect->hasAnimation());
    // The frames are asked for out of order on purpose: the size depends on the frame alone, not
    // on the one prepared before. Frame 0 gives 3; frames past the end and negative ones give the
    // last value, 7.5.
    for (const auto& [frame, size] :
         std::vector<std::pair<int64_t, float>>{{9, 7.5f}, {0, 3.0f}, {-1, 7.5f}, {1, 7.5f}}) {
        effect->prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(effect->blurSize(), size) << frame;
    }
    RenderLayer other(mManager.get(), 0, false);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect, &other));
    auto* copied = dynamic_cast<BilateralBlurEffect*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->blurValues(), effect->blurValues());
    // The clone keeps the loaded values but not the state of the current frame: its size is 0 and
    // its shader is dirty until it is prepared and drawn itself.
    EXPECT_EQ(copied->blurSize(), 0.0f);
    EXPECT_TRUE(copied->shaderDirty());
    EXPECT_EQ(copied->parent(), &other);
    effect->unprepare();
}

}  // namespace
