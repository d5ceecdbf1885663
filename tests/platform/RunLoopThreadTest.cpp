#include "platform/RunLoopThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <vector>

#include "foundation/ThreadTestUtil.h"
#include "platform/DisplayLink.h"
#include "platform/MainDispatcher.h"

using namespace Orrin::Core;
using namespace std::chrono_literals;

TEST(RunLoopThreadTest, TasksRunInOrderOnTheLoopThread) {
    RunLoopThread loop("ky.test.loop");
    std::vector<int> order;
    std::vector<std::thread::id> ids;
    for (int i = 0; i < 100; ++i) {
        loop.post([&, i] {
            order.push_back(i);
            ids.push_back(std::this_thread::get_id());
        });
    }
    ASSERT_TRUE(loop.performSync([] {}));
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(ids[i], loop.threadId());
    }
    EXPECT_NE(loop.threadId(), std::this_thread::get_id());
}

// A timer whose callback outlasts its interval (a frame drawn slower than the display rate) is
// due again whenever it returns; a host call waiting in performSync must still get its turn after
// the tick that is running, not when the timer stops.
TEST(RunLoopThreadTest, ATimerSlowerThanItsIntervalLetsQueuedTasksRun) {
    RunLoopThread loop("ky.test.slow");
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    std::atomic<RunLoopThread::TimerId> id{0};
    id = loop.addTimer(RunLoopThread::Clock::now(), 1ms, [&] {
        inTick = true;
        // Each tick outlasts the interval: the timer is always due when it returns.
        const auto until = RunLoopThread::Clock::now() + 2ms;
        while (RunLoopThread::Clock::now() < until) {}
        // A bound for a loop that starves its queue: the sync task then runs only after this.
        if (++ticks == 2000) loop.cancelTimer(id);
    });
    kytest::waitUntil([&] { return inTick.load(); }, "the first tick");
    for (int call = 0; call < 3; ++call) {
        const int before = ticks.load();
        int atSync = -1;
        ASSERT_TRUE(loop.performSync([&] { atSync = ticks.load(); }));
        // The tick running when the call was queued, and at most one more that fell due meanwhile.
        EXPECT_LE(atSync - before, 2) << "call " << call;
    }
    loop.performSync([&] { loop.cancelTimer(id); });
}

TEST(RunLoopThreadTest, PerformSyncFromItsOwnThreadRunsInline) {
    RunLoopThread loop;
    std::vector<std::string> events;
    loop.performSync([&] {
        events.push_back("outer start");
        // Waiting here for the loop would deadlock: the task runs at once instead.
        EXPECT_TRUE(loop.performSync([&] { events.push_back("inner"); }));
        loop.post([&] { events.push_back("posted"); });
        events.push_back("outer end");
    });
    loop.performSync([] {});
    EXPECT_EQ(events, (std::vector<std::string>{"outer start", "inner", "outer end", "posted"}));
}

TEST(RunLoopThreadTest, NameIsGivenToTheSystemThread) {
    RunLoopThread loop("com.ky.render.task");
    char name[32] = {};
    loop.performSync([&] { pthread_getname_np(pthread_self(), name, sizeof(name)); });
    EXPECT_STREQ(name, "com.ky.render.t");  // the system keeps 15 bytes
    loop.setName("ky.renamed");
    loop.performSync([&] { pthread_getname_np(pthread_self(), name, sizeof(name)); });
    EXPECT_STREQ(name, "ky.renamed");
    EXPECT_EQ(loop.name(), "ky.renamed");
}

TEST(RunLoopThreadTest, CancelDropsQueuedWorkAndReleasesWaitingCallers) {
    RunLoopThread loop;
    kytest::Gate gate;
    std::atomic<int> ran{0};
    loop.post(gate.task());
    gate.waitStarted();
    loop.post([&] { ++ran; });
    std::atomic<int> syncResult{-1};
    std::thread waiter([&] { syncResult = loop.performSync([&] { ++ran; }) ? 1 : 0; });
    kytest::waitUntil([&] { return loop.pendingTasks() == 2; }, "the sync task is queued");
    loop.cancel();
    kytest::waitUntil([&] { return syncResult.load() != -1; }, "the waiting caller returns");
    EXPECT_EQ(syncResult.load(), 0);
    gate.release();
    loop.join();
    waiter.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(loop.post([] {}));
    EXPECT_FALSE(loop.performSync([] {}));
}

TEST(RunLoopThreadTest, DestroyedFromItsOwnTaskEndsCleanly) {
    std::atomic<bool> after{false};
    auto* loop = new RunLoopThread();
    loop->post([&, loop] {
        delete loop;
        after = true;
    });
    kytest::waitUntil([&] { return after.load(); }, "the task that destroyed its loop returns");
}

