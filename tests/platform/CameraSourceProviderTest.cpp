// The camera provider: its size table, what it hands out before the first frame, the exchange of
// requested frames between the capture thread and the drawing thread (one frame per request, a
// replaced frame released once, the first frame after a switch dropped, copies freed with free),
// and that exchange run against a live feed from another thread, clean under ThreadSanitizer.
#include "platform/CameraSourceProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gl/KyPixelData.h"
#include "platform/CameraFeed.h"
#include "platform/PatternCameraFeed.h"
#include "support/GLTestContext.h"

using namespace Orrin::Core;

namespace {

// A feed whose frames the test hands in one by one; push returns once the capture thread has
// passed the frame to the provider (it has come back for the next one).
class ManualFeed : public CameraFeed {
public:
    ManualFeed(int width, int height) : CameraFeed(width, height, 30) {}
    ~ManualFeed() override { stop(); }
    // A frame of one colour (B, G, R, A bytes in one word); its ownership goes to the feed.
    std::shared_ptr<KyPixelData> frame(uint32_t bgra) {
        std::shared_ptr<KyPixelData> f = newFrame();
        auto* p = reinterpret_cast<uint32_t*>(f->data);
        for (int i = 0; i < width() * height(); ++i) p[i] = bgra;
        return f;
    }
    void push(std::shared_ptr<KyPixelData> f) {
        std::unique_lock<std::mutex> lock(mMutex);
        const int64_t before = mTaken;
        mQueue.push_back(std::move(f));
        mWake.notify_all();
        // Taken, and the capture thread asks again: the sink has run.
        mWake.wait(lock, [&] { return mTaken > before && mWaiting; });
    }

protected:
    void interrupt() override {
        std::lock_guard<std::mutex> lock(mMutex);
        mWake.notify_all();
    }
    std::shared_ptr<KyPixelData> captureFrame() override {
        std::unique_lock<std::mutex> lock(mMutex);
        mWaiting = true;
        mWake.notify_all();
        mWake.wait(lock, [&] { return !mQueue.empty() || stopping(); });
        mWaiting = false;
        if (mQueue.empty()) return nullptr;
        std::shared_ptr<KyPixelData> f = std::move(mQueue.front());
        mQueue.pop_front();
        ++mTaken;
        return f;
    }

private:
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::shared_ptr<KyPixelData>> mQueue;
    int64_t mTaken = 0;
    bool mWaiting = false;
};

class CameraSourceProviderTest : public kytest::GLTest {};

}  // namespace

TEST(CameraSourceProviderSize, SizeChoicesAndTheDefaultOutsideTheTable) {
    struct Case {
        int choice, width, height;
    };
    // Outside the table the metadata's answer (720 × 1280) is kept, and the capture uses it too.
    for (const Case c :
         {Case{0, 480, 640}, Case{1, 720, 1280}, Case{2, 1080, 1920}, Case{5, 720, 1280}, Case{-1, 720, 1280}}) {
        CameraSourceProvider provider(nullptr, 25, c.choice, true, nullptr);
        EXPECT_EQ(provider.getMetadata().width, c.width) << c.choice;
        EXPECT_EQ(provider.getMetadata().height, c.height) << c.choice;
        EXPECT_EQ(provider.getMetadata().frameRate, 25.0);
        EXPECT_EQ(provider.getMetadata().frameCount, 0) << "a live source";
        EXPECT_EQ(provider.getMetadata().colorFormat, ColorFormatRGBA);
    }
}

TEST(CameraSourceProviderSize, BeforeTheFirstFrameTheTextureNameIsZero) {
    CameraSourceProvider provider(nullptr, 30, 0, true, std::make_unique<PatternCameraFeed>(480, 640, 30));
    GLTexture texture(7, false);
    EXPECT_FALSE(provider.isValid()) << "not started";
    EXPECT_EQ(provider.outputColorFormat(), ColorFormatUnknown);
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit()));
    EXPECT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
}

