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

}  // namespace
