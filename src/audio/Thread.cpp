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

pid_t currentKernelTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}
}  // namespace

Thread::Thread(const std::string& name, size_t stackSize) : m_name(name), m_stackSize(stackSize) {}

Thread::~Thread() {
    stopThread(-1);
}

void Thread::startThread() {
    ScopedLock lock(m_stateLock);
    m_exitRequested = false;
    if (isThreadRunning()) return;
    launchThread();
    if (isThreadRunning()) m_startGate.signal();
}

void Thread::startThread(int priority) {
    ScopedLock lock(m_stateLock);
    if (isThreadRunning()) {
        setPriority(priority);
        return;
    }
    m_priority = priority == -1 ? 9 : std::clamp(priority, 0, 10);
    startThread();
}

void Thread::launchThread() {
    m_nativeHandle = 0;
    pthread_attr_t attr;
    const bool haveAttr = pthread_attr_init(&attr) == 0;
    if (haveAttr && m_stackSize > 0) pthread_attr_setstacksize(&attr, m_stackSize);
    pthread_t handle{};
    if (pthread_create(&handle, haveAttr ? &attr : nullptr, &Thread::entryPoint, this) == 0) {
        pthread_detach(handle);
        m_nativeId = static_cast<ThreadID>(handle);
        m_nativeHandle = static_cast<uint64_t>(handle);
    }
    if (haveAttr) pthread_attr_destroy(&attr);
}

void* Thread::entryPoint(void* self) {
    static_cast<Thread*>(self)->threadEntry();
    return nullptr;
}

void Thread::threadEntry() {
    t_currentThread = this;
    m_kernelTid = currentKernelTid();
    if (!m_name.empty()) setCurrentThreadName(m_name);
    if (m_startGate.wait(10000)) {
        applyPriority(0, m_priority.load());
        try {
            run();
        } catch (...) {
        }
    }
    t_currentThread = nullptr;
    m_kernelTid = 0;
    m_nativeId = 0;
    // Last touch of this object: once the handle is clear the owner may destroy it.
    m_nativeHandle = 0;
}

bool Thread::stopThread(int timeoutMs) {
    ScopedLock lock(m_stateLock);
    if (!isThreadRunning()) return true;
    signalThreadShouldExit();
    notify();
    if (timeoutMs != 0) waitForThreadToExit(timeoutMs);
    if (isThreadRunning()) {
        WYLogWarn("Audio thread \"%s\" did not stop within %d ms; it is left to end on its own",
                  m_name.c_str(), timeoutMs);
        return false;
    }
    return true;
}

void Thread::signalThreadShouldExit() {
    m_exitRequested = true;
}

bool Thread::currentThreadShouldExit() {
    Thread* current = getCurrentThread();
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

bool Thread::wait(int timeoutMs) const {
    return m_wakeEvent.wait(timeoutMs);
}

void Thread::notify() const {
    m_wakeEvent.signal();
}

int Thread::niceForPriority(int priority) {
    const int p = std::clamp(priority, 0, 10);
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
    if (getCurrentThread() == this) return applyPriority(0, priority);
    ScopedLock lock(m_stateLock);
    if (isThreadRunning()) {
        const pid_t tid = m_kernelTid.load();
        // A thread that has not recorded its id yet applies the stored priority when it starts.
        if (tid != 0 && !applyPriority(tid, priority)) return false;
    }
    m_priority = priority;
    return true;
}

bool Thread::setCurrentThreadPriority(int priority) {
    return applyPriority(0, priority == -1 ? 9 : priority);
}

Thread* Thread::getCurrentThread() {
    return t_currentThread;
}

Thread::ThreadID Thread::getCurrentThreadId() {
    return static_cast<ThreadID>(pthread_self());
}

void Thread::sleep(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec ts{};
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

void Thread::yield() {
    std::this_thread::yield();
}

void Thread::setCurrentThreadName(const std::string& name) {
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace Orrin::Audio