TEST_F(CameraSourceProviderTest, OneFramePerRequestEachReleasedOnceAndTheFirstAfterASwitchDropped) {
    auto owned = std::make_unique<ManualFeed>(8, 4);
    ManualFeed& feed = *owned;
    CameraSourceProvider provider(nullptr, 30, 0, true, std::move(owned));
    provider.start();
    ASSERT_TRUE(provider.isValid());
    EXPECT_EQ(provider.outputColorFormat(), ColorFormatRGBA);

    // The camera's first frame is kept though nobody asked for it yet, and is not replaced by the
    // next one before it is taken: the first picture drawn is the camera's first.
    GLTexture texture;
    std::weak_ptr<KyPixelData> second;
    feed.push(feed.frame(0xFF808080));
    {
        auto f = feed.frame(0xFF000000);
        second = f;
        feed.push(std::move(f));
    }
    EXPECT_EQ(provider.framesDelivered(), 1);
    EXPECT_TRUE(second.expired());
    ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_EQ(provider.framesShown(), 1);
    unsigned char* copy = provider.getCurrentFrameData();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 0x80) << "the first, grey, frame";
    std::free(copy);

    // Not asked for: dropped, and released.
    std::weak_ptr<KyPixelData> unasked;
    {
        auto f = feed.frame(0xFF0000FF);
        unasked = f;
        feed.push(std::move(f));
    }
    EXPECT_EQ(provider.framesDelivered(), 1);
    EXPECT_TRUE(unasked.expired());

    // One request, one delivery: the second frame waits for the next request.
    provider.readFrame(nullptr, TimeUnit());
    feed.push(feed.frame(0xFF00FF00));
    feed.push(feed.frame(0xFFFF0000));
    EXPECT_EQ(provider.framesDelivered(), 2);
    ASSERT_TRUE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    EXPECT_NE(texture.id, 0u);
    EXPECT_EQ(provider.framesShown(), 2);
    // The copy is malloc'ed: the media source frees it with free.
    copy = provider.getCurrentFrameData();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 0x00);
    EXPECT_EQ(copy[1], 0xFF) << "the green frame, B G R A";
    std::free(copy);

    // Asked again before the texture work ran: the later frame replaces the earlier, which is
    // released then, and only the later one is shown.
    std::weak_ptr<KyPixelData> replaced;
    provider.readFrame(nullptr, TimeUnit());
    {
        auto f = feed.frame(0xFFFF0000);
        replaced = f;
        feed.push(std::move(f));
    }
    provider.readFrame(nullptr, TimeUnit());
    feed.push(feed.frame(0xFF0000FF));
    EXPECT_TRUE(replaced.expired());
    provider.updateTextureWithCurrentFrameData(nullptr, &texture);
    copy = provider.getCurrentFrameData();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 0xFF) << "the later, blue, frame";
    EXPECT_EQ(copy[2], 0x00);
    std::free(copy);
    EXPECT_EQ(provider.framesShown(), 3);

    // The same side changes nothing; a real switch drops exactly the first frame after it.
    provider.setPosition(true);
    provider.readFrame(nullptr, TimeUnit());
    feed.push(feed.frame(0xFF00FF00));
    provider.updateTextureWithCurrentFrameData(nullptr, &texture);
    EXPECT_EQ(provider.framesShown(), 4);
    provider.setPosition(false);
    EXPECT_FALSE(provider.isBack());
    provider.readFrame(nullptr, TimeUnit());
    feed.push(feed.frame(0xFFFFFFFF));
    provider.updateTextureWithCurrentFrameData(nullptr, &texture);
    EXPECT_EQ(provider.framesShown(), 4) << "dropped";
    provider.readFrame(nullptr, TimeUnit());
    feed.push(feed.frame(0xFFFFFFFF));
    provider.updateTextureWithCurrentFrameData(nullptr, &texture);
    EXPECT_EQ(provider.framesShown(), 5);

    provider.stop();
    EXPECT_FALSE(provider.isValid());
}

TEST_F(CameraSourceProviderTest, LiveFeedAndDrawingThreadExchangeFramesWhileTheHostSteers) {
    // A fast pattern feed delivers on its own thread while this (the drawing) thread asks, makes
    // textures and copies, and a host thread mirrors, focuses and switches the camera.
    auto owned = std::make_unique<PatternCameraFeed>(16, 16, 240);
    PatternCameraFeed& feed = *owned;
    CameraSourceProvider provider(nullptr, 240, 0, true, std::move(owned));
    provider.start();
    std::atomic<bool> done{false};
    std::thread host([&] {
        int i = 0;
        while (!done) {
            provider.videoMirrored((i & 1) != 0);
            provider.focusAt(i, i + 1);
            if (i % 20 == 0) provider.setPosition((i / 20) % 2 == 0);
            ++i;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    GLTexture texture;
    // Bounded by a count of frames, not by time.
    for (int draws = 0; provider.framesShown() < 30 && draws < 200000; ++draws) {
        provider.readFrame(nullptr, TimeUnit());
        provider.updateTextureWithCurrentFrameData(nullptr, &texture);
        std::free(provider.getCurrentFrameData());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
    host.join();
    EXPECT_GE(provider.framesShown(), 30);
    EXPECT_LE(provider.framesShown(), provider.framesDelivered());
    EXPECT_NE(texture.id, 0u);
    EXPECT_GE(feed.focusX(), 0);
    provider.stop();
}

TEST(CameraFeedTest, PatternMirrorsAndFilesAndDevicesThatDoNotOpenGiveNoFeed) {
    // The pattern: white on the left, black on the right; mirrored, the other way round.
    for (const bool mirrored : {false, true}) {
        PatternCameraFeed feed(64, 8, 120);
        feed.setMirrored(mirrored);
        std::mutex m;
        std::condition_variable cv;
        std::shared_ptr<KyPixelData> first;
        ASSERT_TRUE(feed.start([&](std::shared_ptr<KyPixelData> f) {
            std::lock_guard<std::mutex> lock(m);
            if (!first) first = std::move(f);
            cv.notify_all();
        }));
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return first != nullptr; });
        }
        feed.stop();
        const auto* p = reinterpret_cast<const uint32_t*>(first->data);
        EXPECT_EQ(p[0], mirrored ? PatternCameraFeed::barColour(63, 64) : PatternCameraFeed::barColour(0, 64));
        EXPECT_EQ(p[63], mirrored ? PatternCameraFeed::barColour(0, 64) : PatternCameraFeed::barColour(63, 64));
    }
    EXPECT_NE(CameraFeed::open("pattern", 48, 64, 15), nullptr);
    EXPECT_EQ(CameraFeed::open("/nonexistent/clip.mp4", 48, 64, 15), nullptr);
    // A character device that is no camera.
    EXPECT_EQ(CameraFeed::open("/dev/null", 48, 64, 15), nullptr);
    // Without a source: a camera when the machine has one, the pattern otherwise; never nothing.
    EXPECT_NE(CameraFeed::open("", 48, 64, 15), nullptr);
}
