/*
 * Lowers the scheduling claim of the calling thread, or of a short-lived thread that runs one
 * piece of work while the caller waits for it.
 */
#include "platform/BackgroundClaim.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

bool BackgroundClaim::takeForCallingThread() {
    bool ok = true;
    // A thread's nice value is its own on Linux: PRIO_PROCESS with a thread id acts on that thread.
    const id_t self = static_cast<id_t>(gettid());
    // getpriority may return -1 as a real nice value, so only errno, cleared beforehand, tells a
    // failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, self);
    if (errno != 0 || setpriority(PRIO_PROCESS, self, nice + kNiceIncrement) != 0) {
        WYLogWarn("background claim: nice %s", strerror(errno));
        ok = false;
    }
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
    // Idle is weaker than batch, so switching such a thread to batch would raise its claim.
    if (policy == SCHED_IDLE || policy == SCHED_BATCH) return ok;
    // Linux accepts only priority 0 with the batch policy.
    param.sched_priority = 0;
    if (const int status = pthread_setschedparam(pthread_self(), SCHED_BATCH, &param); status != 0) {
        WYLogWarn("background claim: batch policy %s", strerror(status));
        ok = false;
    }
    return ok;
}

void BackgroundClaim::runClaimed(const char* name, const std::function<void()>& work) {
    std::thread thread;
    try {
        // Capturing by reference holds because the join below outlasts the thread's use of name
        // and work.
        thread = std::thread([&] {
            pthread_setname_np(pthread_self(), name);
            takeForCallingThread();
            work();
        });
    } catch (const std::system_error& error) {
        WYLogWarn("background claim: no thread (%s)", error.what());
        work();
        return;
    }
    thread.join();
}

}  // namespace Orrin::Core
