// The blend passes on the real context: every mode against the CPU reference and ImageMagick's
// compose, placement, flips, the alpha each pass writes, and when the shader is rebuilt.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/TimeUnit.h"
#include "foundation/math/Affine.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLShader.h"
#include "gl/PixelTestUtil.h"
#include "gl/blend/AEBlendPass.h"
#include "gl/blend/AEBlendPass2.h"
#include "gl/blend/BlendModes.h"
#include "gl/blend/BlendReference.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::Pixels;

// The index counts pixels, not bytes: index 2 reads bytes 8 to 11.
blendref::RGBA unitPixel(const Pixels& p, size_t index) {
    return {p[index * 4] / 255.0f, p[index * 4 + 1] / 255.0f, p[index * 4 + 2] / 255.0f, p[index * 4 + 3] / 255.0f};
}

// Owns the GL objects of a test. Textures made through texture() and destinations pushed by
// target() are released in TearDown(), so a test may return early from a failed ASSERT or leave a
// destination on the stack.
class BlendPassTest : public kytest::GLTest {
protected:
    void TearDown() override {
        for (GLuint t : mTextures) {
            glDeleteTextures(1, &t);
        }
        // Pops until the stack reports null, which also removes the destinations that tests left
        // bound.
        while (mFrameBuffers.popDestination(true) != nullptr) {}
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The base fixture comes last, because the GL calls above still need its context.
        kytest::GLTest::TearDown();
    }
    GLTexture texture(int width, int height, const Pixels& pixels, bool flip = false) {
        // The first row of the pixels becomes GL row 0, the bottom one. readBack() returns rows in
        // the same order, so the two can be compared without reversing.
        const GLuint id = kytest::makeTextureRGBA(width, height, pixels.data());
        mTextures.push_back(id);
        return GLTexture(id, flip);
    }
    // A cleared target of its own, bound through the frame-buffer stack.
    GLRenderDestination* target(int width, int height, std::array<float, 4> clear = {0, 0, 0, 0}) {
        GLRenderDestination* destination = mFrameBuffers.pushDestination(width, height);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        return destination;
    }
    // Reads through the destination's own texture, so it has to be called before the destination
    // is popped.
    Pixels readBack(GLRenderDestination* destination) {
        return kytest::readTextureRGBA(destination->texture(), destination->width(), destination->height());
    }

    GLFrameBufferManager mFrameBuffers;
    std::vector<GLuint> mTextures;
    TimeUnit mTime;
};

constexpr int kSide = 16;

// Modes whose formula has a threshold where one rounding step turns the result over.
bool nearThreshold(int mode, const blendref::RGBA& b, const blendref::RGBA& s, int channel) {
    // The margin of 0.002 is about half an 8-bit step (0.002 * 255 = 0.51). It is wider than the
    // one in BlendModesTest, where the colours arrive as vertex attributes instead of through
    // textures.
    return mode == BlendModeHardMix &&
           std::fabs(blendref::vividLightf(b[static_cast<size_t>(channel)], s[static_cast<size_t>(channel)]) - 0.5f) <
               2e-3f;
}

