#pragma once
// Helpers of the thread tests: an ordered event record, a gate that holds a task until released,
// and a pause that lets a thread that announced it is about to block get there.

#include <chrono>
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
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Paces a test only: no assertion depends on how long it takes.
inline void letBlock() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
