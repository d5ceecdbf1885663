#include "platform/VideoDecodeAhead.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/VideoSourceProvider.h"
#include "source/MediaFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A stand-in decoder of `count` small frames whose first byte and time are their number.
VideoDecodeAhead::Decode counting(int count, std::atomic<int>& decoded) {
    return [count, &decoded](AVFrame* frame, int64_t& pts) {
        const int n = decoded.load();
        if (n >= count) return false;
        frame->width = 16;
        frame->height = 8;
        frame->format = 0;  // yuv420p
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        frame->data[0][0] = static_cast<uint8_t>(n);
        pts = n;
        decoded = n + 1;
        return true;
    };
}

TEST(VideoDecodeAheadTest, HandsOutEveryFrameInOrderAndNeverHoldsMoreThanItsCapacity) {
    for (const size_t capacity : {size_t(1), size_t(2), size_t(3)}) {
        for (const int count : {0, 1, 2, 7}) {
            std::atomic<int> decoded{0};
            VideoDecodeAhead ahead(counting(count, decoded), capacity);
            FramePtr frame(av_frame_alloc());
            int64_t pts = -1;
            for (int n = 0; n < count; ++n) {
                ASSERT_TRUE(ahead.take(frame.get(), pts)) << capacity << " " << count << " " << n;
                EXPECT_EQ(pts, n);
                EXPECT_EQ(frame->data[0][0], n);
                EXPECT_LE(ahead.waiting(), capacity);
                // The worker never decodes more than the capacity past the frame handed out.
                EXPECT_LE(decoded.load(), n + 1 + static_cast<int>(capacity));
            }
            EXPECT_FALSE(ahead.take(frame.get(), pts)) << capacity << " " << count;
            EXPECT_FALSE(ahead.take(frame.get(), pts));
            EXPECT_EQ(decoded.load(), count);
        }
    }
    std::atomic<int> decoded{0};
    VideoDecodeAhead zero(counting(3, decoded), 0);
    EXPECT_EQ(zero.capacity(), 1u);
}

TEST(VideoDecodeAheadTest, StopsWithFramesWaitingAndWithTheWorkerBlocked) {
    for (const int taken : {0, 1, 4}) {
        std::atomic<int> decoded{0};
        auto ahead = std::make_unique<VideoDecodeAhead>(counting(100, decoded), 2);
        FramePtr frame(av_frame_alloc());
        int64_t pts = 0;
        for (int n = 0; n < taken; ++n) ASSERT_TRUE(ahead->take(frame.get(), pts));
        ahead.reset();  // frees what waits (the leak checker watches) and joins the worker
        EXPECT_LE(decoded.load(), taken + 3);
    }
}

// The same clip read frame by frame with and without decoding ahead: the same frames, byte for byte.
class VideoDecodeAheadReadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mDir = new kytest::TempDir();
        mClip = mDir->file("testsrc.mp4");
        mMade = kytest::makeTestsrcClip(mClip, "160x120", "25", "2");
    }
    static void TearDownTestSuite() {
        delete mDir;
        mDir = nullptr;
    }
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg");
        ASSERT_TRUE(mMade);
    }

    struct Shown {
        double seconds = 0;
        std::vector<uint8_t> pixels;
    };
    static Shown current(VideoSourceProvider& provider) {
        Shown shown;
        shown.seconds = provider.getCurrentTimeStamp().seconds();
        unsigned char* bgra = provider.getCurrentFrameData();
        if (bgra != nullptr) {
            shown.pixels.assign(bgra, bgra + 160 * 120 * 4);
            std::free(bgra);
        }
        return shown;
    }
    // Frames 0 .. count-1 at 25 per second (times past the end show the last frame).
    static std::vector<Shown> readForward(VideoSourceProvider& provider, int from, int count) {
        std::vector<Shown> frames;
        for (int i = from; i < from + count; ++i) {
            provider.readFrame(nullptr, TimeUnit(static_cast<int64_t>(i), 25.0));
            frames.push_back(current(provider));
        }
        return frames;
    }
    static void expectSame(const std::vector<Shown>& a, const std::vector<Shown>& b, const std::string& what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_DOUBLE_EQ(a[i].seconds, b[i].seconds) << what << " frame " << i;
            ASSERT_FALSE(a[i].pixels.empty()) << what << " frame " << i;
            EXPECT_TRUE(a[i].pixels == b[i].pixels) << what << " frame " << i;
        }
    }

    static kytest::TempDir* mDir;
    static std::string mClip;
    static bool mMade;
};

