#include "foundation/ThreadPool.h"

namespace Orrin::Core {

ThreadPool::ThreadPool() = default;

ThreadPool::~ThreadPool() {
    if (mRunning) {
        stop();
    }
}

void ThreadPool::start() {
    if (mRunning) {
        return;
    }
    mRunning = true;
    mWorkerLock.wait();
    for (int i = 0; i < kWorkerCount; ++i) {
        mWorkers.push_back(std::make_unique<std::thread>(&ThreadPool::workerLoop, this));
    }
    mWorkerLock.signal(1);
}

void ThreadPool::stop() {
    mRunning = false;
    mTaskSignal.signal(kWorkerCount);
    mWorkerLock.wait();
    for (auto& worker : mWorkers) {
        if (worker->joinable()) {
            worker->join();
        }
    }
    mWorkers.clear();
    mWorkerLock.signal(1);
}

void ThreadPool::addTask(const Task& task) { addTask(PriorityTask(kTaskPriorityDefault, task)); }

void ThreadPool::addTask(const PriorityTask& task) {
    mQueueLock.wait();
    mTasks.push(task);
    mQueueLock.signal(1);
    mTaskSignal.signal(1);
}

void ThreadPool::removeAllTask() {
    decltype(mTasks) dropped;
    mQueueLock.wait();
    std::swap(mTasks, dropped);
    mQueueLock.signal(1);
    // The dropped tasks are destroyed here, outside the lock.
}

void ThreadPool::setCallBack(const Task& callback) {
    mCallback = callback;
    updateWaitState();
}

bool ThreadPool::isWaitTask() const { return mWaitFlag; }

bool ThreadPool::isRunning() const { return mRunning; }

void ThreadPool::updateWaitState() {}

ThreadPool::Task ThreadPool::takeTask() {
    Task task;
    mQueueLock.wait();
    if (!mTasks.empty() && mRunning) {
        // The comparator reads only the priority, so moving the task out of the top element
        // before popping leaves the heap consistent.
        task = std::move(const_cast<PriorityTask&>(mTasks.top()).second);
        mTasks.pop();
        if (!mTasks.empty()) {
            mTaskSignal.signal(1);
        }
    }
    mQueueLock.signal(1);
    return task;
}

void ThreadPool::workerLoop() {
    while (mRunning) {
        mTaskSignal.wait();
        mWaitFlag = false;
        // A task taken off the queue always runs, even when stop() began meanwhile: it is no
        // longer queued, and dropping it would lose it; stop() waits for it through the join.
        Task task = takeTask();
        if (task) {
            task();
        }
    }
}

}  // namespace Orrin::Core
