#pragma once
// A thread with a cooperative stop protocol. run() polls threadShouldExit() and sleeps with
// wait(), so that notify() and a stop request end a sleep early.
//
// Priorities run from 0 (lowest) to 10; the default is 5. They are applied with the normal
// time-sharing policy and a nice value (5 is the process's normal level), never a real-time
// policy: a busy audio thread must not be able to starve the machine.
//
// A thread that does not stop within stopThread's timeout is never cancelled (it may hold a
// lock): stopThread logs, returns false and the thread ends on its own.
//
// Threading: start, stop and priority changes are serialised on one object and may come from any
// thread. A derived class must stop the thread in its own destructor, before its members go.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <pthread.h>
#include <sys/types.h>

#include "audio/CriticalSection.h"
#include "audio/WaitableEvent.h"

namespace Orrin::Audio {

class Thread {
public:
    using ThreadID = uint64_t;

    Thread(const std::string& name, size_t stackSize = 0);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The body of the thread.
    virtual void run() = 0;

    void startThread();
    // -1 means 9. When running, only changes the priority.
    void startThread(int priority);
    // Requests the exit, wakes the thread and waits up to timeoutMs (negative: without limit,
    // 0: not at all). True once it has stopped (or never ran); false when it still runs.
    bool stopThread(int timeoutMs);
    void signalThreadShouldExit();
    bool threadShouldExit() const { return mExitRequested.load(); }
    static bool currentThreadShouldExit();
    // Polls every 2 ms; false when more than timeoutMs (not negative) passed.
    bool waitForThreadToExit(int timeoutMs) const;
    bool isThreadRunning() const { return mNativeHandle.load() != 0; }

    // Sleeps until notify() or the timeout (negative: without limit); true when woken.
    bool wait(int timeoutMs) const;
    void notify() const;

    bool setPriority(int priority);
    static bool setCurrentThreadPriority(int priority);
    int getPriority() const { return mPriority.load(); }
    void setAffinityMask(uint32_t mask) { mAffinityMask = mask; }

    ThreadID getThreadId() const { return mNativeId.load(); }
    static Thread* getCurrentThread();
    static ThreadID getCurrentThreadId();
    static void sleep(int milliseconds);
    static void yield();
    static void setCurrentThreadName(const std::string& name);
    static void setCurrentThreadAffinityMask(uint32_t) {}

    // The nice value a priority maps to: 5 → 0, 10 → -5, 0 → 10.
    static int niceForPriority(int priority);

private:
    static void* entryPoint(void* self);
    void threadEntry();
    void launchThread();
    static bool applyPriority(pid_t tid, int priority);

    const std::string mName;
    std::atomic<uint64_t> mNativeHandle{0};
    std::atomic<ThreadID> mNativeId{0};
    std::atomic<pid_t> mKernelTid{0};
    CriticalSection mStateLock;
    WaitableEvent mStartGate{false};
    WaitableEvent mWakeEvent{false};
    std::atomic<int> mPriority{5};
    const size_t mStackSize;
    std::atomic<uint32_t> mAffinityMask{0};
    std::atomic<bool> mExitRequested{false};
};

}  // namespace Orrin::Audio
