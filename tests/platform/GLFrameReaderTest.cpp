#include "platform/GLFrameReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/TimeUnit.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/FullScreenRenderPass.h"
#include "platform/GLContextPool.h"
#include "render/RenderManager.h"
#include "support/GLTestContext.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {
class GLFrameReaderTest : public kytest::GLTest {};

// A frame of one colour whose top row (GL's highest y) is white.
void drawWithWhiteTop(GLuint framebuffer, int w, int h, float red, float green, float blue) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(red, green, blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, h - 1, w, 1);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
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
        drawWithWhiteTop((n % 2) ? outside : reader.framebuffer(), w, h, n / 4.0f, 1.0f - n / 4.0f, 0.5f);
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

// Frames lent to a consumer on another thread that keeps them until it holds the whole ring: the GL
// thread waits for a buffer to come back instead of reading over a lent one, and every frame
// arrives once, in order, with its own pixels.
TEST_F(GLFrameReaderTest, LentFramesComeBackFromAnotherThreadBeforeTheirBufferIsReused) {
    const int w = 8, h = 4, ring = 3, frames = 10;
    GLFrameReader reader(w, h, ring);
    ASSERT_TRUE(reader.prepare());

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<GLFrameReader::Lease> arrived;
    bool ended = false;
    std::vector<int64_t> order;
    std::vector<int> red;
    size_t mostHeld = 0;
    std::thread consumer([&] {
        std::vector<GLFrameReader::Lease> held;
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return !arrived.empty() || ended; });
            while (!arrived.empty()) {
                GLFrameReader::Lease lease = std::move(arrived.front());
                arrived.pop_front();
                order.push_back(lease.frameIndex());
                red.push_back(lease.pixels()[lease.format() == Mp4PixelFormat::BGRA ? 2 : 0]);
                held.push_back(std::move(lease));
            }
            mostHeld = std::max(mostHeld, held.size());
            // Everything goes back at once when the whole ring is held, or at the end.
            if (held.size() == size_t(ring) || ended) held.clear();
            if (ended && arrived.empty()) return;
        }
    });
    const GLFrameReader::Lender lend = [&](GLFrameReader::Lease lease) {
        std::lock_guard<std::mutex> lock(mutex);
        arrived.push_back(std::move(lease));
        changed.notify_all();
        return true;
    };
    for (int n = 0; n < frames; ++n) {
        glBindFramebuffer(GL_FRAMEBUFFER, reader.framebuffer());
        glViewport(0, 0, w, h);
        glClearColor(n * 20 / 255.0f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ASSERT_TRUE(reader.readFrame(n, lend));
        EXPECT_LE(reader.lentFrames() + reader.pendingFrames(), size_t(ring));
    }
    ASSERT_TRUE(reader.flush(lend));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }
    consumer.join();
    reader.release();  // every lease is back
    EXPECT_EQ(reader.lentFrames(), 0u);
    ASSERT_EQ(order.size(), size_t(frames));
    for (int n = 0; n < frames; ++n) {
        EXPECT_EQ(order[n], n);
        EXPECT_NEAR(red[n], n * 20, 1) << "frame " << n;
    }
    EXPECT_EQ(mostHeld, size_t(ring)) << "the reader lent out its whole ring and then waited";
}

namespace {
// The reading thread takes its context from the pool, whose contexts share one share group: the
// drawing side runs on a pool context too, as an export's GL thread does.
class GLFrameReaderThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        mContext = GLContextGet(0, 0, nullptr);
        ASSERT_NE(mContext, nullptr);
        GLContextMakeCurrent(mContext);
    }
    void TearDown() override {
        if (mContext) GLContextDoneUse(mContext);
    }
    void* mContext = nullptr;
};

GLuint makeDrawable(int w, int h, GLuint* renderbuffer) {
    GLuint framebuffer = 0;
    glGenRenderbuffers(1, renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *renderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return framebuffer;
}

// A frame of colour n with a white top row.
void drawFrame(GLuint framebuffer, int w, int h, int n) {
    drawWithWhiteTop(framebuffer, w, h, n * 20 / 255.0f, 0.25f, 0.75f);
}
}  // namespace

