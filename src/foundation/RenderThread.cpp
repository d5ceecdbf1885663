#include "foundation/RenderThread.h"

#include <algorithm>

namespace Orrin::Core {

std::thread::id RenderThreadGetThreadID() {
    return std::this_thread::get_id();
}

RenderThread::RenderThread() : m_private(std::make_unique<DeThreadPrivateDataS>()) {
    m_private->owner = this;
    m_thread = std::make_unique<std::thread>(&RenderThread::run, this);
}

RenderThread::~RenderThread() {
    m_stop = true;
    m_wakeSignal.signal(1);
    threadJoin();
    m_thread.reset();
    m_private.reset();
}

std::thread::id RenderThread::getThreadID() {
    if (!m_private->started) {
        // The worker signals once; every waiter passes the signal on so that no caller waits for
        // ever when several ask before the worker has started.
        m_private->startSignal.wait();
        m_private->startSignal.signal(1);
    }
    return m_private->threadId;
}

bool RenderThread::onWorker() {
    return getThreadID() == RenderThreadGetThreadID();
}

void RenderThread::sync(const Task& task) {
    if (onWorker()) {
        task();
        return;
    }
    m_syncCallerLock.wait();
    m_slotLock.wait();
    m_queueLock.wait();
    m_slot = task;
    m_queueLock.signal(1);
    m_wakeSignal.signal(1);
    m_doneSignal.wait();
    m_syncCallerLock.signal(1);
}

void RenderThread::async(const Task& task, bool droppable) {
    m_queueLock.wait();
    m_queue.emplace_back(task, droppable);
    m_queueLock.signal(1);
    m_wakeSignal.signal(1);
}

bool RenderThread::hasAsyncTasks() {
    m_queueLock.wait();
    const bool any = !m_queue.empty();
    m_queueLock.signal(1);
    return any;
}

bool RenderThread::hasTask() {
    return hasAsyncTasks();
}

// Lock order for callers: sync-caller lock, slot lock, run lock, queue lock. The run lock comes
// before the queue lock because work running under the run lock may itself call async, which
// takes the queue lock; the opposite order could deadlock against such work.
void RenderThread::clearAsyncQueue(bool waitForRunning) {
    std::deque<std::pair<Task, bool>> dropped;
    auto filter = [&] {
        std::deque<std::pair<Task, bool>> kept;
        for (auto& entry : m_queue) {
            (entry.second ? dropped : kept).push_back(std::move(entry));
        }
        m_queue.swap(kept);
    };
    if (onWorker()) {
        m_queueLock.wait();
        filter();
        m_queueLock.signal(1);
        return;
    }
    if (waitForRunning) {
        m_runLock.wait();
    }
    m_queueLock.wait();
    filter();
    m_queueLock.signal(1);
    if (waitForRunning) {
        m_runLock.signal(1);
    }
}

void RenderThread::clearAllTask() {
    Task slot;
    std::deque<std::pair<Task, bool>> dropped;
    if (onWorker()) {
        m_queueLock.wait();
        std::swap(slot, m_slot);
        dropped.swap(m_queue);
        m_queueLock.signal(1);
        if (slot) {
            // A sync caller filled the slot while this work ran; its work is dropped, but the
            // caller must not wait for ever, so it is released as if the work had run.
            m_doneSignal.signal(1);
            m_slotLock.signal(1);
        }
        return;
    }
    m_slotLock.wait();
    m_runLock.wait();
    m_queueLock.wait();
    std::swap(slot, m_slot);
    dropped.swap(m_queue);
    m_queueLock.signal(1);
    m_runLock.signal(1);
    m_slotLock.signal(1);
}

void RenderThread::threadJoin() {
    if (m_thread && m_thread->joinable() && std::this_thread::get_id() != m_thread->get_id()) {
        m_thread->join();
    }
}

uint64_t RenderThread::waitingCallers() const {
    // The queue lock is left out: it is held only for a moment and never while work runs.
    return m_syncCallerLock.waiting() + m_slotLock.waiting() + m_runLock.waiting() +
           m_doneSignal.waiting();
}

bool RenderThread::isStopping() const {
    return m_stop;
}

void RenderThread::run() {
    m_private->threadId = RenderThreadGetThreadID();
    m_private->startSignal.signal(1);
    m_private->started = true;

    while (!m_stop) {
        m_wakeSignal.wait();

        m_queueLock.wait();
        Task slot = std::move(m_slot);
        m_slot = nullptr;
        m_queueLock.signal(1);
        if (slot) {
            slot();
            slot = nullptr;
            m_doneSignal.signal(1);
            m_slotLock.signal(1);
            continue;
        }

        Task task;
        m_queueLock.wait();
        if (!m_queue.empty()) {
            task = std::move(m_queue.front().first);
            m_queue.pop_front();
        }
        m_queueLock.signal(1);
        if (task) {
            m_runLock.wait();
            task();
            task = nullptr;
            m_runLock.signal(1);
        }
    }
}

}  // namespace Orrin::Core
