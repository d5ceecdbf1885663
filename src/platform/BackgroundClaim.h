#pragma once
// A lower claim on the processors for threads whose work may wait while frames are drawn: the
// batch scheduling policy (a waking thread does not preempt a drawing one) and a nice value
// kNiceIncrement higher. Any process may lower its own threads so; raising a nice value back
// needs a privilege, so the claim is only taken by threads that keep it until they end. Threads
// started by a library inside a call inherit the claim when the call runs on such a thread.
//
// Threading: every function acts on the calling thread (or a thread of its own) only.

#include <functional>

namespace Orrin::Core {

class BackgroundClaim {
public:
    static constexpr int kNiceIncrement = 5;

    // Lowers the calling thread's claim for good (a thread that already runs at the idle policy
    // keeps it). False, with a log line, when the system refused a part of it.
    static bool takeForCallingThread();
    // Runs work on a new thread named `name` that has taken the claim, and returns when work has
    // returned. The calling thread's own scheduling is not touched. When no thread can be started
    // work runs on the calling thread, unlowered.
    static void runClaimed(const char* name, const std::function<void()>& work);
};

}  // namespace Orrin::Core
