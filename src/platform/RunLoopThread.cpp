#include "platform/RunLoopThread.h"

#include <pthread.h>

#include <vector>

namespace Orrin::Core {

namespace {
struct SyncState {
    bool started = false;
    bool done = false;
};
}  // namespace

struct RunLoopThread::State {
    struct Item {
        Task task;
        std::shared_ptr<SyncState> sync;  // set for performSync
    };
    struct Timer {
        Clock::time_point next;
        Clock::duration interval;
        std::shared_ptr<Task> callback;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable syncDone;
    std::deque<Item> tasks;
    std::map<TimerId, Timer> timers;
    TimerId nextTimerId = 1;
    bool cancelled = false;
    std::string name;
    bool nameChanged = true;
};

RunLoopThread::RunLoopThread(const std::string& name) : mState(std::make_shared<State>()) {
    mState->name = name;
    mThread = std::thread([state = mState] { run(state); });
    mThreadId = mThread.get_id();
}

RunLoopThread::~RunLoopThread() {
    cancel();
    if (!mThread.joinable()) {
        return;
    }
    if (isCurrent()) {
        mThread.detach();
    } else {
        mThread.join();
    }
}

void RunLoopThread::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->name = name;
    mState->nameChanged = true;
    mState->wake.notify_all();
}

std::string RunLoopThread::name() const {
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->name;
}

bool RunLoopThread::post(Task task) {
    std::lock_guard<std::mutex> lock(mState->mutex);
    if (mState->cancelled) {
        return false;
    }
    mState->tasks.push_back({std::move(task), nullptr});
    mState->wake.notify_all();
    return true;
}

bool RunLoopThread::performSync(const Task& task) {
    if (isCurrent()) {
        task();
        return true;
    }
    auto sync = std::make_shared<SyncState>();
    std::unique_lock<std::mutex> lock(mState->mutex);
    if (mState->cancelled) {
        return false;
    }
    // The task is referenced, not copied: the caller waits below until it ran or was dropped.
    mState->tasks.push_back({[&task] { task(); }, sync});
    mState->wake.notify_all();
    mState->syncDone.wait(lock, [&] { return sync->done || (mState->cancelled && !sync->started); });
    return sync->done;
}

RunLoopThread::TimerId RunLoopThread::addTimer(Clock::time_point firstFire, Clock::duration interval, Task callback) {
    std::lock_guard<std::mutex> lock(mState->mutex);
    const TimerId id = mState->nextTimerId++;
    mState->timers[id] = {firstFire, interval, std::make_shared<Task>(std::move(callback))};
    mState->wake.notify_all();
    return id;
}

void RunLoopThread::cancelTimer(TimerId id) {
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->timers.erase(id);
}

void RunLoopThread::cancel() {
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->cancelled = true;
    mState->wake.notify_all();
    mState->syncDone.notify_all();
}

bool RunLoopThread::isCancelled() const {
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->cancelled;
}

void RunLoopThread::join() {
    if (mThread.joinable() && !isCurrent()) {
        mThread.join();
    }
}

size_t RunLoopThread::pendingTasks() const {
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->tasks.size();
}

void RunLoopThread::run(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    // Set after a timer fired: the next turn goes to a queued task, if any. A timer whose callback
    // takes longer than its interval (a frame drawn slower than the display rate) is due again as
    // soon as it returns; without the turn, host calls waiting in performSync (pause, seek, stop)
    // would wait until the timer stopped.
    bool taskTurn = false;
    while (!state->cancelled) {
        if (state->nameChanged) {
            state->nameChanged = false;
            pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
        }
        // Timers and tasks take turns: a due timer first (unless a timer just fired and a task
        // waits), so that a busy queue cannot starve a display link nor a slow timer the queue.
        const Clock::time_point now = Clock::now();
        auto earliest = state->timers.end();
        for (auto it = state->timers.begin(); it != state->timers.end(); ++it) {
            if (earliest == state->timers.end() || it->second.next < earliest->second.next) {
                earliest = it;
            }
        }
        const bool taskFirst = taskTurn && !state->tasks.empty();
        taskTurn = false;
        if (!taskFirst && earliest != state->timers.end() && earliest->second.next <= now) {
            taskTurn = true;
            std::shared_ptr<Task> callback = earliest->second.callback;
            State::Timer& timer = earliest->second;
            if (timer.interval <= Clock::duration::zero()) {
                state->timers.erase(earliest);
            } else {
                timer.next += timer.interval;
                if (timer.next <= now) {
                    timer.next += timer.interval * ((now - timer.next) / timer.interval + 1);
                }
            }
            lock.unlock();
            (*callback)();
            callback.reset();
            lock.lock();
            continue;
        }
        if (!state->tasks.empty()) {
            State::Item item = std::move(state->tasks.front());
            state->tasks.pop_front();
            if (item.sync) {
                item.sync->started = true;
            }
            lock.unlock();
            item.task();
            item.task = nullptr;
            lock.lock();
            if (item.sync) {
                item.sync->done = true;
                state->syncDone.notify_all();
            }
            continue;
        }
        if (earliest != state->timers.end()) {
            // A copy: the timer may be cancelled (erased) while the lock is released in the wait.
            const Clock::time_point due = earliest->second.next;
            state->wake.wait_until(lock, due);
        } else {
            state->wake.wait(lock);
        }
    }
    // Dropped work is destroyed outside the lock: a task's captures may post or cancel.
    std::deque<State::Item> dropped;
    dropped.swap(state->tasks);
    std::map<TimerId, State::Timer> timers;
    timers.swap(state->timers);
    state->syncDone.notify_all();
    lock.unlock();
}

}  // namespace Orrin::Core
