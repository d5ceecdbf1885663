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
    const bool mManualReset;
    mutable std::mutex mMutex;
    mutable std::condition_variable mCondition;
    mutable std::atomic<bool> mSignalled{false};
};

}  // namespace Orrin::Audio
