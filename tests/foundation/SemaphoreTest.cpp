#include "foundation/Semaphore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ThreadTestUtil.h"

using Orrin::Core::Semaphore;

using kytest::EventLog;
using kytest::waitUntil;

TEST(SemaphoreTest, SignalThreeLetsThreeWaitersPass) {
    Semaphore sem(0);
    EXPECT_EQ(sem.waiting(), 0u);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] { sem.wait(); });
    }
    waitUntil([&] { return sem.waiting() == 3; }, "three waiters are blocked");
    sem.signal(3);
    EXPECT_EQ(sem.waiting(), 0u);
    for (auto& t : waiters) t.join();
}

TEST(SemaphoreTest, InitialCountIsConsumedWithoutBlocking) {
    Semaphore sem(3);
    sem.wait();
    sem.wait();
    sem.wait();
    sem.signal(2);
    sem.wait();
    sem.wait();
    EXPECT_EQ(sem.waiting(), 0u);
}

TEST(SemaphoreTest, NonPositiveSignalLetsNonePass) {
    Semaphore sem(0);
    EventLog log;
    // Given before anyone waits, they must not add to the count.
    sem.signal(0);
    sem.signal(-4);
    std::thread waiter([&] {
        sem.wait();
        log.add("passed");
    });
    waitUntil([&] { return sem.waiting() == 1 || !log.events().empty(); }, "the waiter blocks or passes");
    // Given while it waits, they must not release it.
    sem.signal(0);
    sem.signal(-4);
    EXPECT_EQ(sem.waiting(), 1u);
    log.add("signal");
    sem.signal(1);
    waiter.join();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"signal", "passed"}));
}

TEST(SemaphoreTest, CountOneIsAMutexReleasedByAnyThread) {
    Semaphore lock(1);
    EventLog log;
    lock.wait();  // held by this thread
    std::thread second([&] {
        lock.wait();
        log.add("second holder");
    });
    waitUntil([&] { return lock.waiting() == 1 || !log.events().empty(); }, "the second thread blocks or passes");
    log.add("release");
    // Released from a thread that never took it.
    std::thread releaser([&] { lock.signal(1); });
    releaser.join();
    second.join();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"release", "second holder"}));
}

TEST(SemaphoreTest, MutualExclusionUnderContention) {
    Semaphore lock(1);
    int counter = 0;  // guarded by lock; the sanitizer builds would flag a race
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                lock.wait();
                ++counter;
                lock.signal(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}

TEST(SemaphoreTest, WaitersPassFirstInFirstOut) {
    Semaphore sem(0);
    EventLog log;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        // Waiter i starts only once waiters 0 .. i - 1 are blocked, so the arrival order is known.
        waitUntil([&] { return sem.waiting() == static_cast<uint64_t>(i); },
                  std::to_string(i) + " waiters are blocked");
        waiters.emplace_back([&sem, &log, i] {
            sem.wait();
            log.add(std::to_string(i));
        });
    }
    waitUntil([&] { return sem.waiting() == 4; }, "four waiters are blocked");
    for (int i = 0; i < 4; ++i) {
        sem.signal(1);
        // Exactly one waiter passes per unit; the longest waiter must be the one. Whichever
        // passed, the next round starts only after it logged, and every waiter gets a unit in
        // the end, so a wrong order fails below instead of leaving a join waiting.
        waitUntil([&] { return log.events().size() == static_cast<size_t>(i) + 1; }, "a released waiter passes");
        EXPECT_EQ(log.events().back(), std::to_string(i));
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(SemaphoreTest, ReleaserCannotTakeTheUnitBackFromAWaiter) {
    Semaphore lock(1);
    EventLog log;
    lock.wait();
    std::thread waiter([&] {
        lock.wait();
        log.add("waiter");
        lock.signal(1);
    });
    waitUntil([&] { return lock.waiting() == 1; }, "the waiter is blocked");
    lock.signal(1);
    lock.wait();  // queues behind the waiter, which already owns the released unit
    log.add("releaser");
    lock.signal(1);
    waiter.join();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"waiter", "releaser"}));
}
