/*
 * Takes the lock by swapping a flag from 0 to 1 and frees it by storing 0.
 */
#include "audio/SpinLock.h"

#include <thread>

namespace Orrin::Audio {

bool SpinLock::tryEnter() const {
    int32_t expected = 0;
    return mLockFlag.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

void SpinLock::enter() const {
    if (tryEnter()) return;
    for (int i = 0; i < 20; ++i) {
        if (tryEnter()) return;
    }
    while (!tryEnter()) std::this_thread::yield();
}

// The release store pairs with tryEnter's acquire, so the next holder sees this holder's writes.
void SpinLock::exit() const { mLockFlag.store(0, std::memory_order_release); }

}  // namespace Orrin::Audio
