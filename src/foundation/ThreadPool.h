#pragma once
// Three worker threads that run queued tasks, the smallest priority value first.
//
// Threading: any thread may queue, clear, start and stop; tasks run on the workers. A task must
// not call stop() or destroy its own pool (the join would wait for the calling worker).

#include <atomic>
#include <functional>
#include <memory>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Semaphore.h"

namespace Orrin::Core {

class ThreadPool {
public:
    // Compared as a signed integer; a smaller value runs earlier.
    enum taskPriorityE : int {
        kTaskPriorityDefault = 2,
    };
    using Task = std::function<void()>;
    using PriorityTask = std::pair<taskPriorityE, Task>;

    struct TaskPriorityCmp {
        bool operator()(const PriorityTask& a, const PriorityTask& b) const {
            return static_cast<int>(a.first) > static_cast<int>(b.first);
        }
    };

    static constexpr int kWorkerCount = 3;

    ThreadPool();
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Starts three workers; does nothing when already running.
    void start();
    // Lets running tasks finish and joins the workers; queued tasks stay queued.
    void stop();

    void addTask(const Task& task);
    void addTask(const PriorityTask& task);
    // Drops every queued task unrun; a running task finishes.
    void removeAllTask();

    // Stored only; the pool never calls it.
    void setCallBack(const Task& callback);
    bool isWaitTask() const;

    // Whether the pool is running: true from start() until stop() begins. For diagnostics and
    // tests (a test can see that a stop on another thread has begun).
    bool isRunning() const;

private:
    void workerLoop();
    Task takeTask();
    void updateWaitState();

    std::vector<std::unique_ptr<std::thread>> mWorkers;
    std::priority_queue<PriorityTask, std::vector<PriorityTask>, TaskPriorityCmp> mTasks;
    std::atomic<bool> mWaitFlag{false};
    Task mCallback;
    std::atomic<bool> mRunning{false};
    Semaphore mWorkerLock{1};
    Semaphore mQueueLock{1};
    Semaphore mTaskSignal{0};
};

}  // namespace Orrin::Core
