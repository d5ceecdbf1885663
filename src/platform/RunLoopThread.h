#pragma once
// A thread with a run loop: a queue of tasks run in the order they were posted, and timers that
// fire on the same thread. Every public object that draws on a thread of its own (player,
// renderer, edit runtime) runs its GL work on one of these.
//
// Threading: any thread may post, performSync, add and cancel timers, and cancel the loop.
// Tasks and timer callbacks run only on the loop's thread, one at a time; a due timer and a queued
// task take turns, so neither a busy queue nor a timer slower than its interval starves the
// other. performSync from the
// loop's own thread runs the task inline (a thread cannot wait for itself).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Orrin::Core {

class RunLoopThread {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    using TimerId = uint64_t;

    // Starts the thread at once; the name is given to the system thread (first 15 bytes).
    explicit RunLoopThread(const std::string& name = "ky.runloop");
    // cancel(), then joins the thread (when destroyed on its own thread, the thread is detached
    // and ends after the running task).
    ~RunLoopThread();
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    // Renames the thread; takes effect on the loop's thread before its next task.
    void setName(const std::string& name);
    std::string name() const;
    std::thread::id threadId() const { return mThreadId; }
    bool isCurrent() const { return std::this_thread::get_id() == mThreadId; }

    // Queues a task; false (and the task is dropped) once the loop is cancelled.
    bool post(Task task);
    // Runs the task on the loop and returns after it ran; inline on the loop's own thread.
    // False when the loop was cancelled before the task could run (the task then never runs).
    bool performSync(const Task& task);

    // A timer whose first firing is at firstFire and then every interval (interval zero: once).
    // A repeating timer that falls behind skips the ticks it missed instead of firing in a burst,
    // and keeps its phase (ticks stay at firstFire + k * interval).
    TimerId addTimer(Clock::time_point firstFire, Clock::duration interval, Task callback);
    // Stops a timer; after it returns on the loop's thread the callback never runs again. From
    // another thread a callback that is running right now finishes first (use performSync to wait).
    void cancelTimer(TimerId id);

    // Ends the loop after the task or timer now running; tasks still queued are dropped and
    // performSync callers still waiting return false. Any thread; does not wait.
    void cancel();
    bool isCancelled() const;
    // Waits for the thread to end (never call on the loop's own thread).
    void join();

    // For tests: tasks queued and not yet started.
    size_t pendingTasks() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    // Shared with the thread, so that a loop destroyed from one of its own tasks stays valid until
    // the thread has left it.
    std::shared_ptr<State> mState;
    std::thread mThread;
    std::thread::id mThreadId;
};

}  // namespace Orrin::Core
