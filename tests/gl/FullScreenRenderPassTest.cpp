// The full-screen pass on the real context: exact copies of an ImageMagick picture, flips,
// background colour, custom outputs and the release of its GL objects.
#include <cmath>
#include <string>
#include <vector>

#include "RenderTestUtil.h"
#include "gl/CommonGl.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLFrameBufferManager.h"
#include "source/ImageTexture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;
using kytest::boundFramebuffer;
using kytest::reverseRows;

namespace {

// Draws a small picture through the pass into stacked targets, custom textures and a host
// framebuffer, then reads the pixels back and compares them. The fixture decodes one PNG twice,
// through ImageMagick into top-first rows and through the engine into a GL texture, so each copy
// has an independent reference. Whether a test expects those rows as they are or reversed depends
// on the texture's flip flag and the pass's forced flip. A target must be read before
// popDestination(true), which deletes it. Width and height differ so that swapped dimensions show
// up.
constexpr int kW = 7;
constexpr int kH = 5;

// Holds the reference rows and the engine's texture of the same picture. The texture is deleted
// before the base teardown, while the context can still take GL calls. TearDown also runs when
// SetUp stops early, hence the test for id 0.
class FullScreenRenderPassTest : public kytest::RenderManagerTest {
protected:
    void SetUp() override {
        kytest::RenderManagerTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        makeManager(kW, kH);
        mPng = mDir.file("x.png");
        ASSERT_TRUE(kytest::writeMagickPicture(mPng, kytest::rgbaPattern(kW, kH), kW, kH));
        mFile = kytest::magickRGBA(mPng);
        // 7 * 5 * 4 = 140 bytes; a failed conversion stops here rather than in every later
        // comparison.
        ASSERT_EQ(mFile.size(), static_cast<size_t>(kW * kH * 4));
        int w = 0;
        int h = 0;
        ASSERT_TRUE(UpdateImageTexture(mPng, &mPicture, &w, &h));
        ASSERT_EQ(w, kW);
        ASSERT_FALSE(mPicture.flip);  // upright in GL terms: GL row 0 is the picture's bottom row
    }
    void TearDown() override {
        if (mPicture.id != 0) glDeleteTextures(1, &mPicture.id);
        kytest::RenderManagerTest::TearDown();
    }