TEST_F(BlendPassTest, EveryModeOverOpaqueImagesMatchesTheReference) {
    const Pixels base = kytest::randomRGBA(kSide, kSide, 11, true);
    const Pixels layer = kytest::randomRGBA(kSide, kSide, 12, true);
    const GLTexture baseTexture = texture(kSide, kSide, base);
    const GLTexture layerTexture = texture(kSide, kSide, layer);

    for (int variant = 0; variant < 2; ++variant) {
        AEBlendPass first(nullptr);
        // The first pass is given view and source sizes to place its quad. The second is used here
        // without either.
        first.setViewSize(kSide, kSide);
        first.setSourceTextureSize(kSide, kSide);
        AEBlendPass2 second(nullptr);
        // The two pointer types have no common type for the conditional operator, so one side is
        // cast to the base class and the other converts to it.
        BlendPassBase* pass = variant == 0 ? static_cast<BlendPassBase*>(&first) : &second;
        pass->setPreviousTexture(baseTexture);
        for (int mode = 0; mode < kBlendModeCount; ++mode) {
            SCOPED_TRACE(std::string(variant == 0 ? "AEBlendPass " : "AEBlendPass2 ") +
                         BlendModes::GetBlendDisplayName(static_cast<BlendMode>(mode)));
            // One pass object goes through all the modes, so each step also checks that changing
            // the mode takes effect on a pass that has already drawn.
            pass->setBlendMode(static_cast<BlendMode>(mode));
            GLRenderDestination* destination = target(kSide, kSide);
            pass->draw(layerTexture, mTime);
            const Pixels out = readBack(destination);
            mFrameBuffers.popDestination(true);
            ASSERT_EQ(out.size(), base.size());
            int mismatches = 0;
            for (size_t i = 0; i < static_cast<size_t>(kSide * kSide); ++i) {
                const blendref::RGBA b = unitPixel(base, i);
                const blendref::RGBA s = unitPixel(layer, i);
                const blendref::RGB want = blendref::reference(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
                for (int c = 0; c < 3; ++c) {
                    if (nearThreshold(mode, b, s, c)) {
                        continue;
                    }
                    const float expected = std::clamp(want[static_cast<size_t>(c)], 0.0f, 1.0f) * 255.0f;
                    // The counter only goes up when the difference is too large, because &&
                    // evaluates it last. The first four mismatches are reported in detail, and the
                    // total is checked after the loop.
                    if (std::fabs(out[i * 4 + static_cast<size_t>(c)] - expected) > 1.0f + 1e-3f && ++mismatches < 5) {
                        ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << int(out[i * 4 + c])
                                      << " expected " << expected;
                    }
                }
                // Opaque over opaque has to stay opaque in every mode.
                EXPECT_EQ(out[i * 4 + 3], 255);
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(BlendPassTest, SeparableModesAgreeWithImageMagickCompose) {
    KY_REQUIRE_TOOLS("convert");
    const Pixels base = kytest::randomRGBA(kSide, kSide, 21, true);
    const Pixels layer = kytest::randomRGBA(kSide, kSide, 22, true);
    kytest::TempDir dir;
    const std::string basePng = dir.file("base.png");
    const std::string layerPng = dir.file("layer.png");
    // Row order does not matter to a per-pixel compose, as long as both sides use the same one.
    ASSERT_TRUE(kytest::writeMagickPicture(basePng, base, kSide, kSide));
    ASSERT_TRUE(kytest::writeMagickPicture(layerPng, layer, kSide, kSide));
    const GLTexture baseTexture = texture(kSide, kSide, base);
    const GLTexture layerTexture = texture(kSide, kSide, layer);

    // ImageMagick composes the second image (source) over the first (destination): the base
    // is the destination. Its Overlay tests the destination and HardLight the source, as ours do.
    struct Case {
        BlendMode mode;
        const char* compose;
    } cases[] = {
        {BlendModeMultiply, "Multiply"},       {BlendModeScreen, "Screen"},
        {BlendModeOverlay, "Overlay"},         {BlendModeHardLight, "HardLight"},
        {BlendModeDarken, "Darken"},           {BlendModeLighten, "Lighten"},
        {BlendModeDifference, "Difference"},   {BlendModeExclusion, "Exclusion"},
        {BlendModeLinearDodge, "LinearDodge"}, {BlendModeLinearBurn, "LinearBurn"},
        {BlendModeLinearLight, "LinearLight"},
    };
    AEBlendPass pass(nullptr);
    pass.setViewSize(kSide, kSide);
    pass.setSourceTextureSize(kSide, kSide);
    pass.setPreviousTexture(baseTexture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compose);
        const std::string out = dir.file(std::string(c.compose) + ".rgba");
        // Writes bare 8-bit RGBA without a header, so the file has 16 * 16 * 4 = 1024 bytes and
        // can be compared directly with the read-back.
        const std::string command =
            "convert " + basePng + " " + layerPng + " -compose " + c.compose + " -composite -depth 8 rgba:" + out;
        ASSERT_EQ(kytest::runCommand(command), 0) << command;
        const std::vector<uint8_t> bytes = kytest::readBytes(out);
        const Pixels magick(bytes.begin(), bytes.end());
        // A file of another size would make the comparison below meaningless.
        ASSERT_EQ(magick.size(), base.size());

        pass.setBlendMode(c.mode);
        GLRenderDestination* destination = target(kSide, kSide);
        pass.draw(layerTexture, mTime);
        const Pixels ours = readBack(destination);
        mFrameBuffers.popDestination(true);
        // Both pictures have been rounded to 8 bits independently, so the tolerance is wider than
        // against the unrounded reference.
        EXPECT_LE(kytest::maxDifference(ours, magick), 2);
    }
}

TEST_F(BlendPassTest, AffinePlacementCopiesTheSourceWithOpacityOnAlphaOnly) {
    constexpr int kW = 100;
    constexpr int kH = 50;
    const Pixels image = kytest::randomRGBA(kW, kH, 31, false);
    const GLTexture source = texture(kW, kH, image);
    AEBlendPass pass(nullptr);
    // View and source have the same size and no transform is set, so each source pixel lands on
    // one target pixel. No previous texture is set either, so nothing is blended in.
    pass.setViewSize(kW, kH);
    pass.setSourceTextureSize(kW, kH);
    pass.setAlpha(0.5f);
    GLRenderDestination* destination = target(kW, kH);
    pass.draw(source, mTime);
    const Pixels out = readBack(destination);
    ASSERT_EQ(out.size(), image.size());
    for (size_t i = 0; i < out.size(); ++i) {
        // Opacity scales the fourth byte alone: a pixel (80, 60, 40, 200) comes out as (80, 60,
        // 40, 100). The colour is not premultiplied.
        const float want = i % 4 == 3 ? image[i] * 0.5f : image[i];
        ASSERT_NEAR(out[i], want, 1.0f) << i;
    }

    // A flipped source is drawn upside down relative to the unflipped one.
    pass.setAlpha(1.0f);
    // The target still holds the first drawing. Exact equality shows that the second one replaces
    // it instead of mixing with it.
    pass.draw(GLTexture(source.id, true), mTime);
    const Pixels flipped = readBack(destination);
    EXPECT_EQ(flipped, kytest::reverseRows(image, kW, kH));
}

TEST_F(BlendPassTest, AffineTranslatesAndScalesInTopLeftPixelSpace) {
    // A 2x2 source scaled by 3 and moved to (4, 2) (y down) on a 16x8 view.
    const Pixels image = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const GLTexture source = texture(2, 2, image);
    AEBlendPass pass(nullptr);
    pass.setViewSize(16, 8);
    pass.setSourceTextureSize(2, 2);
    // The first and fourth numbers scale, the last two move. The 2x2 source becomes 6x6 and covers
    // x 4 to 9 and y 2 to 7, which reaches the bottom edge of the view.
    pass.setTransForm(Affine(3, 0, 0, 3, 4, 2));
    GLRenderDestination* destination = target(16, 8);
    pass.draw(source, mTime);
    const Pixels out = readBack(destination);
    // GL rows run bottom-up: top-left y-down pixel (x, y) is read-back row 7 - y.
    auto at = [&](int x, int y) { return &out[static_cast<size_t>(((7 - y) * 16 + x) * 4)]; };
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 10 && y >= 2 && y < 8;
            // Outside the quad the cleared alpha of 0 must remain, as no previous texture fills
            // it.
            EXPECT_EQ(at(x, y)[3], inside ? 255 : 0) << x << "," << y;
        }
    }
    // The quad's top-left corner reads the texture's top row (GL row 1): blue, then white.
    EXPECT_EQ(at(4, 2)[2], 255);
    EXPECT_EQ(at(4, 2)[0], 0);
    // Green tells white from blue here: the blue texel has 0 in this channel.
    EXPECT_EQ(at(9, 2)[1], 255);
    EXPECT_EQ(at(4, 7)[0], 255);
    EXPECT_EQ(at(4, 7)[1], 0);
}

TEST_F(BlendPassTest, TransparentSourcePixelsKeepOrClearThePrevious) {
    // Left column opaque red, right column fully transparent.
    const Pixels source = {255, 0, 0, 255, 0, 0, 0, 0};
    // Opaque blue under the red pixel and opaque green under the transparent one, so the right
    // pixel shows which rule a pass follows.
    const Pixels previous = {0, 0, 255, 255, 0, 200, 0, 255};
    const GLTexture sourceTexture = texture(2, 1, source);
    const GLTexture previousTexture = texture(2, 1, previous);

    AEBlendPass first(nullptr);
    first.setViewSize(2, 1);
    first.setSourceTextureSize(2, 1);
    first.setPreviousTexture(previousTexture);
    GLRenderDestination* destination = target(2, 1);
    first.draw(sourceTexture, mTime);
    // The first pass keeps the previous pixel where the source is transparent.
    EXPECT_EQ(readBack(destination), (Pixels{255, 0, 0, 255, 0, 200, 0, 255}));

    AEBlendPass2 second(nullptr);
    second.setPreviousTexture(previousTexture);
    // Drawn into the same target without clearing. The right pixel still holds green from the
    // first pass, so the zeros expected below must come from this one.
    second.draw(sourceTexture, mTime);
    EXPECT_EQ(readBack(destination), (Pixels{255, 0, 0, 255, 0, 0, 0, 0}));
}

TEST_F(BlendPassTest, AlphaOutSwitchOfTheSecondPass) {
    // Source grey 200 with alpha 0.8 at opacity 0.5 over opaque black.
    const GLTexture source = texture(1, 1, {200, 200, 200, 204});
    const GLTexture previous = texture(1, 1, {0, 0, 0, 255});
    struct Case {
        bool multiplied;
        float alpha;
    } cases[] = {{true, 0.4f}, {false, 0.8f}};
    // One pass serves both cases, so turning the switch off has to take effect after a draw with
    // it on.
    AEBlendPass2 pass(nullptr);
    pass.setPreviousTexture(previous);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplied);
        pass.setAlpha(0.5f, c.multiplied);
        EXPECT_TRUE(pass.shaderDirty() || !c.multiplied);
        GLRenderDestination* destination = target(1, 1);
        pass.draw(source, mTime);
        const Pixels out = readBack(destination);
        mFrameBuffers.popDestination(true);
        // The colour mixes by the opacity-multiplied alpha 0.4 either way: 200 * 0.4 = 80.
        EXPECT_NEAR(out[0], 80, 1);
        // The switch affects the written alpha alone: 0.4 * 255 = 102 when multiplied, 0.8 * 255 =
        // 204 when not.
        EXPECT_NEAR(out[3], c.alpha * 255.0f, 1);
    }
}

