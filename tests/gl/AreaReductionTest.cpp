// A picture reduced by area means: the levels' sizes along each axis, their texels the means of
// what they stand for, a still picture (a version) kept between frames and a moving one (version 0)
// reduced again into the same targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PixelTestUtil.h"
#include "gl/AreaReduction.h"
#include "gl/CommonGl.h"
#include "gl/NearestSampling.h"
#include "support/GLTestContext.h"

using namespace Orrin::Core;

namespace {

using kytest::Pixels;

using AreaReductionTest = kytest::GLTest;

Vec2i sizeOf(GLuint texture) {
    Vec2i size;
    EXPECT_TRUE(NearestSampling::textureSize(texture, &size.x, &size.y));
    return size;
}

void fill(GLuint texture, int width, int height, const Pixels& pixels) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

// Columns of 0 and 200, rows alternately offset by 40: each 2 x 2 mean is 120 whatever is halved.
Pixels checks(int width, int height) {
    Pixels out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<uint8_t>((x % 2) * 200 + (y % 2 == 0 ? 20 : -20) + 20);
            out.insert(out.end(), {v, v, v, 255});
        }
    }
    return out;
}

TEST_F(AreaReductionTest, HalvesEachAxisWhileItStaysAtLeastTheSizeAsked) {
    struct Case {
        Vec2i from, asked, levels;
    };
    for (const Case& c : {Case{{64, 64}, {16, 16}, {16, 16}}, Case{{64, 64}, {20, 20}, {32, 32}},
                          Case{{64, 8}, {16, 8}, {16, 8}}, Case{{64, 64}, {40, 40}, {64, 64}}}) {
        SCOPED_TRACE(testing::Message() << c.from.x << " x " << c.from.y << " to " << c.asked.x << " x " << c.asked.y);
        const GLuint picture = kytest::makeTextureRGBA(c.from.x, c.from.y, checks(c.from.x, c.from.y).data());
        AreaReduction reduction;
        const GLTexture reduced = reduction.reduce(GLTexture(picture, false), c.asked);
        ASSERT_NE(reduced.id, 0u);
        EXPECT_EQ(reduced.id == picture, c.levels == c.from);
        EXPECT_EQ(sizeOf(reduced.id), c.levels);
        if (reduced.id != picture) {
            const Pixels means = kytest::readTextureRGBA(reduced.id, c.levels.x, c.levels.y);
            // Along a kept axis (the 8 rows), a texel is the mean of two columns only: 100 + 20 or - 20.
            const bool rowsKept = c.levels.y == c.from.y;
            int worst = 0;
            for (int y = 0; y < c.levels.y; ++y) {
                const int want = rowsKept ? (y % 2 == 0 ? 140 : 100) : 120;
                for (int x = 0; x < c.levels.x; ++x) {
                    worst = std::max(worst, std::abs(kytest::pixelAt(means, c.levels.x, x, y)[0] - want));
                }
            }
            EXPECT_LE(worst, 1);
        }
        glDeleteTextures(1, &picture);
    }
}

// A still picture's means are made once for its version: a frame of the same version reads the
// levels kept (no pass, no new target); a new version is reduced into the same targets, and so is
// a picture of no version at every frame.
TEST_F(AreaReductionTest, AStillPictureIsReducedOnceAMovingOneIntoTheSameTargets) {
    constexpr int kSide = 64;
    const GLuint picture =
        kytest::makeTextureRGBA(kSide, kSide, kytest::solidRGBA(kSide, kSide, {10, 20, 30, 255}).data());
    AreaReduction reduction;
    const auto firstTexel = [](const GLTexture& t) {
        const Pixels p = kytest::readTextureRGBA(t.id, kSide / 4, kSide / 4);
        return int(p[0]);
    };
    const GLTexture first = reduction.reduce(GLTexture(picture, false), Vec2i(16, 16), 7);
    ASSERT_NE(first.id, 0u);
    ASSERT_NE(first.id, picture);
    EXPECT_EQ(firstTexel(first), 10);

    // The same version: the picture is taken as unchanged, its means as they were.
    fill(picture, kSide, kSide, kytest::solidRGBA(kSide, kSide, {90, 20, 30, 255}));
    const GLTexture kept = reduction.reduce(GLTexture(picture, false), Vec2i(16, 16), 7);
    EXPECT_EQ(kept.id, first.id);
    EXPECT_EQ(firstTexel(kept), 10);

    // A new version, then no version (a moving picture): reduced again into the same target.
    const GLTexture next = reduction.reduce(GLTexture(picture, false), Vec2i(16, 16), 8);
    EXPECT_EQ(next.id, first.id);
    EXPECT_EQ(firstTexel(next), 90);
    for (uint8_t red : {150, 210}) {
        fill(picture, kSide, kSide, kytest::solidRGBA(kSide, kSide, {red, 20, 30, 255}));
        const GLTexture moving = reduction.reduce(GLTexture(picture, false), Vec2i(16, 16));
        EXPECT_EQ(moving.id, first.id);
        EXPECT_EQ(firstTexel(moving), red);
    }
    reduction.release();
    EXPECT_FALSE(glIsTexture(first.id));
    glDeleteTextures(1, &picture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
