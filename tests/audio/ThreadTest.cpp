/*
 * Runs the audio lock, event, thread and time-slice classes against real threads. Test bodies are
 * handed as lambdas to LambdaThread, which runs them on its own thread, while CountingClient
 * records how a TimeSliceThread calls it. Results come back through atomics, which the test thread
 * polls with audiotest::waitFor before checking them. What a body captures by reference is
 * declared before its thread object, so it outlives the thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sched.h>
#include <sys/resource.h>

#include "AudioTestUtil.h"
#include "audio/CriticalSection.h"
#include "audio/Thread.h"
#include "audio/TimeSliceThread.h"
#include "audio/WaitableEvent.h"
#include "support/LogCapture.h"

using namespace Orrin::Audio;

namespace {

class LambdaThread : public Thread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : Thread("audio test"), mBody(std::move(body)) {}
    // The stop has to happen here, while mBody still exists. Left to the base destructor, a
    // running body would outlive the function object it executes.
    ~LambdaThread() override { stopThread(-1); }
    void run() override { mBody(*this); }

private:
    std::function<void(LambdaThread&)> mBody;
};

class CountingClient : public TimeSliceClient {
public:
    explicit CountingClient(int result) : mResult(result) {}
    int useTimeSlice() override {
        const auto now = std::chrono::steady_clock::now();
        // The first call has no earlier time to compare with, so gapMs stays -1 until the second.
        if (calls.load() > 0) {
            gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - mLast).count();
        }
        mLast = now;
        // Counted after gapMs and mLast are written, so a test that sees two or more calls also
        // finds a measured gap.
        ++calls;
        return mResult;
    }
    std::atomic<int> calls{0};
    std::atomic<int64_t> gapMs{-1};

private:
    int mResult;
    std::chrono::steady_clock::time_point mLast;
};

}  // namespace

TEST(AudioThreadTest, RecursiveLockNeedsEveryExit) {
    CriticalSection lock;
    lock.enter();
    lock.enter();
    std::atomic<int> result{-1};
    // Tries the lock from a second thread, because the owner of a recursive lock would simply get
    // in again. The join makes sure the value read belongs to this probe.
    auto probe = [&] {
        std::thread t([&] {
            const bool got = lock.tryEnter();
            if (got) lock.exit();
            result = got ? 1 : 0;
        });
        t.join();
        return result.load();
    };
    // Two enters give depth 2. This exit leaves 1, so the other thread is still kept out; the next
    // one frees the lock.
    lock.exit();
    EXPECT_EQ(probe(), 0);
    lock.exit();
    EXPECT_EQ(probe(), 1);
}

TEST(AudioThreadTest, AutomaticResetEventSatisfiesOneWait) {
    WaitableEvent automatic(false);
    automatic.signal();
    EXPECT_TRUE(automatic.wait(0));
    // The first wait used up the signal, so this one runs into its 10 ms timeout.
    EXPECT_FALSE(automatic.wait(10));
    WaitableEvent manual(true);
    manual.signal();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(1));
}

TEST(AudioThreadTest, StopWithoutStartReturnsTrue) {
    LambdaThread never([](LambdaThread&) {});
    EXPECT_TRUE(never.stopThread(0));
    EXPECT_TRUE(never.stopThread(1000));
    EXPECT_FALSE(never.isThreadRunning());
}

TEST(AudioThreadTest, StopEndsAWaitEarly) {
    std::atomic<bool> entered{false};
    LambdaThread t([&](LambdaThread& self) {
        entered = true;
        while (!self.threadShouldExit()) self.wait(-1);
    });
    t.startThread();
    // Without this the stop could come before the body ran, and no wait would be tested.
    ASSERT_TRUE(audiotest::waitFor([&] { return entered.load(); }));
    EXPECT_TRUE(t.stopThread(5000));
    EXPECT_FALSE(t.isThreadRunning());
}

// A thread that does not stop in time is left running (never cancelled) and ends on its own.
TEST(AudioThreadTest, StopTimeoutLeavesThreadToEndOnItsOwn) {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finishedBody{false};
    LambdaThread t([&](LambdaThread&) {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finishedBody = true;  // a cancelled thread would never get here
    });
    // Lets the body end on every way out of the test, before the thread object goes.
    struct Release {
        std::atomic<bool>& flag;
        // Locals are destroyed in reverse order, so this object must stay declared below t. After
        // a failed ASSERT the thread's destructor would otherwise stop a body that still loops on
        // release.
        ~Release() { flag = true; }
    } releaseOnExit{release};
    t.startThread();
    ASSERT_TRUE(audiotest::waitFor([&] { return entered.load(); }));
    // Starts as true so that the check below fails unless stopThread really returned false.
    bool stopped = true;
    const std::string log = kytest::captureLog([&] { stopped = t.stopThread(0); });
    EXPECT_FALSE(stopped);
    EXPECT_NE(log.find("did not stop"), std::string::npos) << log;
    EXPECT_TRUE(t.isThreadRunning());
    EXPECT_TRUE(t.threadShouldExit());
    release = true;
    EXPECT_TRUE(t.waitForThreadToExit(5000));
    EXPECT_TRUE(finishedBody);
}

// Priorities keep the normal policy: nice values only, never a real-time policy.
TEST(AudioThreadTest, PriorityMapsToNiceUnderNormalPolicy) {
    // Priority 5 is nice 0. Each step below adds 2 (priority 2 gives 6), each step above takes 1
    // (10 gives -5), and values outside 0 to 10 are clamped: -3 counts as 0, 42 as 10.
    struct Case {
        int priority;
        int nice;
    } table[] = {{0, 10}, {2, 6}, {4, 2}, {5, 0}, {6, -1}, {10, -5}, {-3, 10}, {42, -5}};
    for (const Case& c : table) EXPECT_EQ(Thread::niceForPriority(c.priority), c.nice) << c.priority;

    std::atomic<int> policy{-1};
    // -100 lies outside the nice range, so it can mark "not measured yet".
    std::atomic<int> nice{-100};
    std::atomic<bool> measure{false};
    LambdaThread t([&](LambdaThread& self) {
        while (!self.threadShouldExit()) {
            // One request gives one measurement, taken on the thread itself because 0 means the
            // caller. Nice is stored last, so once it changes the policy is there too.
            if (measure.exchange(false)) {
                policy = sched_getscheduler(0);
                nice = getpriority(PRIO_PROCESS, 0);
            }
            self.wait(5);
        }
    });
    t.startThread(3);  // nice 4: raising a nice value needs no privilege
    measure = true;
    ASSERT_TRUE(audiotest::waitFor([&] { return nice.load() != -100; }));
    EXPECT_EQ(policy.load(), SCHED_OTHER);
    EXPECT_EQ(nice.load(), Thread::niceForPriority(3));
    // Back to the marker before the next request, or waitFor would accept the old value 4 at once.
    nice = -100;
    EXPECT_TRUE(t.setPriority(1));
    measure = true;
    ASSERT_TRUE(audiotest::waitFor([&] { return nice.load() != -100; }));
    EXPECT_EQ(policy.load(), SCHED_OTHER);
    EXPECT_EQ(nice.load(), Thread::niceForPriority(1));
}

TEST(AudioThreadTest, ClientReturningMinusOneIsNeverCalledAgain) {
    TimeSliceThread thread("audio test ts");
    CountingClient leaver(-1);
    CountingClient stayer(0);
    thread.addTimeSliceClient(&leaver);
    thread.addTimeSliceClient(&stayer);
    thread.startThread();
    // Twenty calls of the stayer give the thread many chances to call the leaver a second time by
    // mistake.
    ASSERT_TRUE(audiotest::waitFor([&] { return leaver.calls.load() >= 1 && stayer.calls.load() >= 20; }));
    EXPECT_EQ(leaver.calls.load(), 1);
    EXPECT_EQ(thread.getNumClients(), 1);
    EXPECT_EQ(thread.getClient(0), &stayer);
    EXPECT_EQ(thread.getClient(1), nullptr);
    thread.removeTimeSliceClient(&stayer);
    const int after = stayer.calls.load();
    EXPECT_EQ(thread.getNumClients(), 0);
    // Removal waited for any running call; no further call may come.
    thread.addTimeSliceClient(&leaver);
    // The leaver's second call proves the thread kept running after the removal; otherwise an
    // unchanged stayer count would show nothing.
    ASSERT_TRUE(audiotest::waitFor([&] { return leaver.calls.load() >= 2; }));
    EXPECT_EQ(stayer.calls.load(), after);
}

TEST(AudioThreadTest, ClientReturning100WaitsAtLeast100Ms) {
    TimeSliceThread thread("audio test ts");
    CountingClient client(100);
    thread.addTimeSliceClient(&client);
    thread.addTimeSliceClient(&client);  // already present: only its due time moves
    EXPECT_EQ(thread.getNumClients(), 1);
    thread.startThread();
    ASSERT_TRUE(audiotest::waitFor([&] { return client.calls.load() >= 3; }));
    // The cast drops fractions, so 99.9 ms reads as 99.
    EXPECT_GE(client.gapMs.load(), 99);
    // The client is destroyed before the thread, so it must be off the list by then.
    thread.removeAllClients();
    EXPECT_EQ(thread.getNumClients(), 0);
}
