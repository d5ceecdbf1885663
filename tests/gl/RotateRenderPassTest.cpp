// The rotate pass against ImageMagick's rotation of the same picture.
#include <string>
#include <vector>

#include "RenderTestUtil.h"
#include "gl/CommonGl.h"
#include "gl/RotateRenderPass.h"
#include "source/ImageTexture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;
using kytest::reverseRows;

namespace {

// The table pins how an angle is rounded to a quarter turn. Each range takes in its upper end, so
// 45 is still no rotation and 46 is already a quarter. Angles outside one turn behave like their
// equivalent within it: -45 counts as 315 and gives RotationThreeQuarter, -44 counts as 316 and
// gives RotationNone.
TEST(RotateRenderPassTypes, DegreesGiveTypeAndSize) {
    struct Case {
        int degrees;
        RotationType type;
    } cases[] = {
        {0, RotationNone},           {45, RotationNone},  {46, RotationQuarter},       {90, RotationQuarter},
        {135, RotationQuarter},      {136, RotationHalf}, {225, RotationHalf},         {226, RotationThreeQuarter},
        {315, RotationThreeQuarter}, {316, RotationNone}, {-90, RotationThreeQuarter}, {450, RotationQuarter},
        {-45, RotationThreeQuarter}, {-44, RotationNone}, {-135, RotationHalf},        {-134, RotationThreeQuarter},
        {720, RotationNone}};
    for (const Case& c : cases) {
        RotateRenderPass pass(1920, 1080, c.degrees);
        EXPECT_EQ(pass.rotationType(), c.type) << c.degrees;
        const bool swapped = c.type == RotationQuarter || c.type == RotationThreeQuarter;
        EXPECT_EQ(pass.width(false), swapped ? 1080 : 1920) << c.degrees;
        EXPECT_EQ(pass.height(false), swapped ? 1920 : 1080) << c.degrees;
        // The target is made by drawing, not by the constructor, so a pass that has not drawn yet
        // reports texture 0.
        EXPECT_EQ(pass.getRotatedTexture().id, 0u);
    }
}

class RotateRenderPassTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        mPng = mDir.file("x.png");
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can rely on
        // the picture being there. Its sides differ, which makes an exchanged width and height
        // show up.
        ASSERT_TRUE(kytest::writeMagickPicture(mPng, kytest::rgbaPattern(7, 5), 7, 5));
    }
    kytest::TempDir mDir;
    std::string mPng;
};

TEST_F(RotateRenderPassTest, MatchesImageMagickRotation) {
    GLTexture upright;  // GL row 0 is the picture's bottom row
    ASSERT_TRUE(UpdateImageTexture(mPng, &upright, nullptr, nullptr));
    ASSERT_FALSE(upright.flip);
    // The same picture stored top row first, marked flipped.
    const auto topFirst = kytest::magickRGBA(mPng);
    const GLTexture flipped(kytest::makeTextureRGBA(7, 5, topFirst.data()), true);

    for (int degrees : {0, 90, 180, 270}) {
        const auto rotated = kytest::magickRGBA(mPng, "-rotate " + std::to_string(degrees));
        const bool swapped = degrees == 90 || degrees == 270;
        const int w = swapped ? 5 : 7;
        const int h = swapped ? 7 : 5;
        ASSERT_EQ(rotated.size(), static_cast<size_t>(w * h * 4));
        // The braces copy both GLTexture values, and the copies carry the same GL names. The names
        // are therefore deleted once, after the loops.
        for (const GLTexture& input : {upright, flipped}) {
            RotateRenderPass pass(7, 5, degrees);
            pass.draw(input, TimeUnit());
            EXPECT_EQ(kytest::boundFramebuffer(), 0);
            const GLTexture out = pass.getRotatedTexture();
            ASSERT_NE(out.id, 0u);
            EXPECT_FALSE(out.flip);
            // Unlike the framebuffer binding, the viewport is not put back: it stays at the size
            // of the rotated picture.
            EXPECT_EQ(kytest::viewport(), (std::vector<GLint>{0, 0, w, h}));
            // ImageMagick delivers the top row first and GL reads the bottom row first, so the
            // expected rows are reversed.
            EXPECT_EQ(kytest::readTextureRGBA(out.id, w, h), reverseRows(rotated, w, h))
                << degrees << " degrees, input flip " << input.flip;
        }
    }
    glDeleteTextures(1, &upright.id);
    glDeleteTextures(1, &flipped.id);
}

TEST_F(RotateRenderPassTest, UnprepareReleasesTheTargetAndTextureZeroDrawsNothing) {
    GLTexture picture;
    ASSERT_TRUE(UpdateImageTexture(mPng, &picture, nullptr, nullptr));
    RotateRenderPass pass(7, 5, RotationHalf);
    pass.draw(GLTexture(), TimeUnit());
    EXPECT_EQ(kytest::boundFramebuffer(), 0);

    // The snapshots are taken after the empty draw, so the buffer and the program counted below
    // belong to the draw with a real picture.
    const auto buffersBefore = kytest::liveNames(glIsBuffer);
    const auto programsBefore = kytest::liveNames(glIsProgram);
    pass.draw(picture, TimeUnit());
    const auto buffers = kytest::newNames(buffersBefore, kytest::liveNames(glIsBuffer));
    const auto programs = kytest::newNames(programsBefore, kytest::liveNames(glIsProgram));
    ASSERT_EQ(buffers.size(), 1u);
    ASSERT_EQ(programs.size(), 1u);
    // The name is kept here because the pass reports 0 once it is unprepared.
    const GLuint texture = pass.getRotatedTexture().id;
    ASSERT_NE(texture, 0u);
    pass.unprepare();
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsBuffer(buffers[0]));
    // GL keeps a deleted program alive while it is current, so this also needs the pass to have
    // left its program unused.
    EXPECT_FALSE(glIsProgram(programs[0]));
    EXPECT_EQ(pass.getRotatedTexture().id, 0u);

    pass.draw(picture, TimeUnit());  // made again
    const auto rotated = kytest::magickRGBA(mPng, "-rotate 180");
    EXPECT_EQ(kytest::readTextureRGBA(pass.getRotatedTexture().id, 7, 5), reverseRows(rotated, 7, 5));
    glDeleteTextures(1, &picture.id);
}

}  // namespace
