#include "foundation/TimeDuration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Orrin::Core::TimeDuration;

// Only orderings and units are checked: elapsed amounts depend on the machine.
TEST(TimeDurationTest, ClockReadersAreMonotonicAndConsistent) {
    const int64_t micro1 = TimeDuration::getMicroNow();
    const int64_t milli = TimeDuration::getMillNow();
    const int64_t micro2 = TimeDuration::getMicroNow();
    EXPECT_LE(micro1, micro2);
    EXPECT_LE(micro1 / 1000, milli);
    EXPECT_LE(milli, micro2 / 1000);
    const int64_t reference =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    EXPECT_LE(micro2, reference);
}

// A stopwatch that always returned 0 would pass the orderings: after a known wait it must show at
// least that wait (a wait never ends early, so the bound holds on any machine).
TEST(TimeDurationTest, DurationCoversAKnownWait) {
    TimeDuration watch;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
    EXPECT_GE(watch.getMicroDuration(), 20000);
    EXPECT_GE(watch.getMillDuration(), 20);
    watch.restart();
    EXPECT_LT(watch.getMillDuration(), 20000);
}

TEST(TimeDurationTest, DurationsGrowAndRestart) {
    TimeDuration watch;
    const int64_t d1 = watch.getMicroDuration();
    EXPECT_GE(d1, 0);
    const int64_t d2 = watch.getMicroDuration();
    EXPECT_GE(d2, d1);
    EXPECT_LE(watch.getMillDuration(), watch.getMicroDuration() / 1000);
    const int64_t outer = TimeDuration::getMicroNow();
    watch.restart();
    const int64_t sinceRestart = watch.getMicroDuration();
    EXPECT_LE(sinceRestart, TimeDuration::getMicroNow() - outer);
}
