// The lower claim: batch policy and a higher nice value on the claimed thread and on the threads it
// starts, nothing on the caller's; a thread at the idle policy stays there.
#include "platform/BackgroundClaim.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace Orrin::Core;

namespace {

struct Claim {
    pid_t tid = 0;
    // -1 is no valid policy, so a Claim that was never filled in cannot match an expected one.
    int policy = -1;
    int nice = 0;
    // Linux limits a thread name to 16 bytes with its terminating null.
    char name[16] = {};
};

Claim callingThreadClaim() {
    Claim claim;
    claim.tid = gettid();
    claim.policy = sched_getscheduler(0);
    // On Linux the nice value belongs to the thread, so the thread's id is passed here; the 0
    // given to sched_getscheduler likewise means the calling thread.
    claim.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(claim.tid));
    pthread_getname_np(pthread_self(), claim.name, sizeof(claim.name));
    return claim;
}

TEST(BackgroundClaimTest, WorkRunsOnALoweredThreadWhoseThreadsInheritTheClaim) {
    const Claim caller = callingThreadClaim();
    // Taken relative to the caller, as the test run may itself be niced, and capped at 19, the
    // highest nice value.
    const int lowered = std::min(19, caller.nice + BackgroundClaim::kNiceIncrement);
    Claim worker;
    Claim started;
    BackgroundClaim::runClaimed("ky.test.claim", [&] {
        worker = callingThreadClaim();
        // Joined inside the work, so that started is filled in before it is compared below.
        std::thread([&] { started = callingThreadClaim(); }).join();
    });
    EXPECT_NE(worker.tid, caller.tid);
    EXPECT_STREQ(worker.name, "ky.test.claim");
    for (const Claim& claim : {worker, started}) {
        EXPECT_EQ(claim.policy, SCHED_BATCH);
        EXPECT_EQ(claim.nice, lowered);
    }
    const Claim after = callingThreadClaim();
    EXPECT_EQ(after.policy, caller.policy);
    EXPECT_EQ(after.nice, caller.nice);
}

TEST(BackgroundClaimTest, AThreadAtTheIdlePolicyKeepsItAndStillGainsTheNiceIncrement) {
    Claim claimed;
    bool ok = false;
    // A thread of its own takes the idle policy and the higher nice value, so the thread running
    // the tests keeps its own settings.
    std::thread([&] {
        sched_param param{};
        // A failed ASSERT leaves only this lambda; ok then stays false and the check after the
        // join fails as well.
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &param), 0);
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        ok = BackgroundClaim::takeForCallingThread();
        claimed = callingThreadClaim();
        EXPECT_EQ(claimed.nice, std::min(19, nice + BackgroundClaim::kNiceIncrement));
    }).join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(claimed.policy, SCHED_IDLE);
}

}  // namespace
