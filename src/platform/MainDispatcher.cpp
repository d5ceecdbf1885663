/*
 * Routes each posted task to an installed executor if there is one, otherwise into a queue emptied
 * by the dispatcher's own thread or by whoever calls a drain method. One mutex guards the queue,
 * executor and thread pointer and is released while a task runs, so a task may post more. A second
 * mutex, held for a whole drain, keeps queued tasks from overlapping.
 */
#include "platform/MainDispatcher.h"

#include "platform/RunLoopThread.h"

namespace Orrin::Core {

MainDispatcher& MainDispatcher::shared() {
    // Never destroyed: delegate callbacks may still be posted while the process exits.
    static MainDispatcher* dispatcher = new MainDispatcher();
    return *dispatcher;
}

MainDispatcher::MainDispatcher() = default;

MainDispatcher::~MainDispatcher() { stopOwnThread(); }

void MainDispatcher::post(Task task) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mExecutor) {
        // Called through a copy with the lock released, since an executor may run the task at once
        // and that task may post again.
        Executor executor = mExecutor;
        lock.unlock();
        executor(std::move(task));
        return;
    }
    if (mThread) {
        RunLoopThread* thread = mThread.get();
        mQueue.push_back(std::move(task));
        // The own thread drains; it is stopped only under this lock, so the pointer stays valid.
        thread->post([this] { drain(); });
        return;
    }
    mQueue.push_back(std::move(task));
    mPosted.notify_all();
}

bool MainDispatcher::runOne(std::unique_lock<std::mutex>& lock) {
    if (mQueue.empty()) {
        return false;
    }
    Task task = std::move(mQueue.front());
    mQueue.pop_front();
    lock.unlock();
    task();
    // Destroys the task's captures before the lock is retaken, as their destructors may post too.
    task = nullptr;
    lock.lock();
    return true;
}

size_t MainDispatcher::drain() {
    // Not recursive, so a queued task must not call drain() itself.
    std::lock_guard<std::mutex> run(mRunMutex);
    std::unique_lock<std::mutex> lock(mMutex);
    size_t count = 0;
    while (runOne(lock)) {
        ++count;
    }
    return count;
}

bool MainDispatcher::drainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        drain();
        if (done()) {
            return true;
        }
        std::unique_lock<std::mutex> lock(mMutex);
        // The wait fails only when the deadline has passed with the queue still empty. The extra
        // drain then waits for a task still running on another thread before done() is asked a
        // last time.
        if (!mPosted.wait_until(lock, deadline, [this] { return !mQueue.empty(); })) {
            lock.unlock();
            drain();
            return done();
        }
    }
}

size_t MainDispatcher::pending() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mQueue.size();
}

void MainDispatcher::setExecutor(Executor executor) {
    std::deque<Task> queued;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mExecutor = std::move(executor);
        if (mExecutor) {
            queued.swap(mQueue);
        }
    }
    Executor target;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        target = mExecutor;
    }
    // Clearing the executor leaves this list empty, so the empty target is not called.
    for (Task& task : queued) {
        target(std::move(task));
    }
}

void MainDispatcher::runOnOwnThread() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mThread) {
        return;
    }
    mThread = std::make_unique<RunLoopThread>("ky.main.queue");
    // Tasks queued before the thread existed have had no drain posted for them.
    if (!mQueue.empty()) {
        mThread->post([this] { drain(); });
    }
}

void MainDispatcher::stopOwnThread() {
    std::unique_ptr<RunLoopThread> thread;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        thread.swap(mThread);
    }
    // Joined outside the lock: the thread may be draining, which takes the lock.
    if (thread && !thread->isCurrent()) {
        thread->performSync([] {});
    }
    thread.reset();
}

}  // namespace Orrin::Core