TEST(RunLoopThreadTest, OneShotAndRepeatingTimers) {
    RunLoopThread loop;
    std::atomic<int> once{0}, repeats{0};
    loop.addTimer(RunLoopThread::Clock::now(), RunLoopThread::Clock::duration::zero(), [&] { ++once; });
    RunLoopThread::TimerId id = 0;
    // Added on the loop itself, so the id is stored before the first tick can read it.
    loop.performSync([&] {
        id = loop.addTimer(RunLoopThread::Clock::now(), 1ms, [&] {
            if (++repeats == 5) loop.cancelTimer(id);  // cancelled from its own callback: never again
        });
    });
    kytest::waitUntil([&] { return repeats.load() == 5 && once.load() == 1; }, "timers fired");
    // Tasks posted after the last tick run after it; nothing more fires.
    loop.performSync([] {});
    loop.addTimer(RunLoopThread::Clock::now() + 2ms, RunLoopThread::Clock::duration::zero(), [] {});
    std::atomic<bool> late{false};
    loop.addTimer(RunLoopThread::Clock::now() + 3ms, RunLoopThread::Clock::duration::zero(), [&] { late = true; });
    kytest::waitUntil([&] { return late.load(); }, "a later timer fired");
    EXPECT_EQ(repeats.load(), 5);
    EXPECT_EQ(once.load(), 1);
}

TEST(DisplayLinkTest, FiresAtItsRateAndStopsWhenPausedOrInvalidated) {
    RunLoopThread loop("com.ky.display.task");
    std::atomic<int> ticks{0};
    std::atomic<bool> wrongThread{false};
    DisplayLink link(loop, 25.0, [&] {
        if (!loop.isCurrent()) wrongThread = true;
        ++ticks;
    });
    EXPECT_TRUE(link.isPaused());
    const auto start = std::chrono::steady_clock::now();
    link.resume();
    kytest::waitUntil([&] { return ticks.load() >= 25; }, "25 ticks");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 25 ticks at 25 Hz take one second; the ticks keep their phase, so they can be late but
    // never early, and a loaded machine skips ticks rather than bunching them.
    EXPECT_GE(seconds, 0.99);
    EXPECT_FALSE(wrongThread.load());

    link.pause();
    loop.performSync([] {});
    const int paused = ticks.load();
    // A one-shot timer far past two periods proves the link stayed quiet meanwhile.
    std::atomic<bool> marker{false};
    loop.addTimer(RunLoopThread::Clock::now() + 100ms, RunLoopThread::Clock::duration::zero(), [&] { marker = true; });
    kytest::waitUntil([&] { return marker.load(); }, "marker");
    EXPECT_EQ(ticks.load(), paused);

    link.resume();
    kytest::waitUntil([&] { return ticks.load() >= paused + 2; }, "ticks after resume");
    link.invalidate();
    const int final = ticks.load();
    link.resume();  // no effect once invalid
    std::atomic<bool> marker2{false};
    loop.addTimer(RunLoopThread::Clock::now() + 100ms, RunLoopThread::Clock::duration::zero(), [&] { marker2 = true; });
    kytest::waitUntil([&] { return marker2.load(); }, "marker after invalidate");
    EXPECT_EQ(ticks.load(), final);
    EXPECT_FALSE(link.isValid());
}

TEST(MainDispatcherTest, QueueExecutorAndOwnThreadDeliverInOrder) {
    MainDispatcher dispatcher;
    std::vector<int> got;
    std::thread poster([&] {
        for (int i = 0; i < 10; ++i) dispatcher.post([&, i] { got.push_back(i); });
    });
    poster.join();
    EXPECT_EQ(dispatcher.pending(), 10u);
    EXPECT_TRUE(got.empty());  // nothing runs until the host drains
    EXPECT_EQ(dispatcher.drain(), 10u);
    EXPECT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], i);

    // drainUntil waits for a post from another thread.
    std::atomic<bool> delivered{false};
    std::thread late([&] { dispatcher.post([&] { delivered = true; }); });
    EXPECT_TRUE(dispatcher.drainUntil([&] { return delivered.load(); }, 30s));
    late.join();

    // A host executor gets queued tasks first, then new ones, in order.
    std::vector<MainDispatcher::Task> hostQueue;
    got.clear();
    dispatcher.post([&] { got.push_back(1); });
    dispatcher.setExecutor([&](MainDispatcher::Task t) { hostQueue.push_back(std::move(t)); });
    dispatcher.post([&] { got.push_back(2); });
    ASSERT_EQ(hostQueue.size(), 2u);
    for (auto& t : hostQueue) t();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    dispatcher.setExecutor(nullptr);

    // Its own thread delivers without a drain.
    std::atomic<int> onThread{0};
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> otherThread{true};
    dispatcher.runOnOwnThread();
    for (int i = 0; i < 5; ++i) {
        dispatcher.post([&] {
            if (std::this_thread::get_id() == caller) otherThread = false;
            ++onThread;
        });
    }
    kytest::waitUntil([&] { return onThread.load() == 5; }, "delivered on the dispatcher's thread");
    EXPECT_TRUE(otherThread.load());
    dispatcher.stopOwnThread();
}
