#pragma once
// Holds a semaphore used as a lock for one scope: waits on construction, signals on destruction.
// A null semaphore holds nothing.
//
// Threading: the thread that made it.

#include "foundation/Semaphore.h"

namespace Orrin::Core {

class SemaphoreGuard {
public:
    explicit SemaphoreGuard(Semaphore* semaphore) : mSemaphore(semaphore) {
        if (mSemaphore != nullptr) mSemaphore->wait();
    }
    ~SemaphoreGuard() {
        if (mSemaphore != nullptr) mSemaphore->signal();
    }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

private:
    Semaphore* mSemaphore;
};

}  // namespace Orrin::Core
