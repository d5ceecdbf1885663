/*
 * Runs VideoDecodeAhead against a decoder made of a counter, so that order, the look-ahead limit
 * and shutdown can be checked without a media file. The decoder stamps each frame with its number,
 * in the pixels and as the time, and the shared atomic count shows the test how far the worker has
 * run.
 */
#include "platform/VideoDecodeAhead.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <memory>

using namespace Orrin::Core;

namespace {

struct FrameFree {
    // av_frame_free also nulls the pointer it is given, here only this parameter's copy.
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A stand-in decoder of `count` small frames whose first byte and time are their number.
VideoDecodeAhead::Decode counting(int count, std::atomic<int>& decoded) {
    return [count, &decoded](AVFrame* frame, int64_t& pts) {
        const int n = decoded.load();
        if (n >= count) return false;
        // Size and format must be set before av_frame_get_buffer, which works out the planes from
        // them.
        frame->width = 16;
        frame->height = 8;
        frame->format = 0;  // yuv420p
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        frame->data[0][0] = static_cast<uint8_t>(n);
        pts = n;
        // Raised only once the frame is filled, so neither the end nor a failed allocation counts
        // as a decode.
        decoded = n + 1;
        return true;
    };
}

TEST(VideoDecodeAheadTest, HandsOutEveryFrameInOrderAndNeverHoldsMoreThanItsCapacity) {
    for (const size_t capacity : {size_t(1), size_t(2), size_t(3)}) {
        for (const int count : {0, 1, 2, 7}) {
            // Declared before the worker's owner and so destroyed after it: the decoder keeps a
            // reference to this count.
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
            // With count 0 this is the first take; the second one checks that the end stays the
            // end.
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
        // Two may wait beyond those taken, and the bound leaves one to spare: after 4 takes, at
        // most 7 of the 100.
        EXPECT_LE(decoded.load(), taken + 3);
    }
}

}  // namespace
