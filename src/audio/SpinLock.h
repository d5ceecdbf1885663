#pragma once
// A tiny lock for very short sections: 21 tries in a row, then tries with a processor yield
// between them. Not re-entrant.
//
// Threading: any thread.

#include <atomic>
#include <cstdint>

namespace Orrin::Audio {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void enter() const;
    bool tryEnter() const;
    void exit() const;

private:
    mutable std::atomic<int32_t> mLockFlag{0};
};

}  // namespace Orrin::Audio
