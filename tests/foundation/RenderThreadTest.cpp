/*
 * Tests the worker thread that runs queued async tasks and takes sync work from callers who wait
 * for it. Most cases first block the worker inside a task, then queue work or start callers, use
 * waitingCallers() to see that those callers are really blocked, and only then let the worker go
 * on. That fixes the order of events without sleeping. Results go into a log or atomics, and a
 * shared token's use count shows whether dropped tasks were destroyed. The cases cover order, the
 * clearing calls, calls made from the worker itself, and destruction.
 */
#include "foundation/RenderThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ThreadTestUtil.h"
#include "foundation/Semaphore.h"

using Orrin::Core::RenderThread;
using Orrin::Core::RenderThreadGetThreadID;
using Orrin::Core::Semaphore;

using kytest::EventLog;
using kytest::Gate;
using kytest::waitUntil;

TEST(RenderThreadTest, ThreadIdFromManyCallers) {
    RenderThread worker;
    // Sized before the threads start, so the references they hold stay valid and each thread
    // writes to its own element.
    std::vector<std::thread::id> ids(4);
    std::vector<std::thread> callers;
    for (auto& id : ids) {
        callers.emplace_back([&worker, &id] { id = worker.getThreadID(); });
    }
    for (auto& t : callers) t.join();
    for (const auto& id : ids) {
        EXPECT_EQ(id, ids[0]);
    }
    EXPECT_NE(ids[0], RenderThreadGetThreadID());
    std::thread::id inside;
    // sync returns only after the work ran, so the local can be read without a lock.
    worker.sync([&] { inside = RenderThreadGetThreadID(); });
    EXPECT_EQ(inside, ids[0]);
}

TEST(RenderThreadTest, SyncRunsOnWorkerAndNestedSyncIsInline) {
    RenderThread worker;
    std::vector<std::string> order;  // touched only on the worker, read after sync returned
    worker.sync([&] {
        order.push_back("outer");
        // The worker is busy with the outer task here. If the inner call waited for the worker, it
        // would wait for itself forever, so it has to run in place.
        worker.sync([&] { order.push_back("inner"); });
        order.push_back("after inner");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "after inner"}));
}

TEST(RenderThreadTest, AsyncRunsInOrderAndSyncOvertakesQueue) {
    RenderThread worker;
    EventLog log;
    Gate gate;
    worker.async(gate.task([&] { log.add("blocker"); }), false);
    // Until the blocker is running it could still be in the queue itself, and the tasks below
    // would not be sure to find the worker busy.
    gate.waitStarted();
    for (int i = 1; i <= 3; ++i) {
        worker.async([&log, i] { log.add("async " + std::to_string(i)); }, false);
    }
    EXPECT_TRUE(worker.hasAsyncTasks());
    // Three async tasks are queued, yet the count is 0: it covers callers that are blocked, not
    // tasks that are waiting.
    EXPECT_EQ(worker.waitingCallers(), 0u);
    std::thread syncCaller([&] { worker.sync([&] { log.add("sync"); }); });
    // The only place the caller can block is the wait for its work to run, after it filled the slot.
    waitUntil([&] { return worker.waitingCallers() == 1; }, "the sync caller has filled the slot");
    gate.release();
    syncCaller.join();
    Semaphore drained(0);
    // Async tasks run in order, so once this last one signals, the three before it have finished.
    // The check that follows also relies on a task leaving the queue before it runs.
    worker.async([&] { drained.signal(1); }, false);
    drained.wait();
    EXPECT_FALSE(worker.hasAsyncTasks());
    const auto events = log.events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], "blocker");
    // The async tasks keep their order whatever the sync task's place.
    std::vector<std::string> asyncOnly;
    for (const auto& e : events) {
        if (e.rfind("async", 0) == 0) asyncOnly.push_back(e);
    }
    EXPECT_EQ(asyncOnly, (std::vector<std::string>{"async 1", "async 2", "async 3"}));
    // The sync work was handed over last but ran right after the blocker, ahead of the three async
    // tasks.
    EXPECT_EQ(events[1], "sync");
}