TEST_F(BlendPassTest, SemiTransparentImagesFollowTheUnionAlphaRule) {
    const Pixels base = kytest::randomRGBA(kSide, kSide, 41, false);
    const Pixels layer = kytest::randomRGBA(kSide, kSide, 42, false);
    const GLTexture baseTexture = texture(kSide, kSide, base);
    const GLTexture layerTexture = texture(kSide, kSide, layer);
    AEBlendPass pass(nullptr);
    pass.setViewSize(kSide, kSide);
    pass.setSourceTextureSize(kSide, kSide);
    pass.setPreviousTexture(baseTexture);
    pass.setAlpha(0.75f);
    for (int mode : {BlendModeNormal, BlendModeMultiply, BlendModeSoftLight, BlendModeHue}) {
        SCOPED_TRACE(mode);
        pass.setBlendMode(static_cast<BlendMode>(mode));
        GLRenderDestination* destination = target(kSide, kSide);
        pass.draw(layerTexture, mTime);
        const Pixels out = readBack(destination);
        mFrameBuffers.popDestination(true);
        for (size_t i = 0; i < static_cast<size_t>(kSide * kSide); ++i) {
            blendref::RGBA s = unitPixel(layer, i);
            // The pass's opacity is folded into the layer's alpha before the reference is
            // computed: alpha 200 at 0.75 counts as 150.
            s[3] *= 0.75f;
            const blendref::RGBA want = blendref::over(mode, unitPixel(base, i), s);
            for (size_t c = 0; c < 4; ++c) {
                ASSERT_NEAR(out[i * 4 + c], want[c] * 255.0f, 1.5f) << "pixel " << i << " channel " << c;
            }
        }
    }
}

