#include "foundation/Semaphore.h"

namespace Orrin::Core {

Semaphore::Semaphore(uint64_t initialCount) : mCount(initialCount) {}

Semaphore::~Semaphore() = default;

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mCount > 0) {
        --mCount;
        return;
    }
    const uint64_t ticket = mNextTicket++;
    mCondition.wait(lock, [this, ticket] { return ticket < mNowServing; });
}

void Semaphore::signal(int n) {
    if (n <= 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    bool granted = false;
    for (int i = 0; i < n; ++i) {
        if (mNowServing < mNextTicket) {
            ++mNowServing;
            granted = true;
        } else {
            ++mCount;
        }
    }
    // Notified under the mutex: a waiter that returns may destroy the semaphore at once (a
    // completion signal on the stack), so the signalling thread must be done with the condition
    // variable before any waiter can get past its wait. Each waiter checks its own ticket, so all
    // are woken and the granted ones pass.
    if (granted) {
        mCondition.notify_all();
    }
}

uint64_t Semaphore::waiting() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Tickets handed out but not yet granted belong to threads still blocked.
    return mNextTicket - mNowServing;
}

}  // namespace Orrin::Core
