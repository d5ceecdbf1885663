#pragma once
// The SDK's main queue: delegate callbacks of the public classes are posted here and delivered in
// the order they were posted. By default they wait in a queue that the host drains from its own
// loop; a host may instead install an executor of its own (its UI toolkit's post function) or ask
// the dispatcher to deliver on a thread of its own.
//
// Threading: any thread may post. Tasks run where they are delivered: on the thread that drains,
// inside the host's executor, or on the dispatcher's thread; never two at a time from the queue.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Orrin::Core {

class RunLoopThread;

class MainDispatcher {
public:
    using Task = std::function<void()>;
    using Executor = std::function<void(Task)>;

    static MainDispatcher& shared();

    MainDispatcher();
    ~MainDispatcher();
    MainDispatcher(const MainDispatcher&) = delete;
    MainDispatcher& operator=(const MainDispatcher&) = delete;

    void post(Task task);

    // Runs every queued task (and those they post) on the calling thread; returns how many ran.
    size_t drain();
    // Drains until done() holds or the timeout passes, waiting for posts in between; true when
    // done() held. For hosts and tests that wait for a callback.
    bool drainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    size_t pending() const;

    // An executor receives every later post instead of the queue (tasks already queued move to it
    // at once, in order); an empty executor returns to the queue.
    void setExecutor(Executor executor);
    // Delivers on a thread of the dispatcher's ("ky.main.queue") until stopOwnThread().
    void runOnOwnThread();
    void stopOwnThread();

private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mMutex;
    std::condition_variable mPosted;
    std::mutex mRunMutex;  // one queued task at a time, whoever drains
    std::deque<Task> mQueue;
    Executor mExecutor;
    std::unique_ptr<RunLoopThread> mThread;
};

}  // namespace Orrin::Core