    kytest::TempDir mDir;
    std::string mPng;
    std::vector<uint8_t> mFile;  // R, G, B, A rows, top first
    GLTexture mPicture;
};

TEST_F(FullScreenRenderPassTest, CopiesThePictureExactlyWithRowOrderFollowingTheFlip) {
    struct Case {
        bool textureFlip;
        bool forceFlip;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
        GLRenderDestination* target = frameBuffers->pushDestination(kW, kH);
        // The arguments after the manager are the forced flip, the custom output texture (0 for
        // none) and the host framebuffer (-1 for none). With neither output given, the pass draws
        // into the target that is bound.
        FullScreenRenderPass pass(mManager.get(), c.forceFlip, 0, -1);
        // Byte equality needs the plain copy; otherwise a background colour is laid under the
        // texture and pixels that are not opaque change.
        pass.setJustCopy(true);
        pass.draw(GLTexture(mPicture.id, c.textureFlip), TimeUnit());
        EXPECT_EQ(frameBuffers->currentDestination(), target);
        const auto readBack = kytest::readTextureRGBA(target->texture(), kW, kH);
        // flip -1 (exactly one flag set) turns the rows over: GL row 0 is then the top row.
        const bool flipped = c.textureFlip != c.forceFlip;
        EXPECT_EQ(readBack, flipped ? mFile : reverseRows(mFile, kW, kH))
            << "texture flip " << c.textureFlip << ", force flip " << c.forceFlip;
        frameBuffers->popDestination(true);
    }
}

TEST_F(FullScreenRenderPassTest, OneToOneInputIsSampledNearestOnlyOntoATargetOfItsSize) {
    // A minification filter that wants mipmaps the texture lacks: sampled with it, the texture is
    // incomplete and reads as opaque black; only nearest sampling shows its pixels.
    glBindTexture(GL_TEXTURE_2D, mPicture.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    std::vector<uint8_t> opaqueBlack(mFile.size(), 0);
    // Alpha is every fourth byte, starting at index 3.
    for (size_t i = 3; i < opaqueBlack.size(); i += 4) opaqueBlack[i] = 255;
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    for (const bool oneToOne : {false, true}) {
        GLRenderDestination* target = frameBuffers->pushDestination(kW, kH);
        // The forced flip turns the upright picture over, so the result can be compared with mFile
        // directly, without reversing rows.
        FullScreenRenderPass pass(mManager.get(), true, 0, -1);
        pass.setJustCopy(true);
        pass.setOneToOneInput(oneToOne);
        pass.draw(mPicture, TimeUnit());
        EXPECT_EQ(kytest::readTextureRGBA(target->texture(), kW, kH), oneToOne ? mFile : opaqueBlack) << oneToOne;
        frameBuffers->popDestination(true);
    }
    GLint minFilter = 0;
    glBindTexture(GL_TEXTURE_2D, mPicture.id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);  // the texture's own filter is back

    // Onto a target twice the pass's size the same pass scales: black and white columns blend.
    uint8_t columns[kW * kH * 4];
    for (int i = 0; i < kW * kH; ++i) {
        // Columns 0, 2, 4 and 6 are black and 1, 3 and 5 white. Neighbours always differ, so any
        // blend between two columns gives a grey.
        const uint8_t v = (i % kW) % 2 == 0 ? 0 : 255;
        columns[4 * i] = columns[4 * i + 1] = columns[4 * i + 2] = v;
        columns[4 * i + 3] = 255;
    }
    const GLuint striped = CreateTexture(kW, kH, true, columns);  // the engine's linear filters
    // The target is 14 by 10 for a 7 by 5 input, so one-to-one sampling no longer applies although
    // the flag stays set.
    GLRenderDestination* large = frameBuffers->pushDestination(2 * kW, 2 * kH);
    FullScreenRenderPass pass(mManager.get(), false, 0, -1);
    pass.setJustCopy(true);
    pass.setOneToOneInput(true);
    pass.draw(GLTexture(striped, false), TimeUnit());
    const auto scaled = kytest::readTextureRGBA(large->texture(), 2 * kW, 2 * kH);
    int blended = 0;
    // Output column 1 has its centre at 1.5 / 2 = 0.75 texels, a quarter past the centre of texel
    // 0, and mixes 3/4 black with 1/4 white to about 64. Column 2 lands at 1.25 and gives about
    // 191. Both lie well inside 8 to 247. Columns 0 and 13 are clamped to the black edge texels
    // and are not counted.
    for (size_t i = 0; i < scaled.size(); i += 4) blended += scaled[i] > 8 && scaled[i] < 247 ? 1 : 0;
    // Every output column but the outer two lies a quarter texel off a texel centre.
    EXPECT_EQ(blended, (2 * kW - 2) * 2 * kH);
    frameBuffers->popDestination(true);
    glDeleteTextures(1, &striped);
}

TEST_F(FullScreenRenderPassTest, BackgroundColourIsLaidUnderTheTexture) {
    // Transparent, opaque red, half-covered green, and a transparent pixel on a transparent
    // background.
    const uint8_t pixels[] = {0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 128};
    const GLuint texture = kytest::makeTextureRGBA(3, 1, pixels);
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    GLRenderDestination* target = frameBuffers->pushDestination(3, 1);

    FullScreenRenderPass pass(mManager.get(), false, 0, -1);
    pass.setBackgroundColor(Color(0, 0, 0, 1));
    pass.draw(GLTexture(texture, false), TimeUnit());
    const auto overBlack = kytest::readTextureRGBA(target->texture(), 3, 1);
    // The third pixel is green at alpha 128 over black: 255 * 128 / 255 = 128. Alpha ends at 255
    // throughout because the background is opaque.
    const std::vector<uint8_t> expected = {0, 0, 0, 255, 255, 0, 0, 255, 0, 128, 0, 255};
    ASSERT_EQ(overBlack.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Blending may round either way, so one step of difference is allowed.
        EXPECT_NEAR(overBlack[i], expected[i], 1) << i;
    }

    // The same pass is drawn again: a new background colour takes effect at the next draw.
    pass.setBackgroundColor(Color(0, 0, 0, 0));
    pass.draw(GLTexture(texture, false), TimeUnit());
    const auto overNothing = kytest::readTextureRGBA(target->texture(), 3, 1);
    // Only the first pixel, transparent over a transparent background, is compared.
    EXPECT_EQ((std::vector<uint8_t>(overNothing.begin(), overNothing.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));

    pass.setJustCopy(true);  // plain copy: alpha kept, no background
    pass.setBackgroundColor(Color(0, 0, 1, 1));
    pass.draw(GLTexture(texture, false), TimeUnit());
    // The copy replaces what the two earlier draws left in the target, and the half-covered green
    // keeps its 255 and 128 unscaled.
    EXPECT_EQ(kytest::readTextureRGBA(target->texture(), 3, 1), std::vector<uint8_t>(pixels, pixels + 12));
    frameBuffers->popDestination(true);
    glDeleteTextures(1, &texture);
}

TEST_F(FullScreenRenderPassTest, RendersIntoACustomOutputTextureAndRestoresTheBinding) {
    const GLuint output = kytest::makeTextureRGBA(kW, kH);
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    // The outer target is 3 by 3, unlike the 7 by 5 output, so the binding and viewport checks
    // below can tell the two apart.
    GLRenderDestination* outer = frameBuffers->pushDestination(3, 3);

    FullScreenRenderPass pass(mManager.get(), false, output, -1);
    pass.setJustCopy(true);
    EXPECT_TRUE(pass.useCustomOutputDestination());
    pass.draw(mPicture, TimeUnit());
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(outer->framebuffer()));
    EXPECT_EQ(kytest::viewport(), (std::vector<GLint>{0, 0, kW, kH}));  // left at the output's size
    // Neither flip flag is set here, so GL row 0 is the picture's bottom row and the file's rows
    // are expected in reverse.
    EXPECT_EQ(kytest::readTextureRGBA(output, kW, kH), reverseRows(mFile, kW, kH));
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_EQ(pass.getDestination()->texture(), output);
    EXPECT_EQ(pass.getOutputTexture().id, output);

    // A later custom output is what gets drawn into and reported; customOutput() keeps the first.
    const GLuint second = kytest::makeTextureRGBA(kW, kH);
    pass.setCustomOutput(second);
    EXPECT_EQ(pass.customOutput(), output);
    EXPECT_EQ(pass.getOutputTexture().id, second);
    // The flip flag is set this time, so the second texture gets the file's row order. The two
    // outputs then differ, and a draw into the wrong one would show.
    pass.draw(GLTexture(mPicture.id, true), TimeUnit());
    EXPECT_EQ(kytest::readTextureRGBA(second, kW, kH), mFile);
    EXPECT_EQ(kytest::readTextureRGBA(output, kW, kH), reverseRows(mFile, kW, kH));  // untouched

    // Forced to ignore the custom output: the bound target receives the copy.
    pass.setForceUnuseCustomOutputDestination(true);
    // The custom-output draws left the viewport at 7 by 5, so it is set back by hand to fit the
    // outer target.
    glViewport(0, 0, 3, 3);
    const uint8_t red[] = {255, 0, 0, 255};
    const GLuint solid = kytest::makeTextureRGBA(1, 1, red);
    pass.draw(GLTexture(solid, false), TimeUnit());
    // The input is one solid colour, so a single pixel of the 3 by 3 target is enough.
    EXPECT_EQ(kytest::readTextureRGBA(outer->texture(), 1, 1), std::vector<uint8_t>(red, red + 4));
    EXPECT_EQ(kytest::readTextureRGBA(second, kW, kH), mFile);

    pass.unprepare();
    EXPECT_TRUE(glIsTexture(output));  // not owned by the pass
    EXPECT_TRUE(glIsTexture(second));
    frameBuffers->popDestination(true);
    GLuint textures[] = {output, second, solid};
    glDeleteTextures(3, textures);
}

TEST_F(FullScreenRenderPassTest, RendersIntoAHostFramebuffer) {
    const GLuint hostTexture = kytest::makeTextureRGBA(kW, kH);
    GLuint hostFramebuffer = 0;
    glGenFramebuffers(1, &hostFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hostTexture, 0);
    // Unbinding makes the pass bind the host framebuffer itself, and gives the check after the
    // draw a known binding of 0 to find restored.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    FullScreenRenderPass pass(mManager.get(), true, 0, static_cast<int>(hostFramebuffer));
    pass.setJustCopy(true);
    pass.draw(mPicture, TimeUnit());
    EXPECT_EQ(boundFramebuffer(), 0);
    EXPECT_EQ(kytest::readTextureRGBA(hostTexture, kW, kH), mFile);  // forced flip: top row first
    ASSERT_NE(pass.getDestination(), nullptr);
    EXPECT_TRUE(pass.getDestination()->isExternal());

    pass.unprepare();
    // The pass drops its destination object, but the host framebuffer that it wrapped stays alive.
    EXPECT_EQ(pass.getDestination(), nullptr);
    EXPECT_TRUE(glIsFramebuffer(hostFramebuffer));
    pass.draw(mPicture, TimeUnit());  // everything is made again
    EXPECT_EQ(kytest::readTextureRGBA(hostTexture, kW, kH), mFile);
    glDeleteFramebuffers(1, &hostFramebuffer);
    glDeleteTextures(1, &hostTexture);
}

TEST_F(FullScreenRenderPassTest, TextureZeroDrawsNothing) {
    GLFrameBufferManager* frameBuffers = mManager->frameBufferManager();
    GLRenderDestination* target = frameBuffers->pushDestination(1, 1);
    // The target is cleared to blue so that any stray draw, even of black, would change the pixel.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    FullScreenRenderPass pass(mManager.get(), false, 0, -1);
    pass.draw(GLTexture(), TimeUnit());
    EXPECT_EQ(kytest::readTextureRGBA(target->texture(), 1, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
    // Without a custom output or a texture to draw there is nothing to report, so the id is 0.
    EXPECT_EQ(pass.getOutputTexture().id, 0u);
    frameBuffers->popDestination(true);
}

TEST_F(FullScreenRenderPassTest, UnprepareReleasesItsGLObjects) {
    // The custom output gives the pass a destination of its own, whose framebuffer can be checked
    // after release.
    FullScreenRenderPass pass(mManager.get(), false, kytest::makeTextureRGBA(kW, kH), -1);
    // Both snapshots are taken after construction and before the draw, so the differences below
    // hold just what the draw created.
    const auto buffersBefore = kytest::liveNames(glIsBuffer);
    const auto programsBefore = kytest::liveNames(glIsProgram);
    pass.draw(mPicture, TimeUnit());
    const auto buffers = kytest::newNames(buffersBefore, kytest::liveNames(glIsBuffer));
    const auto programs = kytest::newNames(programsBefore, kytest::liveNames(glIsProgram));
    ASSERT_EQ(buffers.size(), 1u);   // the quad
    ASSERT_EQ(programs.size(), 1u);  // the shader
    ASSERT_NE(pass.getDestination(), nullptr);
    // The name is saved now because getDestination() returns null once unprepare() has run.
    const GLuint framebuffer = pass.getDestination()->framebuffer();
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    pass.unprepare();
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsBuffer(buffers[0]));
    EXPECT_FALSE(glIsProgram(programs[0]));
    EXPECT_EQ(pass.getDestination(), nullptr);
    // unprepare() leaves the custom output alone and customOutput() still names it, which is how
    // the test gets back the texture it made inline.
    const GLuint output = pass.customOutput();
    glDeleteTextures(1, &output);
}

}  // namespace