TEST(RenderThreadTest, TwoSyncCallersRunOneAfterTheOther) {
    RenderThread worker;
    EventLog log;
    Semaphore firstRunning(0);
    Semaphore firstGate(0);
    std::thread first([&] {
        worker.sync([&] {
            log.add("first start");
            firstRunning.signal(1);
            // Keeps the first work running until the second caller is known to be waiting.
            firstGate.wait();
            log.add("first end");
        });
        log.add("first returned");
    });
    firstRunning.wait();
    // The first work has already started, so a caller still counts as waiting while its own work
    // runs, until sync can return.
    waitUntil([&] { return worker.waitingCallers() == 1; }, "the first sync caller waits for its work to run");
    std::thread second([&] { worker.sync([&] { log.add("second"); }); });
    waitUntil([&] { return worker.waitingCallers() == 2; }, "the second sync caller waits behind the first");
    firstGate.signal(1);
    first.join();
    second.join();
    const auto events = log.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "first start");
    EXPECT_EQ(events[1], "first end");
    // "second" runs only after the first task ended.
    EXPECT_TRUE((events[2] == "second" && events[3] == "first returned") ||
                (events[2] == "first returned" && events[3] == "second"));
}

TEST(RenderThreadTest, ClearAsyncQueueKeepsOnlyUndroppable) {
    RenderThread worker;
    EventLog log;
    Gate gate;
    worker.async(gate.task(), false);
    gate.waitStarted();
    // Each queued task that captures the token holds one reference. With A and C queued the count
    // is 3, and it falls back to 1 only when both have been destroyed.
    auto token = std::make_shared<int>(0);
    worker.async([&log, token] { log.add("A"); }, true);
    worker.async([&log] { log.add("B"); }, false);
    worker.async([&log, token] { log.add("C"); }, true);
    // With false the call doesn't wait for the running task. Waiting would hang here, as the gate
    // is opened further down by this same thread.
    worker.clearAsyncQueue(false);
    EXPECT_EQ(token.use_count(), 1);  // A and C destroyed
    EXPECT_TRUE(worker.hasAsyncTasks());
    gate.release();
    // This sync may overtake B, so it doesn't prove that B ran; the drained task queued after it
    // does.
    worker.sync([] {});
    Semaphore drained(0);
    worker.async([&] { drained.signal(1); }, false);
    drained.wait();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"B"}));
}

TEST(RenderThreadTest, ClearAsyncQueueWaitsForRunningTask) {
    RenderThread worker;
    std::atomic<bool> finished{false};
    Gate gate;
    worker.async(gate.task([&] { finished = true; }), true);
    gate.waitStarted();
    std::atomic<bool> finishedWhenReturned{false};
    std::atomic<bool> returned{false};
    // The clear blocks its caller, so it needs a thread of its own while this one opens the gate.
    std::thread clearer([&] {
        worker.clearAsyncQueue(true);
        // Read directly after the clear returns. After the join the task might have finished
        // anyway, and a clear that came back too early would go unnoticed.
        finishedWhenReturned = finished.load();
        returned = true;
    });
    // A clear that does not wait returns at once and fails below.
    waitUntil([&] { return worker.waitingCallers() == 1 || returned; }, "the clear waits for the running task");
    gate.release();
    clearer.join();
    EXPECT_TRUE(finishedWhenReturned.load());
}

TEST(RenderThreadTest, WorkOnWorkerMayQueueAndClear) {
    RenderThread worker;
    EventLog log;
    Semaphore done(0);
    worker.async(
        [&] {
            worker.async([&] { log.add("dropped"); }, true);
            worker.async([&] { log.add("kept"); }, false);
            worker.clearAsyncQueue(true);  // on the worker: does not wait for itself
            // Queued after the clear and marked as not droppable, so it runs after "kept", and the
            // log is complete when done is signalled.
            worker.async([&] { done.signal(1); }, false);
        },
        false);
    done.wait();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"kept"}));
}