// Frames drawn straight into the reader's ring (a drawable of the caller's) and frames copied from
// the reader's own target alternate: each is read on the reader's thread and comes out once, in
// order, with its own pixels; a refusing lender stops the reader; after the thread stops, frames
// are read on the calling thread again.
TEST_F(GLFrameReaderThreadTest, FramesAreReadOnTheReadersThreadInOrder) {
    const int w = 8, h = 4, frames = 10;
    GLuint colour = 0;
    const GLuint drawable = makeDrawable(w, h, &colour);
    GLFrameReader reader(w, h, 3);
    ASSERT_TRUE(reader.prepare());
    ASSERT_TRUE(reader.readOnThreadOfItsOwn(2));
    ASSERT_TRUE(reader.readsOnThreadOfItsOwn());

    struct Got {
        int64_t index;
        int red, green, topRed;
        bool otherThread;
    };
    std::mutex mutex;
    std::vector<Got> got;
    bool refuse = false;
    const std::thread::id drawing = std::this_thread::get_id();
    const GLFrameReader::Lender lend = [&](GLFrameReader::Lease lease) {
        const int r = lease.format() == Mp4PixelFormat::BGRA ? 2 : 0;
        const uint8_t* top = lease.pixels() + size_t(lease.stride()) * (h - 1);
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(
            {lease.frameIndex(), lease.pixels()[r], lease.pixels()[1], top[r], std::this_thread::get_id() != drawing});
        return !refuse;
    };
    for (int n = 0; n < frames; ++n) {
        if (n % 2 == 0) {
            ASSERT_TRUE(reader.drawNextInto(drawable));
            drawFrame(drawable, w, h, n);
            ASSERT_TRUE(reader.readFrame(n, lend, drawable));
        } else {
            drawFrame(reader.framebuffer(), w, h, n);
            // A scissor box left on by the drawing does not clip the copy, and stays on.
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 1, 1);
            ASSERT_TRUE(reader.readFrame(n, lend));
            EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
            glDisable(GL_SCISSOR_TEST);
        }
    }
    ASSERT_TRUE(reader.flush(lend));
    EXPECT_EQ(reader.pendingFrames(), 0u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(got.size(), size_t(frames));
        for (int n = 0; n < frames; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(got[n].index, n);
            EXPECT_NEAR(got[n].red, n * 20, 1);
            EXPECT_NEAR(got[n].green, 64, 1);
            EXPECT_EQ(got[n].topRed, 255);  // rows bottom-up, as GL gives them
            EXPECT_TRUE(got[n].otherThread);
        }
        refuse = true;
    }
    // The lender refuses: the reader reports it at the next call.
    ASSERT_TRUE(reader.drawNextInto(drawable));
    drawFrame(drawable, w, h, 10);
    reader.readFrame(10, lend, drawable);
    EXPECT_FALSE(reader.flush(lend));
    EXPECT_FALSE(reader.readFrame(11, lend));

    // The caller takes its colour back before the thread goes; reading is synchronous again.
    glBindFramebuffer(GL_FRAMEBUFFER, drawable);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    reader.stopReadingThread();
    EXPECT_FALSE(reader.readsOnThreadOfItsOwn());
    int red = -1;
    const auto consumer = [&](const uint8_t* p, int, Mp4PixelFormat format, int64_t) {
        red = p[format == Mp4PixelFormat::BGRA ? 2 : 0];
        return true;
    };
    drawFrame(drawable, w, h, 12);
    ASSERT_TRUE(reader.readFrame(12, consumer, drawable));
    ASSERT_TRUE(reader.flush(consumer));
    EXPECT_NEAR(red, 240, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    reader.release();
    glDeleteFramebuffers(1, &drawable);
    glDeleteRenderbuffers(1, &colour);
}

// A consumer that holds every frame it was lent: the reading thread waits for memory with a frame
// in hand and another queued. Stopping then drops those two without waiting for the consumer, the
// frames already lent stay readable until they are given back, and release waits for them.
TEST_F(GLFrameReaderThreadTest, StoppingDropsQueuedFramesAndKeepsLentOnes) {
    const int w = 8, h = 4, ring = 2;
    GLFrameReader reader(w, h, ring);
    ASSERT_TRUE(reader.prepare());
    ASSERT_TRUE(reader.readOnThreadOfItsOwn(2));
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<GLFrameReader::Lease> held;
    const GLFrameReader::Lender keep = [&](GLFrameReader::Lease lease) {
        std::lock_guard<std::mutex> lock(mutex);
        held.push_back(std::move(lease));
        changed.notify_all();
        return true;
    };
    // Two frames fill the memory ring; the third is taken and waits for memory, the fourth waits
    // in the queue with the second renderbuffer.
    for (int n = 0; n < 4; ++n) {
        drawFrame(reader.framebuffer(), w, h, n);
        ASSERT_TRUE(reader.readFrame(n, keep));
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held.size() == size_t(ring); }));
    }
    EXPECT_EQ(reader.lentFrames(), size_t(ring));
    // The second frame counts as being read until its lender returned: the third is taken and the
    // fourth still queued a moment later.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reader.pendingFrames() != 2u && std::chrono::steady_clock::now() < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reader.pendingFrames(), 2u);
    reader.stopReadingThread();
    EXPECT_EQ(reader.pendingFrames(), 0u);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(held.size(), size_t(ring));
    for (int n = 0; n < ring; ++n) {
        EXPECT_EQ(held[n].frameIndex(), n);
        EXPECT_NEAR(held[n].pixels()[held[n].format() == Mp4PixelFormat::BGRA ? 2 : 0], n * 20, 1);
    }
    std::thread giveBack([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held.clear();
    });
    reader.release();  // waits for the two leases
    giveBack.join();
    EXPECT_EQ(reader.lentFrames(), 0u);
}

