#include "foundation/ThreadPool.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ThreadTestUtil.h"
#include "foundation/Semaphore.h"

using kytest::Gate;
using kytest::waitUntil;
using Orrin::Core::Semaphore;
using Orrin::Core::ThreadPool;

namespace {
// The ids of this process's threads. A joined thread can still be listed for a moment after the
// join returned, so tests compare sets of ids (new ids appear only by thread creation) and wait
// for ended threads to leave the list rather than counting.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return ids;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    }
    closedir(dir);
    return ids;
}

// The ids in threadIds() that are not in before.
std::set<std::string> newThreadIds(const std::set<std::string>& before) {
    std::set<std::string> added;
    for (const auto& id : threadIds()) {
        if (before.count(id) == 0) added.insert(id);
    }
    return added;
}

bool anyListed(const std::set<std::string>& ids) {
    const auto now = threadIds();
    for (const auto& id : ids) {
        if (now.count(id) != 0) return true;
    }
    return false;
}

ThreadPool::taskPriorityE priority(int value) { return static_cast<ThreadPool::taskPriorityE>(value); }

// Occupies n workers with tasks held by the gate.
void occupy(ThreadPool& pool, Gate& gate, int n = ThreadPool::kWorkerCount) {
    for (int i = 0; i < n; ++i) pool.addTask(gate.task());
    gate.waitStarted(n);
}
}  // namespace

TEST(ThreadPoolTest, RunsTasksOnThreeWorkers) {
    ThreadPool pool;
    pool.start();
    std::mutex mutex;
    std::set<std::thread::id> ids;
    Semaphore arrived(0);
    Semaphore gate(0);
    // Three tasks that all wait for each other can only finish on three distinct threads.
    for (int i = 0; i < 3; ++i) {
        pool.addTask([&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ids.insert(std::this_thread::get_id());
            }
            arrived.signal(1);
            gate.wait();
        });
    }
    for (int i = 0; i < 3; ++i) arrived.wait();
    gate.signal(3);
    pool.stop();
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadPoolTest, QueuedTasksStartInPriorityOrder) {
    ThreadPool pool;
    pool.start();
    Gate blockers;
    occupy(pool, blockers);

    std::mutex mutex;
    std::vector<int> order;
    Semaphore done(0);
    for (int p : {3, 1, 2, 5, 0}) {
        pool.addTask({priority(p), [&, p] {
                          std::lock_guard<std::mutex> lock(mutex);
                          order.push_back(p);
                          done.signal(1);
                      }});
    }
    // One worker is freed: it runs the queued tasks one after another, smallest value first.
    blockers.release(1);
    for (int i = 0; i < 5; ++i) done.wait();
    blockers.release(2);
    pool.stop();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 5}));
}

TEST(ThreadPoolTest, StartTwiceKeepsThreeWorkersAndRestartRunsQueued) {
    // Tools such as the thread sanitizer start a helper thread at the first thread creation;
    // create one first so that it is not taken for a worker.
    std::thread([] {}).join();
    const auto before = threadIds();
    ASSERT_FALSE(before.empty());
    ThreadPool pool;
    EXPECT_FALSE(pool.isRunning());
    EXPECT_TRUE(newThreadIds(before).empty());
    pool.start();
    EXPECT_TRUE(pool.isRunning());
    const auto workers = newThreadIds(before);
    EXPECT_EQ(workers.size(), 3u);
    pool.start();
    EXPECT_EQ(newThreadIds(before), workers);
    pool.stop();
    EXPECT_FALSE(pool.isRunning());
    waitUntil([&] { return !anyListed(workers); }, "the stopped workers have ended");

    // Tasks queued while stopped wait for the next start.
    std::atomic<int> ran{0};
    Semaphore done(0);
    for (int i = 0; i < 5; ++i) {
        pool.addTask([&] {
            ++ran;
            done.signal(1);
        });
    }
    EXPECT_EQ(ran.load(), 0);
    pool.start();
    // Three fresh workers.
    const auto restarted = newThreadIds(before);
    EXPECT_EQ(restarted.size(), 3u);
    for (const auto& id : restarted) EXPECT_EQ(workers.count(id), 0u);
    for (int i = 0; i < 5; ++i) done.wait();
    EXPECT_EQ(ran.load(), 5);
    pool.stop();
}

TEST(ThreadPoolTest, RemoveAllTaskDropsQueuedAndRunningFinishes) {
    ThreadPool pool;
    pool.start();
    Gate blockers;
    occupy(pool, blockers);
    std::atomic<int> ran{0};
    auto token = std::make_shared<int>(0);
    for (int i = 0; i < 4; ++i) {
        pool.addTask([&ran, token] { ++ran; });
    }
    EXPECT_EQ(token.use_count(), 5);
    pool.removeAllTask();
    // The dropped tasks were destroyed.
    EXPECT_EQ(token.use_count(), 1);
    // The running blockers finish normally.
    blockers.release(3);
    pool.stop();
    EXPECT_EQ(ran.load(), 0);
}

TEST(ThreadPoolTest, StopWaitsForRunningTaskAndKeepsQueued) {
    ThreadPool pool;
    pool.start();
    Gate blockers;
    std::atomic<bool> finished{false};
    pool.addTask(blockers.task([&] { finished = true; }));
    blockers.waitStarted();

    // Queue a task behind the running one that must survive the stop.
    Semaphore later(0);
    std::atomic<bool> laterRan{false};
    // Occupy the two idle workers so the extra task stays queued.
    occupy(pool, blockers, 2);
    pool.addTask([&] {
        laterRan = true;
        later.signal(1);
    });

    std::atomic<bool> finishedWhenStopReturned{false};
    std::thread stopper([&] {
        pool.stop();
        finishedWhenStopReturned = finished.load();
    });
    // The tasks are released only once the stop has begun, so it must wait for them.
    waitUntil([&] { return !pool.isRunning(); }, "the stop has begun");
    blockers.release(3);
    stopper.join();
    EXPECT_TRUE(finishedWhenStopReturned.load());
    EXPECT_FALSE(laterRan.load());

    // The queued task was neither run nor dropped: it runs after a new start.
    pool.start();
    later.wait();
    pool.stop();
}

TEST(ThreadPoolTest, DestructorStopsAndDropsQueued) {
    auto token = std::make_shared<int>(0);
    {
        ThreadPool pool;
        pool.addTask([token] {});
        pool.addTask([token] {});
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_EQ(token.use_count(), 1);
    {
        ThreadPool running;
        running.start();
        Semaphore done(0);
        running.addTask([&] { done.signal(1); });
        done.wait();
    }
}

TEST(ThreadPoolTest, CallbackIsStoredNotCalled) {
    ThreadPool pool;
    bool called = false;
    pool.setCallBack([&] { called = true; });
    pool.start();
    Semaphore done(0);
    pool.addTask([&] { done.signal(1); });
    done.wait();
    pool.stop();
    EXPECT_FALSE(called);
    EXPECT_FALSE(pool.isWaitTask());
}
