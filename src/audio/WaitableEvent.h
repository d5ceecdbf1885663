#pragma once
// An event that threads wait on. With automatic reset a successful wait consumes the signal
// (exactly one waiter gets it); with manual reset it stays signalled until reset().
//
// Threading: any thread.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Orrin::Audio {

class WaitableEvent {
public:
    explicit WaitableEvent(bool manualReset = false);
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    // Negative timeout: without limit. True when signalled, false on timeout.
    bool wait(int timeoutMs = -1) const;
    void signal() const;
    void reset() const;

private:
    const bool m_manualReset;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    mutable std::atomic<bool> m_signalled{false};
};

}  // namespace Orrin::Audio