TEST_F(BlendPassTest, NothingBeneathAndNothingAboveLeavesATransparentPixel) {
    // Both alphas are 0, so the combined alpha is 0 as well and the colour cannot be obtained by
    // dividing by it.
    const GLTexture source = texture(1, 1, {10, 20, 30, 0});
    const GLTexture previous = texture(1, 1, {200, 100, 50, 0});
    AEBlendPass pass(nullptr);
    pass.setViewSize(1, 1);
    pass.setPreviousTexture(previous);
    // Cleared to opaque white, so that alpha 0 and red 200 can only come from the draw.
    GLRenderDestination* destination = target(1, 1, {1, 1, 1, 1});
    pass.draw(source, mTime);
    const Pixels out = readBack(destination);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[0], 200);  // the previous colour, not a division by zero
}

TEST_F(BlendPassTest, ShaderRebuildRules) {
    const GLTexture source = texture(1, 1, {1, 2, 3, 255});
    const GLTexture a = texture(1, 1, {0, 0, 0, 255});
    const GLTexture b = texture(1, 1, {0, 0, 0, 255});
    AEBlendPass pass(nullptr);
    // A new pass starts dirty and has no shader. The first draw builds it and clears the flag.
    EXPECT_TRUE(pass.shaderDirty());
    target(1, 1);
    pass.draw(source, mTime);
    EXPECT_FALSE(pass.shaderDirty());
    ASSERT_NE(pass.shader(), nullptr);

    pass.setPreviousTexture(a);  // none -> some
    EXPECT_TRUE(pass.shaderDirty());
    pass.draw(source, mTime);
    // The sampler's name appears in the fragment source only while there is a previous texture.
    // That is why the change between none and some needs another shader, and a change from one
    // texture to another does not.
    EXPECT_NE(pass.shader()->fragmentSource().find("previousTexture"), std::string::npos);
    pass.setPreviousTexture(b);  // some -> other: same shader
    EXPECT_FALSE(pass.shaderDirty());
    EXPECT_EQ(pass.previousTexture().id, b.id);
    // Textures are compared by name alone, so a call that differs only in flip is ignored and the
    // stored flip stays false.
    pass.setPreviousTexture(GLTexture(b.id, true));  // same name: nothing changes, flip included
    EXPECT_FALSE(pass.previousTexture().flip);
    // No mode has been set on this pass before, so this also shows that it starts as
    // BlendModeNormal.
    pass.setBlendMode(BlendModeNormal);  // the same mode again
    EXPECT_FALSE(pass.shaderDirty());
    pass.setBlendMode(BlendModeScreen);
    EXPECT_TRUE(pass.shaderDirty());
    pass.draw(source, mTime);
    pass.setPreviousTexture(GLTexture());  // some -> none
    EXPECT_TRUE(pass.shaderDirty());
    pass.draw(source, mTime);
    EXPECT_EQ(pass.shader()->fragmentSource().find("previousTexture"), std::string::npos);

    // Released by unprepare; a draw before the next preparation makes them again.
    pass.unprepare();
    // The shader is gone after unprepare(), so a pointer obtained earlier from shader() must not
    // be used any more.
    EXPECT_EQ(pass.shader(), nullptr);
    pass.draw(source, mTime);
    EXPECT_NE(pass.shader(), nullptr);
}

