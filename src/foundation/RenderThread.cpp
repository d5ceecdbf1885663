#include "foundation/RenderThread.h"

#include <algorithm>

namespace Orrin::Core {

std::thread::id RenderThreadGetThreadID() { return std::this_thread::get_id(); }

RenderThread::RenderThread() : mPrivate(std::make_unique<DeThreadPrivateDataS>()) {
    mPrivate->owner = this;
    mThread = std::make_unique<std::thread>(&RenderThread::run, this);
}

RenderThread::~RenderThread() {
    mStop = true;
    mWakeSignal.signal(1);
    threadJoin();
    mThread.reset();
    mPrivate.reset();
}

std::thread::id RenderThread::getThreadID() {
    if (!mPrivate->started) {
        // The worker signals once; every waiter passes the signal on so that no caller waits for
        // ever when several ask before the worker has started.
        mPrivate->startSignal.wait();
        mPrivate->startSignal.signal(1);
    }
    return mPrivate->threadId;
}

bool RenderThread::onWorker() { return getThreadID() == RenderThreadGetThreadID(); }

void RenderThread::sync(const Task& task) {
    if (onWorker()) {
        task();
        return;
    }
    mSyncCallerLock.wait();
    mSlotLock.wait();
    mQueueLock.wait();
    mSlot = task;
    mQueueLock.signal(1);
    mWakeSignal.signal(1);
    mDoneSignal.wait();
    mSyncCallerLock.signal(1);
}

void RenderThread::async(const Task& task, bool droppable) {
    mQueueLock.wait();
    mQueue.emplace_back(task, droppable);
    mQueueLock.signal(1);
    mWakeSignal.signal(1);
}

bool RenderThread::hasAsyncTasks() {
    mQueueLock.wait();
    const bool any = !mQueue.empty();
    mQueueLock.signal(1);
    return any;
}

bool RenderThread::hasTask() { return hasAsyncTasks(); }

// Lock order for callers: sync-caller lock, slot lock, run lock, queue lock. The run lock comes
// before the queue lock because work running under the run lock may itself call async, which
// takes the queue lock; the opposite order could deadlock against such work.
void RenderThread::clearAsyncQueue(bool waitForRunning) {
    std::deque<std::pair<Task, bool>> dropped;
    auto filter = [&] {
        std::deque<std::pair<Task, bool>> kept;
        for (auto& entry : mQueue) {
            (entry.second ? dropped : kept).push_back(std::move(entry));
        }
        mQueue.swap(kept);
    };
    if (onWorker()) {
        mQueueLock.wait();
        filter();
        mQueueLock.signal(1);
        return;
    }
    if (waitForRunning) {
        mRunLock.wait();
    }
    mQueueLock.wait();
    filter();
    mQueueLock.signal(1);
    if (waitForRunning) {
        mRunLock.signal(1);
    }
}

void RenderThread::clearAllTask() {
    Task slot;
    std::deque<std::pair<Task, bool>> dropped;
    if (onWorker()) {
        mQueueLock.wait();
        std::swap(slot, mSlot);
        dropped.swap(mQueue);
        mQueueLock.signal(1);
        if (slot) {
            // A sync caller filled the slot while this work ran; its work is dropped, but the
            // caller must not wait for ever, so it is released as if the work had run.
            mDoneSignal.signal(1);
            mSlotLock.signal(1);
        }
        return;
    }
    mSlotLock.wait();
    mRunLock.wait();
    mQueueLock.wait();
    std::swap(slot, mSlot);
    dropped.swap(mQueue);
    mQueueLock.signal(1);
    mRunLock.signal(1);
    mSlotLock.signal(1);
}

void RenderThread::threadJoin() {
    if (mThread && mThread->joinable() && std::this_thread::get_id() != mThread->get_id()) {
        mThread->join();
    }
}

uint64_t RenderThread::waitingCallers() const {
    // The queue lock is left out: it is held only for a moment and never while work runs.
    return mSyncCallerLock.waiting() + mSlotLock.waiting() + mRunLock.waiting() + mDoneSignal.waiting();
}

bool RenderThread::isStopping() const { return mStop; }

void RenderThread::run() {
    mPrivate->threadId = RenderThreadGetThreadID();
    mPrivate->startSignal.signal(1);
    mPrivate->started = true;

    while (!mStop) {
        mWakeSignal.wait();

        mQueueLock.wait();
        Task slot = std::move(mSlot);
        mSlot = nullptr;
        mQueueLock.signal(1);
        if (slot) {
            slot();
            slot = nullptr;
            mDoneSignal.signal(1);
            mSlotLock.signal(1);
            continue;
        }

        Task task;
        mQueueLock.wait();
        if (!mQueue.empty()) {
            task = std::move(mQueue.front().first);
            mQueue.pop_front();
        }
        mQueueLock.signal(1);
        if (task) {
            mRunLock.wait();
            task();
            task = nullptr;
            mRunLock.signal(1);
        }
    }
}

}  // namespace Orrin::Core