// A composition's finished picture exchanged for the texture of the ring that the frame was to be
// drawn into: the reading thread lays it over the background as the composition's output pass
// does (the pass itself, drawn into a framebuffer, is the reference), for an opaque, a
// half-transparent and a transparent background. The texture given in exchange is another one;
// a picture of another size, or one offered with no texture of the ring attached, is refused.
TEST_F(GLFrameReaderThreadTest, AnExchangedPictureIsLaidOverTheBackgroundAsTheOutputPassLaysIt) {
    const int w = 8, h = 2;
    // Alphas from none to full over colours of every strength; the first row opaque.
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    const uint8_t alphas[] = {0, 1, 40, 128, 200, 254, 255, 90};
    for (int i = 0; i < w * h; ++i) {
        uint8_t* p = &pixels[size_t(i) * 4];
        p[0] = uint8_t(i * 17);
        p[1] = uint8_t(255 - i * 13);
        p[2] = uint8_t(i * 29 % 256);
        p[3] = i < w ? 255 : alphas[i % w];
    }
    const Color backgrounds[] = {{0.2f, 0.4f, 0.6f, 1.0f}, {0.9f, 0.1f, 0.3f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    Config config(w, h, 25.0, 50, "main", TemplateNormal);
    RenderManager manager(&config, false, 0u, -1);
    GLuint referenceColour = 0, colour = 0;
    const GLuint reference = makeDrawable(w, h, &referenceColour);
    const GLuint drawable = makeDrawable(w, h, &colour);
    const GLuint source = CreateTexture(w, h, true, pixels.data());
    FullScreenRenderPass pass(&manager, false, 0u, static_cast<int>(reference));

    GLFrameReader reader(w, h, 3);
    ASSERT_TRUE(reader.prepare());
    ASSERT_TRUE(reader.readOnThreadOfItsOwn(2));
    EXPECT_EQ(reader.exchangePicture(source, w, h, backgrounds[0]), 0u) << "no texture of the ring attached";
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> got;  // R, G, B, A as read
    const GLFrameReader::Lender lend = [&](GLFrameReader::Lease lease) {
        std::vector<uint8_t> rgba(lease.pixels(), lease.pixels() + size_t(w) * h * 4);
        if (lease.format() == Mp4PixelFormat::BGRA) {
            for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
        }
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(std::move(rgba));
        return true;
    };
    std::vector<std::vector<uint8_t>> expected;
    for (size_t n = 0; n < std::size(backgrounds); ++n) {
        pass.setBackgroundColor(backgrounds[n]);
        pass.draw(GLTexture(source, false), TimeUnit());
        std::vector<uint8_t> drawn(size_t(w) * h * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, reference);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        expected.push_back(drawn);

        ASSERT_TRUE(reader.drawNextInto(drawable));
        EXPECT_EQ(reader.exchangePicture(source, w + 1, h, backgrounds[n]), 0u) << "another size";
        // The composition's picture, made as a composition makes it, goes; another comes back.
        const GLuint finished = CreateTexture(w, h, true, pixels.data());
        const GLuint given = reader.exchangePicture(finished, w, h, backgrounds[n]);
        EXPECT_NE(given, 0u);
        EXPECT_NE(given, finished);
        ASSERT_TRUE(reader.readFrame(int64_t(n), lend, drawable));
        glDeleteTextures(1, &given);
    }
    ASSERT_TRUE(reader.flush(lend));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(got.size(), std::size(backgrounds));
        for (size_t n = 0; n < got.size(); ++n) {
            for (size_t i = 0; i < got[n].size(); ++i) {
                EXPECT_NEAR(got[n][i], expected[n][i], 1)
                    << "background " << n << ", pixel " << i / 4 << ", channel " << i % 4;
            }
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawable);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    reader.release();
    pass.unprepare();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &source);
    glDeleteFramebuffers(1, &drawable);
    glDeleteFramebuffers(1, &reference);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &referenceColour);
}
