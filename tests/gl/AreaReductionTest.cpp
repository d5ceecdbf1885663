// A picture reduced by area means: the levels' sizes along each axis, their texels the means of
// what they stand for, a still picture (a version) kept between frames and a moving one (version 0)
// reduced again into the same targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Lines 2 texels wide, 20 apart, white on transparent black, and a soft orange ramp under half
// of them: each level's texel is the mean of the premultiplied colour under it (its light kept
// whatever the alpha around it), given premultiplied as asked, or straight.
TEST_F(AreaReductionTest, TheMeansAreOfPremultipliedColour) {
    constexpr int kW = 160, kH = 80, kOneIn = 8;
    Pixels picture;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (x % 20 < 2) {
                picture.insert(picture.end(), {255, 255, 255, 255});
            } else if (y >= kH / 2) {
                picture.insert(picture.end(), {255, 128, 0, static_cast<uint8_t>(x * 255 / (kW - 1))});
            } else {
                picture.insert(picture.end(), {0, 0, 0, 0});
            }
        }
    }
    // The premultiplied means, and the straight colour they stand for.
    const auto premultipliedMean = [&](int x, int y, int c) {
        double sum = 0.0;
        for (int j = 0; j < kOneIn; ++j) {
            for (int i = 0; i < kOneIn; ++i) {
                const uint8_t* p = kytest::pixelAt(picture, kW, x * kOneIn + i, y * kOneIn + j);
                sum += c == 3 ? p[3] : p[c] * (p[3] / 255.0);
            }
        }
        return sum / (kOneIn * kOneIn);
    };
    const GLuint texture = kytest::makeTextureRGBA(kW, kH, picture.data());
    for (AreaReduction::Colour colour : {AreaReduction::Colour::Premultiplied, AreaReduction::Colour::Straight}) {
        const bool straight = colour == AreaReduction::Colour::Straight;
        SCOPED_TRACE(straight ? "straight" : "premultiplied");
        AreaReduction reduction;
        const GLTexture reduced =
            reduction.reduce(GLTexture(texture, false), Vec2i(kW / kOneIn, kH / kOneIn), 0, colour);
        ASSERT_NE(reduced.id, 0u);
        ASSERT_EQ(sizeOf(reduced.id), Vec2i(kW / kOneIn, kH / kOneIn));
        const Pixels means = kytest::readTextureRGBA(reduced.id, kW / kOneIn, kH / kOneIn);
        double worst = 0.0;
        for (int y = 0; y < kH / kOneIn; ++y) {
            for (int x = 0; x < kW / kOneIn; ++x) {
                const uint8_t* got = kytest::pixelAt(means, kW / kOneIn, x, y);
                const double alpha = premultipliedMean(x, y, 3);
                worst = std::max(worst, std::fabs(got[3] - alpha));
                for (int c = 0; c < 3; ++c) {
                    const double want = premultipliedMean(x, y, c);
                    // Straight colour is as exact as its alpha lets the premultiplied levels be.
                    if (!straight) {
                        worst = std::max(worst, std::fabs(got[c] - want));
                    } else if (alpha >= 32.0) {
                        worst = std::max(worst, std::fabs(got[c] * alpha / 255.0 - want) / 2.0);
                    }
                }
            }
        }
        EXPECT_LE(worst, 1.5);
        // The lines alone (rows without the ramp): white wherever anything covers.
        if (straight) {
            for (int x = 0; x < kW / kOneIn; ++x) {
                const uint8_t* got = kytest::pixelAt(means, kW / kOneIn, x, 0);
                if (got[3] > 0) {
                    EXPECT_GE(got[0], 250) << x;
                }
            }
        }
    }
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An opaque picture's levels are what halving blits (the linear filter's means of straight
// colour, which opaque colour is) make of it, within the rounding of the filter's weights: odd
// sides and a kept axis too.
TEST_F(AreaReductionTest, AnOpaquePictureIsReducedAsBlitsReduceIt) {
    for (const Vec2i from : {Vec2i(96, 64), Vec2i(75, 41), Vec2i(64, 7)}) {
        SCOPED_TRACE(testing::Message() << from.x << " x " << from.y);
        Pixels noise;
        uint32_t state = 12345u;
        for (int i = 0; i < from.x * from.y; ++i) {
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                noise.push_back(static_cast<uint8_t>(state >> 24));
            }
            noise.push_back(255);
        }
        const GLuint picture = kytest::makeTextureRGBA(from.x, from.y, noise.data());
        AreaReduction reduction;
        const GLTexture reduced = reduction.reduce(GLTexture(picture, false), Vec2i(from.x / 4, from.y / 4), 0,
                                                   AreaReduction::Colour::Premultiplied);
        ASSERT_NE(reduced.id, 0u);
        const Vec2i size = sizeOf(reduced.id);
        // The same halvings blitted.
        GLuint framebuffers[2] = {0, 0};
        glGenFramebuffers(2, framebuffers);
        GLuint source = picture;
        Vec2i at = from;
        std::vector<GLuint> levels;
        while (at != size) {
            const Vec2i next(at.x / 2 >= size.x ? at.x / 2 : at.x, at.y / 2 >= size.y ? at.y / 2 : at.y);
            levels.push_back(kytest::makeTextureRGBA(next.x, next.y));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, levels.back(), 0);
            glBlitFramebuffer(0, 0, at.x, at.y, 0, 0, next.x, next.y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            source = levels.back();
            at = next;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(2, framebuffers);
        ASSERT_FALSE(levels.empty());
        const Pixels got = kytest::readTextureRGBA(reduced.id, size.x, size.y);
        const Pixels blitted = kytest::readTextureRGBA(source, size.x, size.y);
        ASSERT_EQ(got.size(), blitted.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(blitted[i])));
        EXPECT_LE(worst, 1);
        glDeleteTextures(static_cast<GLsizei>(levels.size()), levels.data());
        glDeleteTextures(1, &picture);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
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
