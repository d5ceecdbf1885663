#include "foundation/ThreadPool.h"

namespace Orrin::Core {

ThreadPool::ThreadPool() = default;

ThreadPool::~ThreadPool() {
    if (m_running) {
        stop();
    }
}

void ThreadPool::start() {
    if (m_running) {
        return;
    }
    m_running = true;
    m_workerLock.wait();
    for (int i = 0; i < kWorkerCount; ++i) {
        m_workers.push_back(std::make_unique<std::thread>(&ThreadPool::workerLoop, this));
    }
    m_workerLock.signal(1);
}

void ThreadPool::stop() {
    m_running = false;
    m_taskSignal.signal(kWorkerCount);
    m_workerLock.wait();
    for (auto& worker : m_workers) {
        if (worker->joinable()) {
            worker->join();
        }
    }
    m_workers.clear();
    m_workerLock.signal(1);
}

void ThreadPool::addTask(const Task& task) {
    addTask(PriorityTask(kTaskPriorityDefault, task));
}

void ThreadPool::addTask(const PriorityTask& task) {
    m_queueLock.wait();
    m_tasks.push(task);
    m_queueLock.signal(1);
    m_taskSignal.signal(1);
}

void ThreadPool::removeAllTask() {
    decltype(m_tasks) dropped;
    m_queueLock.wait();
    std::swap(m_tasks, dropped);
    m_queueLock.signal(1);
    // The dropped tasks are destroyed here, outside the lock.
}

void ThreadPool::setCallBack(const Task& callback) {
    m_callback = callback;
    updateWaitState();
}

bool ThreadPool::isWaitTask() const {
    return m_waitFlag;
}

bool ThreadPool::isRunning() const {
    return m_running;
}

void ThreadPool::updateWaitState() {}

ThreadPool::Task ThreadPool::takeTask() {
    Task task;
    m_queueLock.wait();
    if (!m_tasks.empty() && m_running) {
        // The comparator reads only the priority, so moving the task out of the top element
        // before popping leaves the heap consistent.
        task = std::move(const_cast<PriorityTask&>(m_tasks.top()).second);
        m_tasks.pop();
        if (!m_tasks.empty()) {
            m_taskSignal.signal(1);
        }
    }
    m_queueLock.signal(1);
    return task;
}

void ThreadPool::workerLoop() {
    while (m_running) {
        m_taskSignal.wait();
        m_waitFlag = false;
        // A task taken off the queue always runs, even when stop() began meanwhile: it is no
        // longer queued, and dropping it would lose it; stop() waits for it through the join.
        Task task = takeTask();
        if (task) {
            task();
        }
    }
}

}  // namespace Orrin::Core
