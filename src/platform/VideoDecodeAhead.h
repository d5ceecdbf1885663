#pragma once
// Decodes a video ahead of its reader: a thread of its own calls the decode function in a loop and
// keeps at most `capacity` decoded frames waiting, in decoding order, so that the reader's thread
// (the drawing thread) only takes finished frames. No frame is skipped or reordered: take hands
// out every frame the decode function produced, then reports the end.
//
// While the object lives, the decode function (and whatever decoder state it touches) belongs to
// the worker thread; destroying the object stops the worker, joins it and frees the frames still
// waiting, which leaves the decoder past the last frame taken.
//
// Threading: construction, take and destruction on one thread (the reader's); the decode function
// runs on the worker only.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct AVFrame;

namespace Orrin::Core {

class VideoDecodeAhead {
public:
    // Decodes the next frame into the given frame and its presentation time; false at the end of
    // the stream (or on a failure that ends reading).
    using Decode = std::function<bool(AVFrame* frame, int64_t& pts)>;

    // The worker's name (and the name of a decoder's own threads when decoding ahead).
    static constexpr const char* kThreadName = "ky.decode.ahead";

    // Starts the worker at once; capacity is at least 1.
    VideoDecodeAhead(Decode decode, size_t capacity);
    ~VideoDecodeAhead();
    VideoDecodeAhead(const VideoDecodeAhead&) = delete;
    VideoDecodeAhead& operator=(const VideoDecodeAhead&) = delete;

    // The next decoded frame, moved into frame (whose old content is released), waiting for the
    // worker when none is ready; false once every frame was taken and the stream ended.
    bool take(AVFrame* frame, int64_t& pts);

    size_t capacity() const { return mCapacity; }
    // Frames decoded and waiting now (for tests).
    size_t waiting() const;

private:
    struct Decoded {
        AVFrame* frame = nullptr;
        int64_t pts = 0;
    };
    void run();

    Decode mDecode;
    const size_t mCapacity;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Decoded> mQueue;
    bool mEnded = false;
    bool mStopping = false;
    std::thread mThread;
};

}  // namespace Orrin::Core
