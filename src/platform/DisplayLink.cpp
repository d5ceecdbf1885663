#include "platform/DisplayLink.h"

namespace Orrin::Core {

DisplayLink::DisplayLink(RunLoopThread& loop, double framesPerSecond, Callback callback)
    : mLoop(loop), mRate(framesPerSecond > 0 ? framesPerSecond : 60.0), mState(std::make_shared<State>()) {
    mState->callback = std::move(callback);
}

DisplayLink::~DisplayLink() { invalidate(); }

void DisplayLink::resume() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mInvalid || mTimer != 0) {
        return;
    }
    const auto period =
        std::chrono::duration_cast<RunLoopThread::Clock::duration>(std::chrono::duration<double>(1.0 / mRate));
    mState->paused = false;
    mTimer = mLoop.addTimer(RunLoopThread::Clock::now() + period, period, [state = mState] {
        // A tick already taken from the loop when pause() ran is not delivered.
        if (state->paused.load()) {
            return;
        }
        ++state->fires;
        state->callback();
    });
}

void DisplayLink::pause() {
    mState->paused = true;
    stopTimer();
}

void DisplayLink::invalidate() {
    mInvalid = true;
    pause();
    // Off the loop, wait out a callback that may be running now.
    if (!mLoop.isCurrent()) {
        mLoop.performSync([] {});
    }
}

void DisplayLink::stopTimer() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mTimer != 0) {
        mLoop.cancelTimer(mTimer);
        mTimer = 0;
    }
}

}  // namespace Orrin::Core
