#include "platform/GLFrameReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/Driver.h"
#include "support/GLTestContext.h"

using namespace Orrin::Core;

namespace {
class GLFrameReaderTest : public kytest::GLTest {};
}  // namespace

TEST_F(GLFrameReaderTest, FramesComeOutInOrderOneRingBehind) {
    // An outside framebuffer (as the edit export reads its own copy target) and the reader's own.
    const int w = 8, h = 4;
    GLuint texture = kytest::makeTextureRGBA(w, h);
    GLuint outside = 0;
    glGenFramebuffers(1, &outside);
    glBindFramebuffer(GL_FRAMEBUFFER, outside);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

    GLFrameReader reader(w, h, 2);
    ASSERT_TRUE(reader.prepare());
    ASSERT_NE(reader.renderTexture(), 0u);
    struct Got {
        int64_t index;
        uint8_t r, g, b;
        uint8_t topR;  // first byte of the last row (GL's top row)
    };
    std::vector<Got> got;
    auto consumer = [&](const uint8_t* p, int stride, Mp4PixelFormat format, int64_t index) {
        EXPECT_EQ(stride, w * 4);
        const int r = format == Mp4PixelFormat::BGRA ? 2 : 0, b = 2 - r;
        const uint8_t* top = p + size_t(stride) * (h - 1);
        got.push_back({index, p[r], p[1], p[b], top[r]});
        return true;
    };
    for (int n = 0; n < 5; ++n) {
        const GLuint target = (n % 2) ? outside : reader.framebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(n / 4.0f, 1.0f - n / 4.0f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The top row (highest y) in white.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, h - 1, w, 1);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ASSERT_TRUE(reader.readFrame(n, consumer, (n % 2) ? outside : 0));
        // A frame is handed over once its read has completed, at a later call; the ring of two
        // holds at most two frames back, so the third read hands over the first at the latest.
        EXPECT_GE(got.size(), size_t(std::max(0, n - 1)));
        EXPECT_LE(got.size(), size_t(n));
        EXPECT_EQ(got.size() + reader.pendingFrames(), size_t(n + 1));
    }
    ASSERT_TRUE(reader.flush(consumer));
    ASSERT_EQ(got.size(), 5u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(got[n].index, n);
        EXPECT_NEAR(got[n].r, n / 4.0 * 255, 1);
        EXPECT_NEAR(got[n].g, (1 - n / 4.0) * 255, 1);
        EXPECT_NEAR(got[n].b, 128, 1);
        EXPECT_EQ(got[n].topR, 255);  // rows bottom-up, as GL gives them
    }
    // A consumer that refuses stops the reader.
    ASSERT_TRUE(reader.readFrame(5, consumer));
    EXPECT_FALSE(reader.flush([](const uint8_t*, int, Mp4PixelFormat, int64_t) { return false; }));
    reader.release();
    EXPECT_EQ(reader.renderTexture(), 0u);
    EXPECT_EQ(reader.framebuffer(), 0u);
    glDeleteFramebuffers(1, &outside);
    glDeleteTextures(1, &texture);
}
