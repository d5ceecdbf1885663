/*
 * Builds the event from a flag, a mutex and a condition variable. The flag remembers a signal sent
 * before anyone waits, and the predicate filters out spurious wakeups.
 */
#include "audio/WaitableEvent.h"

#include <chrono>

namespace Orrin::Audio {

WaitableEvent::WaitableEvent(bool manualReset) : mManualReset(manualReset) {}

bool WaitableEvent::wait(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mMutex);
    auto isSignalled = [this] { return mSignalled.load(); };
    if (timeoutMs < 0) {
        mCondition.wait(lock, isSignalled);
    } else if (!mCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return false;
    }
    // Cleared while the mutex is held, so other waiters woken by the same notify_all see false and
    // keep waiting.
    if (!mManualReset) mSignalled = false;
    return true;
}

void WaitableEvent::signal() const {
    std::lock_guard<std::mutex> lock(mMutex);
    mSignalled = true;
    mCondition.notify_all();
}

void WaitableEvent::reset() const {
    std::lock_guard<std::mutex> lock(mMutex);
    mSignalled = false;
}

}  // namespace Orrin::Audio