TEST(RenderThreadTest, ClearAllTaskWaitsForPendingSync) {
    RenderThread worker;
    EventLog log;
    Gate gate;
    worker.async(gate.task(), false);
    gate.waitStarted();
    worker.async([&] { log.add("queued"); }, false);
    std::thread syncCaller([&] { worker.sync([&] { log.add("sync"); }); });
    waitUntil([&] { return worker.waitingCallers() == 1; }, "the sync caller has filled the slot");
    std::thread clearer([&] {
        worker.clearAllTask();
        log.add("cleared");
    });
    // Lets the wait below end as well if the clear returns too early, so that the test goes on to
    // its checks.
    auto cleared = [&] {
        const auto events = log.events();
        return std::find(events.begin(), events.end(), "cleared") != events.end();
    };
    waitUntil([&] { return worker.waitingCallers() == 2 || cleared(); }, "the clear waits for the pending sync");
    gate.release();
    syncCaller.join();
    clearer.join();
    worker.sync([] {});
    const auto events = log.events();
    // The "queued" task may run before the clear removes it, so the log has two or three entries.
    ASSERT_GE(events.size(), 2u);
    // The clear returned only after the pending sync task ran.
    EXPECT_EQ(events[0], "sync");
    EXPECT_TRUE(cleared());
    EXPECT_FALSE(worker.hasAsyncTasks());
}

TEST(RenderThreadTest, ClearAllTaskDropsQueuedAfterRunningTask) {
    RenderThread worker;
    std::atomic<int> ran{0};
    std::atomic<bool> finished{false};
    auto token = std::make_shared<int>(0);
    Gate gate;
    worker.async(gate.task([&] { finished = true; }), false);
    gate.waitStarted();
    for (int i = 0; i < 5; ++i) {
        // Passing false protects a task from clearAsyncQueue, but clearAllTask drops it all the
        // same.
        worker.async([&ran, token] { ++ran; }, false);
    }
    std::atomic<bool> finishedWhenReturned{false};
    std::atomic<bool> returned{false};
    std::thread clearer([&] {
        worker.clearAllTask();
        finishedWhenReturned = finished.load();
        returned = true;
    });
    waitUntil([&] { return worker.waitingCallers() == 1 || returned; }, "the clear waits for the running task");
    gate.release();
    clearer.join();
    // The worker runs one piece of work at a time, so when this returns, a task it had already
    // taken is finished and ran no longer changes.
    worker.sync([] {});
    EXPECT_TRUE(finishedWhenReturned.load());
    // The worker may take one task off the queue between the running task and the clear.
    EXPECT_LE(ran.load(), 1);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(worker.hasAsyncTasks());
}

TEST(RenderThreadTest, ClearAllTaskOnWorkerReleasesWaitingSyncCaller) {
    RenderThread worker;
    EventLog log;
    Gate gate;
    // The clear runs on the worker, the only thread that could finish the pending sync work, so it
    // has to drop that work instead of waiting for it.
    worker.async(gate.task([&] { worker.clearAllTask(); }), false);
    gate.waitStarted();
    worker.async([&] { log.add("queued"); }, false);
    std::thread syncCaller([&] {
        // This sync returns although its work never ran. After a clearAllTask on the worker, a
        // return from sync is no proof that the work was done.
        worker.sync([&] { log.add("sync"); });
        log.add("sync returned");
    });
    waitUntil([&] { return worker.waitingCallers() == 1; }, "the sync caller has filled the slot");
    gate.release();
    syncCaller.join();
    // The slot lock was given back: another sync gets through.
    worker.sync([] {});
    // The clear dropped the waiting sync work and the queued task; the caller still returned.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"sync returned"}));
}

TEST(RenderThreadTest, DestructorRunsAtMostOneMoreAndDropsRest) {
    std::atomic<int> ran{0};
    auto token = std::make_shared<int>(0);
    Semaphore started(0);
    {
        // The inner scope makes the destructor run at its closing brace, while the first task
        // still occupies the worker and five more are queued.
        RenderThread worker;
        // The running task ends only once the destructor has begun (it asks from the worker,
        // which the destructor waits for, so the object is still whole).
        worker.async(
            [&] {
                started.signal(1);
                waitUntil([&] { return worker.isStopping(); }, "the destructor has begun");
            },
            false);
        started.wait();
        EXPECT_FALSE(worker.isStopping());
        for (int i = 0; i < 5; ++i) {
            worker.async([&ran, token] { ++ran; }, false);
        }
    }
    EXPECT_LE(ran.load(), 1);
    // The five queued tasks each held a copy of the token, so a count of 1 shows that they were
    // destroyed, whether they ran or not.
    EXPECT_EQ(token.use_count(), 1);
}
