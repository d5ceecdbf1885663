#pragma once
// Counting semaphore, the engine's lock primitive. Created with 1 it serves as a mutex that any
// thread may release (not re-entrant: a second wait by the holder blocks); created with 0 it
// serves as a signal.
//
// Wake-up order: first in, first out. A signal given while threads wait is handed to the thread
// that has waited longest; the count never passes to a thread that arrives later, so a releasing
// thread cannot take the lock straight back from a waiter. (The platform semaphore this replaces
// woke the most recent waiter first; nothing in the engine relies on either order.)
//
// Threading: any thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orrin::Core {

class Semaphore {
public:
    explicit Semaphore(uint64_t initialCount);
    virtual ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Blocks until the count is positive, then decrements it.
    void wait();
    // Increments the count n times, waking one waiter per increment; n <= 0 does nothing.
    void signal(int n = 1);

    // The number of threads blocked in wait() that have not yet been handed a unit. For
    // diagnostics and tests (a test waits until the threads it started have blocked); the value
    // may change as soon as it is read.
    uint64_t waiting() const;

private:
    mutable std::mutex mMutex;
    std::condition_variable mCondition;
    uint64_t mCount;           // units free for the next wait(); positive only while nobody waits
    uint64_t mNextTicket = 0;  // tickets handed to blocked waiters, in arrival order
    uint64_t mNowServing = 0;  // tickets below this value have been granted a unit
};

}  // namespace Orrin::Core
