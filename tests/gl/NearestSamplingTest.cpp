// Nearest filtering lasts exactly as long as the scope, and the texture's own filters come back.
#include <gtest/gtest.h>

#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/NearestSampling.h"
#include "support/GLTestContext.h"

using namespace Orrin::Core;

namespace {

using NearestSamplingTest = kytest::GLTest;

GLint filterOf(GLuint texture, GLenum which) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
    return value;
}

TEST_F(NearestSamplingTest, NearestInsideTheScopeOwnFiltersAfter) {
    const GLuint linear = CreateTexture(4, 4, true, nullptr);
    GLuint mipmapped = CreateTexture(4, 4, true, nullptr);
    glBindTexture(GL_TEXTURE_2D, mipmapped);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    for (GLuint texture : {linear, mipmapped}) {
        const GLint min = filterOf(texture, GL_TEXTURE_MIN_FILTER);
        const GLint mag = filterOf(texture, GL_TEXTURE_MAG_FILTER);
        {
            const NearestSampling scope(texture);
            EXPECT_EQ(filterOf(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
            EXPECT_EQ(filterOf(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
        }
        EXPECT_EQ(filterOf(texture, GL_TEXTURE_MIN_FILTER), min);
        EXPECT_EQ(filterOf(texture, GL_TEXTURE_MAG_FILTER), mag);
    }
    EXPECT_EQ(filterOf(mipmapped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    { const NearestSampling none(0); }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &linear);
    glDeleteTextures(1, &mipmapped);
}

// The size query behind the one-texel-a-pixel tests: the driver's own answer, none for no texture,
// and a full-viewport quad reads one texel a pixel only at the viewport's own size.
TEST_F(NearestSamplingTest, TextureSizeAndTheViewportItFills) {
    const GLuint wide = CreateTexture(7, 3, true, nullptr);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(NearestSampling::textureSize(wide, &width, &height)) << glGetString(GL_VERSION);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 3);
    EXPECT_FALSE(NearestSampling::textureSize(0, &width, &height));
    glViewport(0, 0, 7, 3);
    EXPECT_TRUE(NearestSampling::fillsViewport(wide));
    glViewport(0, 0, 14, 6);
    EXPECT_FALSE(NearestSampling::fillsViewport(wide));
    glViewport(0, 0, 7, 4);
    EXPECT_FALSE(NearestSampling::fillsViewport(wide));
    EXPECT_FALSE(NearestSampling::fillsViewport(0));
    // The texture bound before the query is bound again.
    const GLuint other = CreateTexture(2, 2, true, nullptr);
    glBindTexture(GL_TEXTURE_2D, other);
    NearestSampling::textureSize(wide, &width, &height);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &wide);
    glDeleteTextures(1, &other);
}

}  // namespace