kytest::TempDir* VideoDecodeAheadReadTest::mDir = nullptr;
std::string VideoDecodeAheadReadTest::mClip;
bool VideoDecodeAheadReadTest::mMade = false;

TEST_F(VideoDecodeAheadReadTest, ForwardReadsGiveTheSameFramesAsDecodingInPlace) {
    VideoSourceProvider plain(mClip, nullptr);
    const std::vector<Shown> reference = readForward(plain, 0, 55);  // past the last frame (49)
    EXPECT_DOUBLE_EQ(reference.back().seconds, 49 / 25.0);
    for (const int frames : {1, 2, 3}) {
        VideoSourceProvider ahead(mClip, nullptr);
        ahead.setDecodeAhead(frames);
        EXPECT_FALSE(ahead.decodingAhead());
        expectSame(readForward(ahead, 0, 30), std::vector<Shown>(reference.begin(), reference.begin() + 30),
                   "ahead " + std::to_string(frames));
        EXPECT_TRUE(ahead.decodingAhead());
        expectSame(readForward(ahead, 30, 25), std::vector<Shown>(reference.begin() + 30, reference.end()),
                   "ahead " + std::to_string(frames) + ", the end");
        EXPECT_EQ(ahead.readerStarts(), plain.readerStarts());
    }
}

TEST_F(VideoDecodeAheadReadTest, TurningItOffKeepsTheFrameAndRestartsOnlyWhenReadOnward) {
    VideoSourceProvider plain(mClip, nullptr);
    const std::vector<Shown> reference = readForward(plain, 0, 40);
    VideoSourceProvider ahead(mClip, nullptr);
    ahead.setDecodeAhead(2);
    std::vector<Shown> frames = readForward(ahead, 0, 20);
    const int starts = ahead.readerStarts();
    EXPECT_TRUE(ahead.decodingAhead());
    ahead.setDecodeAhead(0);
    EXPECT_FALSE(ahead.decodingAhead());
    // The frame shown stays, and nothing is decoded until the reader moves on.
    EXPECT_EQ(ahead.readerStarts(), starts);
    EXPECT_DOUBLE_EQ(current(ahead).seconds, 19 / 25.0);
    EXPECT_FALSE(ahead.readFrame(nullptr, TimeUnit(int64_t{19}, 25.0)));
    EXPECT_EQ(ahead.readerStarts(), starts);
    // Onward, the reader starts again once at the right place: the frames go on unchanged.
    const std::vector<Shown> rest = readForward(ahead, 20, 20);
    EXPECT_EQ(ahead.readerStarts(), starts + 1);
    frames.insert(frames.end(), rest.begin(), rest.end());
    expectSame(frames, reference, "switched off at frame 19");
    // On again mid-way: still the same frames.
    VideoSourceProvider again(mClip, nullptr);
    std::vector<Shown> both = readForward(again, 0, 10);
    again.setDecodeAhead(3);
    const std::vector<Shown> after = readForward(again, 10, 30);
    both.insert(both.end(), after.begin(), after.end());
    expectSame(both, reference, "switched on at frame 10");
}

TEST_F(VideoDecodeAheadReadTest, SeeksWhileDecodingAheadLandOnTheAskedFrame) {
    VideoSourceProvider plain(mClip, nullptr);
    VideoSourceProvider ahead(mClip, nullptr);
    ahead.setDecodeAhead(2);
    // Forward runs broken by jumps back and far ahead.
    for (const int frame : {0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 7, 40, 41, 42, 43, 44, 10, 11, 12, 13, 49, 48}) {
        plain.readFrame(nullptr, TimeUnit(static_cast<int64_t>(frame), 25.0));
        ahead.readFrame(nullptr, TimeUnit(static_cast<int64_t>(frame), 25.0));
        const Shown a = current(ahead);
        const Shown p = current(plain);
        EXPECT_DOUBLE_EQ(a.seconds, frame / 25.0) << frame;
        EXPECT_TRUE(a.pixels == p.pixels) << frame;
    }
}

}  // namespace
