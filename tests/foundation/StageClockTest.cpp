/*
 * Checks that a stage's total holds CPU time rather than wall time, that a nested scope's time is
 * left out of the enclosing one, and that several threads add to the same total. A Scope adds to
 * its stage when it ends, so the tests close it in an inner block, or join its thread, before
 * reading seconds(). The totals are static state, which the fixture clears and switches on and off
 * around every test.
 */
#include "foundation/StageClock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Orrin::Core::ExportStage;
using Orrin::Core::StageClock;

namespace {

// Burns at least `nanos` of the calling thread's CPU time.
void spin(int64_t nanos) {
    // Measured with the thread's own CPU clock, so being preempted does not shorten the work done.
    const int64_t start = StageClock::threadNanos();
    // volatile keeps the compiler from dropping the additions as dead code.
    volatile uint64_t sink = 0;
    while (StageClock::threadNanos() - start < nanos) {
        for (int i = 0; i < 1000; ++i) sink = sink + static_cast<uint64_t>(i);
    }
}

constexpr int64_t kMs = 1000000;

class StageClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        StageClock::reset();
        StageClock::setEnabled(true);
    }
    void TearDown() override {
        StageClock::setEnabled(false);
        StageClock::reset();
    }
};

TEST_F(StageClockTest, AScopeCountsTheThreadsCpuTimeNotItsWaiting) {
    {
        const StageClock::Scope counted(ExportStage::Encode);
        spin(20 * kMs);
        // Sleeping is no CPU time.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_GE(StageClock::seconds(ExportStage::Encode), 0.020);
    // Counting the 30 ms sleep would give at least 50 ms, so this bound tells the two apart.
    EXPECT_LT(StageClock::seconds(ExportStage::Encode), 0.045);
    EXPECT_EQ(StageClock::seconds(ExportStage::Draw), 0.0);
}

TEST_F(StageClockTest, AnInnerScopeIsTakenOutOfTheOuterOne) {
    {
        const StageClock::Scope outer(ExportStage::Draw);
        spin(10 * kMs);
        {
            const StageClock::Scope inner(ExportStage::Upload);
            spin(20 * kMs);
        }
        spin(10 * kMs);
    }
    EXPECT_GE(StageClock::seconds(ExportStage::Upload), 0.020);
    // 10 ms before the inner scope plus 10 ms after it; with the inner 20 ms it would be 40.
    EXPECT_GE(StageClock::seconds(ExportStage::Draw), 0.020);
    // The draw's own time only: not the upload's 20 ms on top.
    EXPECT_LT(StageClock::seconds(ExportStage::Draw), 0.035);
}

TEST_F(StageClockTest, ThreadsAddUpAndAClosedClockCountsNothing) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([] {
            const StageClock::Scope counted(ExportStage::ToYuv);
            spin(10 * kMs);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_GE(StageClock::seconds(ExportStage::ToYuv), 0.030);

    StageClock::setEnabled(false);
    {
        const StageClock::Scope counted(ExportStage::Sound);
        spin(5 * kMs);
    }
    EXPECT_EQ(StageClock::seconds(ExportStage::Sound), 0.0);
    StageClock::reset();
    EXPECT_EQ(StageClock::seconds(ExportStage::ToYuv), 0.0);
    EXPECT_STREQ(StageClock::name(ExportStage::ReadBack), "read-back");
    EXPECT_STREQ(StageClock::name(ExportStage::Count), "?");
}

}  // namespace
