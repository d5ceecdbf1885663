/*
 * A bounded queue between two threads: run fills mQueue on the worker and take empties it on the
 * reader's thread. Both sleep on mChanged, and mMutex guards the queue and both flags but is not
 * held while decoding, so take can collect waiting frames meanwhile.
 */
#include "platform/VideoDecodeAhead.h"

#include <pthread.h>

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

namespace Orrin::Core {

VideoDecodeAhead::VideoDecodeAhead(Decode decode, size_t capacity)
    : mDecode(std::move(decode)), mCapacity(std::max<size_t>(capacity, 1)) {
    mThread = std::thread([this] { run(); });
}

VideoDecodeAhead::~VideoDecodeAhead() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    // Joined before the queue is freed: a decode under way when mStopping is set still pushes its
    // frame.
    if (mThread.joinable()) mThread.join();
    for (Decoded& waiting : mQueue) av_frame_free(&waiting.frame);
}

size_t VideoDecodeAhead::waiting() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mQueue.size();
}

bool VideoDecodeAhead::take(AVFrame* frame, int64_t& pts) {
    Decoded next;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return !mQueue.empty() || mEnded; });
        // Empty here means mEnded; frames queued before the end are handed out first.
        if (mQueue.empty()) return false;
        next = mQueue.front();
        mQueue.pop_front();
    }
    // Room for one more: the worker goes on while the frame is handed over.
    mChanged.notify_all();
    // av_frame_move_ref overwrites its target without releasing it, so the old buffers would leak.
    av_frame_unref(frame);
    av_frame_move_ref(frame, next.frame);
    av_frame_free(&next.frame);
    pts = next.pts;
    return true;
}

void VideoDecodeAhead::run() {
    pthread_setname_np(pthread_self(), kThreadName);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // Only this thread adds frames, so the room found here lasts until the push: with
            // capacity 3 and 2 waiting, the queue reaches at most 3.
            mChanged.wait(lock, [this] { return mStopping || mQueue.size() < mCapacity; });
            if (mStopping) return;
        }
        Decoded decoded;
        decoded.frame = av_frame_alloc();
        const bool got = decoded.frame != nullptr && mDecode(decoded.frame, decoded.pts);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (got) {
                mQueue.push_back(decoded);
            } else {
                // A failed allocation also lands here and ends the stream; av_frame_free accepts
                // the null frame.
                av_frame_free(&decoded.frame);
                mEnded = true;
            }
        }
        mChanged.notify_all();
        if (!got) return;
    }
}

}  // namespace Orrin::Core
