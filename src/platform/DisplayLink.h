#pragma once
// A frame pacer on a RunLoopThread: calls its callback on the loop's thread at a given rate until
// it is invalidated. Stands in for the screen's display link in preview.
//
// Threading: create, pause, resume and invalidate from any thread. The callback runs only on the
// loop's thread. invalidate() called off the loop waits until a callback in progress has returned,
// so nothing the callback uses may be freed before invalidate() returns; it must not be called
// off the loop by a thread the loop is waiting for. The loop must outlive the link.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/RunLoopThread.h"

namespace Orrin::Core {

class DisplayLink {
public:
    using Callback = std::function<void()>;

    // Paused until resume(); framesPerSecond <= 0 is taken as 60.
    DisplayLink(RunLoopThread& loop, double framesPerSecond, Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    double framesPerSecond() const { return mRate; }
    // Starts (or restarts) firing: the first tick one period from now.
    void resume();
    // Stops firing; a later resume starts a fresh period.
    void pause();
    bool isPaused() const { return mState->paused.load(); }
    // Stops for good; resume does nothing afterwards.
    void invalidate();
    bool isValid() const { return !mInvalid.load(); }
    // Ticks delivered so far.
    uint64_t fireCount() const { return mState->fires.load(); }

private:
    void stopTimer();

    // Shared with the timer's callback, so that a tick still running on a loop that was cancelled
    // (and so cannot be waited for) never touches a destroyed link.
    struct State {
        Callback callback;
        std::atomic<bool> paused{true};
        std::atomic<uint64_t> fires{0};
    };

    RunLoopThread& mLoop;
    double mRate;
    std::shared_ptr<State> mState;
    std::mutex mMutex;  // guards mTimer
    RunLoopThread::TimerId mTimer = 0;
    std::atomic<bool> mInvalid{false};
};

}  // namespace Orrin::Core
