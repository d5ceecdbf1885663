#pragma once
// One worker thread that owns work which must run on a single thread (GL work, for example).
// Other threads hand it work synchronously (sync: run and wait) or asynchronously (async: queued
// in order, optionally droppable). The synchronous slot is served before the queue; each wake
// of the worker serves one piece of work.
//
// Threading: any thread may call sync, async and the clearing functions; only the worker runs
// the work. Work on the worker may call async (queued behind itself), sync (run inline) and the
// clearing functions (which then do not wait). Callers take the locks in the order sync-caller,
// slot, run, queue; the queue lock is never held while work runs.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "foundation/Semaphore.h"

namespace Orrin::Core {

class RenderThread;

// Start-up record shared between the owner and its worker.
struct DeThreadPrivateDataS {
    std::atomic<bool> started{false};
    std::thread::id threadId;
    Semaphore startSignal{0};
    RenderThread* owner = nullptr;
};

class RenderThread {
public:
    using Task = std::function<void()>;

    // Starts the worker at once.
    RenderThread();
    // Stops the worker after at most one more piece of work; queued work is dropped unrun.
    virtual ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // The worker's id; waits until the worker has recorded it.
    std::thread::id getThreadID();

    // Runs task on the worker and returns after it ran (inline when called on the worker).
    void sync(const Task& task);
    // Queues task and returns at once.
    void async(const Task& task, bool droppable);

    bool hasAsyncTasks();
    bool hasTask();

    // Removes every droppable queued task. waitForRunning (off the worker): also waits for a
    // running asynchronous task to finish.
    void clearAsyncQueue(bool waitForRunning);
    // Empties the slot and drops every queued task (off the worker: after a pending sync ran and a
    // running asynchronous task finished). On the worker, a sync caller whose work is dropped from
    // the slot is released without its work having run.
    void clearAllTask();

    void threadJoin();

    // For diagnostics and tests; each value may change as soon as it is read.
    // The number of threads blocked right now waiting on this worker: sync callers waiting for
    // their turn or for their work to run, and clears waiting for a pending sync or for running
    // work (the worker itself counts while it waits for a clear to release the run lock).
    uint64_t waitingCallers() const;
    // Whether the destructor has begun stopping the worker (work running on the worker may ask).
    bool isStopping() const;

private:
    void run();
    bool onWorker();

    std::unique_ptr<DeThreadPrivateDataS> mPrivate;
    std::unique_ptr<std::thread> mThread;
    Semaphore mDoneSignal{0};
    Semaphore mSlotLock{1};
    Semaphore mSyncCallerLock{1};
    Semaphore mQueueLock{1};
    Semaphore mRunLock{1};
    Semaphore mWakeSignal{0};
    Task mSlot;                                // guarded by mQueueLock
    std::deque<std::pair<Task, bool>> mQueue;  // guarded by mQueueLock
    std::atomic<bool> mStop{false};
};

// The calling thread's id.
std::thread::id RenderThreadGetThreadID();

}  // namespace Orrin::Core
