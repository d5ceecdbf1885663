/*
 * Draws small pictures through a FastBlur and checks the shrunken copy it works on, the sigma of
 * its inner Gaussian, the picture that comes out and the GL objects it holds. The fixture makes a
 * layer of the wanted size, builds the effect on it and optionally loads parameters; its draw
 * helper then uploads a picture, runs one draw at time 0 and reads the output back. Sizes, sigma
 * and textures are known after a draw, so the tests look at them between draw and unprepare, which
 * releases them again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectsTestUtil.h"
#include "effects/blur/FastBlur.h"
#include "effects/blur/GaussianBlurRender.h"
#include "support/PictureUtil.h"

using namespace Orrin::Core;

namespace {

// Strength goes in as parameter 1 and radius as parameter 2, with one frame apiece; blurOn wraps
// the array in an object under "data".
std::string params(int strength, int radius) {
    return R"([{"param_index": 1, "type": 5, "frames": 1, "value": )" + std::to_string(strength) +
           R"(}, {"param_index": 2, "type": 5, "frames": 1, "value": )" + std::to_string(radius) + "}]";
}

class FastBlurTest : public kytest::RenderManagerTest {
protected:
    // Replaces mLayer, so an effect from an earlier call must be gone before this runs again: it
    // was built on the old layer. With empty data nothing is loaded and the effect keeps its
    // defaults.
    std::unique_ptr<FastBlur> blurOn(int width, int height, const std::string& data = "") {
        mLayer = std::make_unique<RenderLayer>(mManager.get(), 0, false);
        mLayer->layerSizeExtendData().reset(Vec2i(width, height));
        auto blur = std::make_unique<FastBlur>(mLayer.get());
        if (!data.empty()) blur->loadFromJson(kytest::json("{\"data\": " + data + "}"), mConfig.get());
        return blur;
    }
    // Draws a picture; the texture stays alive until the next call (the output may be the input).
    std::vector<uint8_t> draw(FastBlur& blur, const std::vector<uint8_t>& pixels, int width, int height) {
        if (mInput != 0) glDeleteTextures(1, &mInput);
        mInput = kytest::engineTexture(width, height, pixels);
        blur.draw(GLTexture(mInput, false), TimeUnit(int64_t(0), 25.0));
        // Width and height are those of the output, which follow the manager's ratio: a 40 by 40
        // layer at 40 % is drawn and read as 16 by 16.
        return kytest::readTextureRGBA(blur.getOutputTexture().id, width, height);
    }
    void TearDown() override {
        if (mInput != 0) glDeleteTextures(1, &mInput);
        // The layer was built on the base fixture's manager, so it goes before the base class
        // tears down.
        mLayer.reset();
        kytest::RenderManagerTest::TearDown();
    }
    std::unique_ptr<RenderLayer> mLayer;
    GLuint mInput = 0;
};

TEST_F(FastBlurTest, StrengthAndRadiusGiveTheIntermediateSizeAndSigma) {
    struct Case {
        int strength, radius, width, height;
        Vec2i small;
        float sigma;
    };
    // The small size is an integer division by the strength parameter, 101 / 2 = 50 and 51 / 2 =
    // 25, with a floor of one texel: 40 / 1000 = 0 becomes 1.
    const std::vector<Case> cases = {
        {3, 8, 240, 120, {80, 40}, 8.0f},
        {1, 8, 48, 32, {48, 32}, 8.0f},
        {2, 4, 101, 51, {50, 25}, 4.0f},
        // A strength below 1 would divide by 0 or less: it is taken as 1.
        {0, 3, 40, 20, {40, 20}, 3.0f},
        {-4, 3, 40, 20, {40, 20}, 3.0f},
        // A divisor beyond the picture still leaves one texel.
        {1000, 2, 40, 20, {1, 1}, 2.0f},
    };
    for (const Case& c : cases) {
        auto blur = blurOn(c.width, c.height, params(c.strength, c.radius));
        draw(*blur, kytest::randomRGBA(c.width, c.height, 3, true), c.width, c.height);
        EXPECT_EQ(blur->smallTextureSize(), c.small) << c.strength << " " << c.radius;
        ASSERT_NE(blur->blurRender(), nullptr);
        EXPECT_EQ(blur->blurRender()->sigma(), c.sigma);
        // The stored strength is the parameter less one, so the divisor is strength() + 1.
        // Parameter 3 is held as 2; 0 and -4 are both held as 0.
        EXPECT_EQ(blur->strength(), std::clamp(c.strength - 1, 0, FastBlur::kMaxStrength));
        EXPECT_NE(blur->getOutputTexture().id, mInput);
        blur->unprepare();
    }
    auto eight = blurOn(240, 120, params(3, 8));
    draw(*eight, kytest::randomRGBA(240, 120, 3, true), 240, 120);
    // Sigma 8 gives sqrt(-2 * 64 * ln(20.05 / 256)) = 18.06, which is floored to 18 and is already
    // even.
    EXPECT_EQ(eight->blurRender()->sampleRadius(), 18);
    eight->unprepare();
}

TEST_F(FastBlurTest, RadiusZeroHandsOnTheInputAndDrawsNothing) {
    auto blur = blurOn(32, 16, params(3, 0));
    const auto pixels = kytest::randomRGBA(32, 16, 4, true);
    EXPECT_EQ(draw(*blur, pixels, 32, 16), pixels);
    EXPECT_EQ(blur->getOutputTexture().id, mInput);
    EXPECT_EQ(blur->smallTexture(), 0u);
    ASSERT_NE(blur->getDestination(), nullptr);
    // The destination exists even for radius 0, but it is still fully transparent: the picture was
    // handed on and not copied into it.
    EXPECT_EQ(kytest::readTextureRGBA(blur->getDestination()->texture(), 32, 16),
              kytest::solidRGBA(32, 16, {0, 0, 0, 0}));
    // A flipped input comes back flipped.
    blur->draw(GLTexture(mInput, true), TimeUnit(int64_t(0), 25.0));
    EXPECT_TRUE(blur->getOutputTexture().flip);
    blur->unprepare();
}

TEST_F(FastBlurTest, BlurMatchesImageMagickOnAShrunkenCopy) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string in = dir.file("in.png");
    const std::string ref = dir.file("ref.png");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=240x240:rate=1 -frames:v 1 '" + in + "'"),
              0);
    // 33.3 % of 240 rounds to 80 pixels, the size strength 3 gives, and 300 % brings it back to
    // 240. The size check below would catch a rounding to 79, which would make the two pictures
    // incomparable.
    ASSERT_EQ(kytest::runCommand("convert '" + in + "' -resize 33.3% -blur 0x8 -resize 300% '" + ref + "'"), 0);
    const auto input = kytest::magickRGBA(in);
    const auto reference = kytest::magickRGBA(ref);
    ASSERT_EQ(reference.size(), 240u * 240u * 4u);
    auto blur = blurOn(240, 240, params(3, 8));
    const auto ours = draw(*blur, input, 240, 240);
    EXPECT_EQ(blur->smallTextureSize(), Vec2i(80, 80));
    const double db = kytest::psnr(ours, reference);
    RecordProperty("psnr", std::to_string(db));
    EXPECT_GE(db, 30.0);
    EXPECT_LT(kytest::psnr(input, reference), db);  // the blur, not the picture, is what matches
    blur->unprepare();
}

TEST_F(FastBlurTest, FlippedInputComesOutUpright) {
    auto blur = blurOn(60, 30, params(3, 2));
    const auto pixels = kytest::randomRGBA(60, 30, 21, true);
    const auto upright = draw(*blur, pixels, 60, 30);
    // Reversed rows together with the flip flag describe the same picture as the upright upload,
    // so the outputs may differ by rounding alone.
    const GLuint flipped = kytest::engineTexture(60, 30, kytest::reverseRows(pixels, 60, 30));
    blur->draw(GLTexture(flipped, true), TimeUnit(int64_t(0), 25.0));
    EXPECT_LE(kytest::maxChannelDifference(kytest::readTextureRGBA(blur->getOutputTexture().id, 60, 30), upright), 1);
    glDeleteTextures(1, &flipped);
    blur->unprepare();
}

TEST_F(FastBlurTest, SettersRatioAndCopies) {
    auto blur = blurOn(40, 40);
    EXPECT_EQ(blur->strength(), 1);
    EXPECT_EQ(blur->blurRadius(), 8);
    // The setter's lowest strength reads 1, while a strength parameter of 1 is held as 0.
    blur->setBlurStrength(0);
    EXPECT_EQ(blur->strength(), 1);
    blur->setBlurStrength(4);
    EXPECT_EQ(blur->strength(), 4);
    // The radius is cut to a whole number, 2.9 to 2, and capped at kMaxRadius.
    blur->setBlurRadius(2.9f);
    EXPECT_EQ(blur->blurRadius(), 2);
    blur->setBlurRadius(1e9f);
    EXPECT_EQ(blur->blurRadius(), FastBlur::kMaxRadius);
    // Without parameters the setter values hold through a frame.
    blur->setBlurRadius(3.0f);
    blur->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(blur->strength(), 4);
    EXPECT_EQ(blur->blurRadius(), 3);
    // The factory hands over a raw pointer that the caller owns.
    std::unique_ptr<RenderEffect> created(RenderEffectManager::createEffect("WY_Fast_Blur", mLayer.get()));
    ASSERT_NE(dynamic_cast<FastBlur*>(created.get()), nullptr);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(blur.get(), mLayer.get()));
    auto* copied = dynamic_cast<FastBlur*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->strength(), 1);  // setter values are not copied
    EXPECT_EQ(copied->blurRadius(), 8);
    blur->unprepare();
}

TEST_F(FastBlurTest, RadiusLostToTheRatioStillBlurs) {
    // Radius 1 at 40 %: 0.4 is lost, so a one-pixel blur runs on a copy shrunk by (3 + 1) / 2.
    makeManager(100, 100, 40);
    // At 40 % the layer's 40 pixels become 16. Strength parameter 4 is held as 3, and the special
    // divisor (3 + 1) / 2 = 2 gives 8; the usual divisor of 4 would have given 4.
    auto small = blurOn(40, 40, params(4, 1));
    draw(*small, kytest::randomRGBA(16, 16, 2, true), 16, 16);
    EXPECT_EQ(small->smallTextureSize(), Vec2i(8, 8));
    EXPECT_EQ(small->blurRender()->sigma(), 1.0f);
    small->unprepare();
}

TEST_F(FastBlurTest, TexturesAreMadeOncePerSizeAndRebuiltOnChange) {
    auto blur = blurOn(48, 48, params(2, 3));
    const auto pixels = kytest::randomRGBA(48, 48, 8, true);
    draw(*blur, pixels, 48, 48);
    const uint32_t small = blur->smallTexture();
    const uint32_t temp = blur->blurRender()->tempTexture();
    // The names are recorded after the first draw, since that draw makes the textures and programs
    // that later draws must reuse.
    const auto textures = kytest::liveNames(glIsTexture);
    const auto programs = kytest::liveNames(glIsProgram);
    draw(*blur, pixels, 48, 48);
    draw(*blur, pixels, 48, 48);
    EXPECT_EQ(blur->smallTexture(), small);
    EXPECT_EQ(blur->blurRender()->tempTexture(), temp);
    // Only the test's own input texture is new.
    EXPECT_LE(kytest::newNames(textures, kytest::liveNames(glIsTexture)).size(), 1u);
    EXPECT_TRUE(kytest::newNames(programs, kytest::liveNames(glIsProgram)).empty());
    // The size changes on the living layer without an unprepare, so the next draw itself has to
    // notice it and rebuild: 30 / 2 = 15 and 20 / 2 = 10.
    mLayer->layerSizeExtendData().reset(Vec2i(30, 20));
    draw(*blur, kytest::randomRGBA(30, 20, 8, true), 30, 20);
    EXPECT_EQ(blur->smallTextureSize(), Vec2i(15, 10));
    blur->unprepare();
    EXPECT_EQ(blur->smallTexture(), 0u);
    // The inner blur goes with unprepare, so a pointer taken from blurRender() must not be kept
    // beyond it.
    EXPECT_EQ(blur->blurRender(), nullptr);
}

}  // namespace
