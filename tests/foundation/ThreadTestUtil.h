#pragma once
// Helpers of the thread tests: an ordered event record, a bounded wait for a state another
// thread reaches, and a gate that holds a task until released.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Semaphore.h"

namespace kytest {

// Records events in the order they happen, from any thread.
class EventLog {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mEvents;
};

// Waits, yielding, until condition() holds: used to see that another thread has reached a state
// (blocked on a lock, stop begun) before the test goes on, so that no step depends on a pause
// being long enough. A condition still false after a generous deadline means the code under test
// is broken: the test fails and the program ends at once, since its threads may be blocked for ever.
// The poll yields at first and then naps, so that a long wait on a loaded machine leaves the CPU to
// the threads it waits for.
inline void waitUntil(const std::function<bool()>& condition, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int polls = 0; !condition(); ++polls) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up waiting until " << what;
            std::fflush(stdout);
            std::abort();
        }
        if (polls < 1000) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// task() gives work that announces it started and then waits until release().
struct Gate {
    Orrin::Core::Semaphore started{0};
    Orrin::Core::Semaphore gate{0};
    std::function<void()> task(std::function<void()> after = {}) {
        return [this, after] {
            started.signal(1);
            gate.wait();
            if (after) after();
        };
    }
    void waitStarted(int n = 1) {
        for (int i = 0; i < n; ++i) started.wait();
    }
    void release(int n = 1) { gate.signal(n); }
};

}  // namespace kytest
