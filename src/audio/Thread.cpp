/*
 * Runs a subclass's run() on a detached pthread and tracks its life through a few shared fields.
 * startThread launches the thread and then opens mStartGate, which threadEntry waits for before it
 * applies the priority and calls run(). Stopping is cooperative: stopThread sets the exit flag,
 * wakes the thread and polls until threadEntry has cleared the native handle. mStateLock keeps
 * starts, stops and priority changes from other threads apart.
 */
#include "audio/Thread.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/CoreLog.h"

namespace Orrin::Audio {

namespace {
// The Thread object of the calling thread, set while its run() is active.
thread_local Thread* t_currentThread = nullptr;

// setpriority needs the kernel's thread id, which is not the value pthread_self gives.
pid_t currentKernelTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }
}  // namespace

Thread::Thread(const std::string& name, size_t stackSize) : mName(name), mStackSize(stackSize) {}

// Waits without limit. A subclass's own members are already destroyed here, so a subclass whose
// run() uses them must stop the thread in its own destructor.
Thread::~Thread() { stopThread(-1); }

void Thread::startThread() {
    ScopedLock lock(mStateLock);
    mExitRequested = false;
    if (isThreadRunning()) return;
    launchThread();
    // The gate opens after launchThread has stored the handle. Otherwise a very short run() could
    // clear the handle first, and the late store would make an ended thread look alive.
    if (isThreadRunning()) mStartGate.signal();
}

void Thread::startThread(int priority) {
    ScopedLock lock(mStateLock);
    if (isThreadRunning()) {
        setPriority(priority);
        return;
    }
    // Stored before the launch because the new thread reads it once the gate opens; -1 stands for
    // 9.
    mPriority = priority == -1 ? 9 : std::clamp(priority, 0, 10);
    // This takes mStateLock a second time on the same thread, so that lock has to be re-entrant.
    startThread();
}

void Thread::launchThread() {
    mNativeHandle = 0;
    pthread_attr_t attr;
    const bool haveAttr = pthread_attr_init(&attr) == 0;
    if (haveAttr && mStackSize > 0) pthread_attr_setstacksize(&attr, mStackSize);
    pthread_t handle{};
    if (pthread_create(&handle, haveAttr ? &attr : nullptr, &Thread::entryPoint, this) == 0) {
        // Nothing joins the thread, so its end is seen from the cleared handle alone. If
        // pthread_create fails, the handle stays 0.
        pthread_detach(handle);
        mNativeId = static_cast<ThreadID>(handle);
        mNativeHandle = static_cast<uint64_t>(handle);
    }
    if (haveAttr) pthread_attr_destroy(&attr);
}

void* Thread::entryPoint(void* self) {
    static_cast<Thread*>(self)->threadEntry();
    return nullptr;
}

void Thread::threadEntry() {
    t_currentThread = this;
    mKernelTid = currentKernelTid();
    if (!mName.empty()) setCurrentThreadName(mName);
    // If the gate does not open within 10 seconds, run() is skipped and the fields are cleared as
    // after a normal end.
    if (mStartGate.wait(10000)) {
        applyPriority(0, mPriority.load());
        // An exception leaving a thread's entry function would end the process; caught here, it
        // still lets the fields below be cleared.
        try {
            run();
        } catch (...) {}
    }
    t_currentThread = nullptr;
    mKernelTid = 0;
    mNativeId = 0;
    // Last touch of this object: once the handle is clear the owner may destroy it.
    mNativeHandle = 0;
}

bool Thread::stopThread(int timeoutMs) {
    ScopedLock lock(mStateLock);
    if (!isThreadRunning()) return true;
    signalThreadShouldExit();
    // Wakes a run() that is blocked in wait(), so that it can see the exit flag.
    notify();
    // A timeout of 0 checks once without waiting, and a negative one waits until the thread ends.
    if (timeoutMs != 0) waitForThreadToExit(timeoutMs);
    if (isThreadRunning()) {
        WYLogWarn("Audio thread \"%s\" did not stop within %d ms; it is left to end on its own", mName.c_str(),
                  timeoutMs);
        return false;
    }
    return true;
}

void Thread::signalThreadShouldExit() { mExitRequested = true; }

bool Thread::currentThreadShouldExit() {
    Thread* current = getCurrentThread();
    // On a thread that this class did not start there is no current object, and the answer is
    // false.
    return current != nullptr && current->threadShouldExit();
}

bool Thread::waitForThreadToExit(int timeoutMs) const {
    const auto start = std::chrono::steady_clock::now();
    while (isThreadRunning()) {
        if (timeoutMs >= 0) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (elapsed > timeoutMs) return false;
        }
        sleep(2);
    }
    return true;
}

bool Thread::wait(int timeoutMs) const { return mWakeEvent.wait(timeoutMs); }

void Thread::notify() const { mWakeEvent.signal(); }

int Thread::niceForPriority(int priority) {
    const int p = std::clamp(priority, 0, 10);
    // Priority 10 gives nice -5, 5 gives 0, 3 gives 4 and 0 gives 10.
    return p >= 5 ? -(p - 5) : (5 - p) * 2;
}

bool Thread::applyPriority(pid_t tid, int priority) {
    // Threads keep the normal time-sharing policy they are created with; only their nice value
    // changes. (A nice value below the current one needs the privilege to raise priorities; without
    // it the call fails and the priority setters return false.)
    const pid_t target = tid == 0 ? currentKernelTid() : tid;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(target), niceForPriority(priority)) == 0;
}

bool Thread::setPriority(int priority) {
    if (priority == -1) priority = 9;
    priority = std::clamp(priority, 0, 10);
    // A thread changing its own priority takes no lock, so it cannot block behind a stopThread
    // that holds mStateLock while waiting for it.
    if (getCurrentThread() == this) return applyPriority(0, priority);
    ScopedLock lock(mStateLock);
    if (isThreadRunning()) {
        const pid_t tid = mKernelTid.load();
        // A thread that has not recorded its id yet applies the stored priority when it starts.
        if (tid != 0 && !applyPriority(tid, priority)) return false;
    }
    // Reached when the change worked or had no thread to act on yet; a failed change keeps the old
    // stored value.
    mPriority = priority;
    return true;
}

bool Thread::setCurrentThreadPriority(int priority) { return applyPriority(0, priority == -1 ? 9 : priority); }

Thread* Thread::getCurrentThread() { return t_currentThread; }

Thread::ThreadID Thread::getCurrentThreadId() { return static_cast<ThreadID>(pthread_self()); }

void Thread::sleep(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec ts{};
    ts.tv_sec = milliseconds / 1000;
    // 2,500 ms becomes 2 s and 500,000,000 ns, as tv_nsec must stay below one second.
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

void Thread::yield() { std::this_thread::yield(); }

void Thread::setCurrentThreadName(const std::string& name) {
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace Orrin::Audio