TEST_F(BlendPassTest, ASourceNamedZeroDrawsNothing) {
    AEBlendPass2 pass(nullptr);
    GLRenderDestination* destination = target(2, 2, {0, 1, 0, 1});
    pass.draw(GLTexture(), mTime);
    // The draw returns before a shader is made, and the green background below shows that no pixel
    // was touched.
    EXPECT_EQ(pass.shader(), nullptr);
    EXPECT_EQ(readBack(destination), kytest::solidRGBA(2, 2, {0, 255, 0, 255}));
}

TEST_F(BlendPassTest, ViewSizeProjectionAndCopies) {
    AEBlendPass pass(nullptr);
    Mat4 ortho;
    // The view is centred on the origin, and bottom is the larger y, so y runs downwards. A new
    // pass has a 1x1 view, hence the halves.
    ortho.setOrtho(-0.5f, 0.5f, 0.5f, -0.5f, -1.0f, 100.0f);
    EXPECT_EQ(pass.projection(), ortho);
    EXPECT_EQ(pass.viewWidth(), 1);

    Mat4 custom;
    custom.setScale(2.0f, 3.0f, 1.0f);
    pass.setProjection(custom);
    // setViewSize() rebuilds the projection only when the size changes. A custom projection
    // therefore has to be set after the view size, or a later change of size discards it.
    pass.setViewSize(1, 1);  // unchanged size: the custom projection stays
    EXPECT_EQ(pass.projection(), custom);

    pass.setBlendMode(BlendModeDarken);
    pass.setAlpha(0.25f);
    pass.setSourceTextureSize(7, 9);
    pass.setTransForm(Affine(1, 0, 0, 1, 5, 6));
    AEBlendPass copy(pass);
    // A copy of this pass does not take over a custom projection, although mode, opacity, source
    // size and transform are copied.
    EXPECT_EQ(copy.projection(), ortho);  // made again from the copied view size
    EXPECT_EQ(copy.blendMode(), BlendModeDarken);
    EXPECT_FLOAT_EQ(copy.opacity(), 0.25f);
    EXPECT_EQ(copy.sourceWidth(), 7);
    EXPECT_EQ(copy.transform(), Affine(1, 0, 0, 1, 5, 6));
    // The shader is not shared: the copy has none until it draws for itself.
    EXPECT_EQ(copy.shader(), nullptr);

    pass.setViewSize(40, 20);  // another size replaces the custom projection
    Mat4 wide;
    // Half of 40 and half of 20, in the same layout as the 1x1 projection above.
    wide.setOrtho(-20.0f, 20.0f, 10.0f, -10.0f, -1.0f, 100.0f);
    EXPECT_EQ(pass.projection(), wide);

    AEBlendPass2 second(nullptr);
    second.setProjection(custom);
    second.setAlpha(0.5f, false);
    second.setSourceTextureSize(Vec2(4, 4));
    AEBlendPass2 secondCopy(second);
    // Unlike AEBlendPass, the second pass hands its custom projection on to the copy.
    EXPECT_EQ(secondCopy.projection(), custom);
    EXPECT_FALSE(secondCopy.alphaMultiplied());
    EXPECT_EQ(secondCopy.sourceSize(), Vec2(4, 4));
}

TEST_F(BlendPassTest, BlendModeOutOfRangeIsLoggedAndDrawnAsNormal) {
    AEBlendPass pass(nullptr);
    // 29 is the first number past the last mode. The setter logs it and stores BlendModeNormal, so
    // later draws need no check of their own.
    const std::string log = kytest::captureLog([&] { pass.setBlendMode(static_cast<BlendMode>(29)); });
    EXPECT_NE(log.find("blend mode 29 is out of range"), std::string::npos) << log;
    EXPECT_EQ(pass.blendMode(), BlendModeNormal);
    const GLTexture source = texture(1, 1, {9, 99, 199, 255});
    pass.setPreviousTexture(texture(1, 1, {0, 0, 0, 255}));
    GLRenderDestination* destination = target(1, 1);
    pass.draw(source, mTime);
    // Normal with an opaque source gives the source itself, whatever lies beneath.
    EXPECT_EQ(readBack(destination), (Pixels{9, 99, 199, 255}));
}

}  // namespace
