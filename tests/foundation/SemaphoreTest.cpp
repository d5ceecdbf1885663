#include "foundation/Semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ThreadTestUtil.h"

using Orrin::Core::Semaphore;

using kytest::EventLog;
using kytest::letBlock;

TEST(SemaphoreTest, SignalThreeLetsThreeWaitersPass) {
    Semaphore sem(0);
    Semaphore ready(0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            ready.signal(1);
            sem.wait();
        });
    }
    for (int i = 0; i < 3; ++i) ready.wait();
    sem.signal(3);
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
}

TEST(SemaphoreTest, NonPositiveSignalLetsNonePass) {
    Semaphore sem(0);
    Semaphore ready(0);
    EventLog log;
    sem.signal(0);
    sem.signal(-4);
    std::thread waiter([&] {
        ready.signal(1);
        sem.wait();
        log.add("passed");
    });
    ready.wait();
    letBlock();
    log.add("signal");
    sem.signal(1);
    waiter.join();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"signal", "passed"}));
}

TEST(SemaphoreTest, CountOneIsAMutexReleasedByAnyThread) {
    Semaphore lock(1);
    Semaphore ready(0);
    EventLog log;
    lock.wait();  // held by this thread
    std::thread second([&] {
        ready.signal(1);
        lock.wait();
        log.add("second holder");
    });
    ready.wait();
    letBlock();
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
        waiters.emplace_back([&sem, &log, i] {
            sem.wait();
            log.add(std::to_string(i));
        });
        letBlock();  // waiter i blocks before waiter i + 1 starts
    }
    for (int i = 0; i < 4; ++i) {
        sem.signal(1);
        waiters[i].join();  // the longest waiter is the one released
    }
    EXPECT_EQ(log.events(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(SemaphoreTest, ReleaserCannotTakeTheUnitBackFromAWaiter) {
    Semaphore lock(1);
    Semaphore ready(0);
    EventLog log;
    lock.wait();
    std::thread waiter([&] {
        ready.signal(1);
        lock.wait();
        log.add("waiter");
        lock.signal(1);
    });
    ready.wait();
    letBlock();
    lock.signal(1);
    lock.wait();  // queues behind the waiter, which already owns the released unit
    log.add("releaser");
    lock.signal(1);
    waiter.join();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"waiter", "releaser"}));
}
