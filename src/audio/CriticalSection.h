#pragma once
// The audio engine's lock: a recursive POSIX mutex with priority inheritance, and the scoped
// guards used with it and with SpinLock.
//
// Threading: any thread. The owner may enter again; each enter needs its exit.

#include <pthread.h>

namespace Orrin::Audio {

class CriticalSection {
public:
    CriticalSection();
    virtual ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() const;
    // True when the lock was taken without waiting.
    bool tryEnter() const;
    void exit() const;

private:
    mutable pthread_mutex_t mMutex;
};

// Enters in the constructor, exits in the destructor (over a CriticalSection or a SpinLock).
template <typename Lock>
class GenericScopedLock {
public:
    explicit GenericScopedLock(const Lock& lock) : mLock(lock) { mLock.enter(); }
    ~GenericScopedLock() { mLock.exit(); }
    GenericScopedLock(const GenericScopedLock&) = delete;
    GenericScopedLock& operator=(const GenericScopedLock&) = delete;

private:
    const Lock& mLock;
};

// Exits in the constructor and enters again in the destructor.
template <typename Lock>
class GenericScopedUnlock {
public:
    explicit GenericScopedUnlock(const Lock& lock) : mLock(lock) { mLock.exit(); }
    ~GenericScopedUnlock() { mLock.enter(); }
    GenericScopedUnlock(const GenericScopedUnlock&) = delete;
    GenericScopedUnlock& operator=(const GenericScopedUnlock&) = delete;

private:
    const Lock& mLock;
};

using ScopedLock = GenericScopedLock<CriticalSection>;
using ScopedUnlock = GenericScopedUnlock<CriticalSection>;

}  // namespace Orrin::Audio
