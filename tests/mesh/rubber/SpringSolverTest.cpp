/*
 * Compares the spring solver with the exact motion of a damped spring and pins down its rules for
 * time, convergence and bad input. A context carries its simulated time from call to call, and the
 * time given to an advance is absolute, counted from release, not a step length. Tests therefore
 * build a new context wherever a run has to start over. One long advance and many short ones must
 * reach the same position, while an earlier time puts the spring at rest.
 */
#include "mesh/rubber/SpringSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Orrin::Core;

namespace {

// unique_ptr skips its deleter for a null pointer, so a refused creation can be held in a Spring
// too.
struct ContextDeleter {
    void operator()(INTUSpringSolverContext* c) const { INTUSpringSolverContextDestroy(c); }
};
using Spring = std::unique_ptr<INTUSpringSolverContext, ContextDeleter>;

Spring makeSpring(double k, double b, double m, double x0 = 1.0, double v0 = 0.0) {
    return Spring(INTUSpringSolverContextCreate(&x0, &v0, k, b, m));
}

// The underdamped spring k = 140, b = 8, m = 1 released from 1 at rest.
double closedForm(double t) {
    // The decay rate is b / 2m = 4, so omega = sqrt(k/m - 4^2) = sqrt(140 - 16), about 11.14.
    const double omega = std::sqrt(124.0);
    // The sine term makes the starting velocity zero: at t = 0 the slope is -4 + (4 / omega) *
    // omega = 0.
    return std::exp(-4.0 * t) * (std::cos(omega * t) + (4.0 / omega) * std::sin(omega * t));
}

}  // namespace

TEST(SpringSolverTest, OneCallMatchesTheClosedForm) {
    for (double t : {0.1, 0.3, 0.7, 0.0125, 1.2345}) {
        Spring spring = makeSpring(140, 8, 1);
        ASSERT_NE(spring, nullptr);
        EXPECT_NEAR(INTUAdvanceSpringSolver(spring.get(), t), closedForm(t), 0.02) << t;
        // The integration itself is far closer than the bound asked for.
        EXPECT_NEAR(INTUAdvanceSpringSolver(spring.get(), t), closedForm(t), 1e-3) << t;
    }
}

TEST(SpringSolverTest, FrameByFrameCallsCrossZeroEveryHalfPeriodWithShrinkingPeaks) {
    Spring spring = makeSpring(140, 8, 1);
    std::vector<double> crossings;
    std::vector<double> peaks;
    // The release position counts as the first peak, since the loop starts at frame 1.
    double peak = 1.0;
    double previous = INTUAdvanceSpringSolver(spring.get(), 0.0);
    EXPECT_DOUBLE_EQ(previous, 1.0);
    for (int frame = 1; frame <= 60; ++frame) {
        const double t = frame / 30.0;
        const double x = INTUAdvanceSpringSolver(spring.get(), t);
        EXPECT_NEAR(x, closedForm(t), 1e-3) << frame;
        if ((previous > 0) != (x > 0)) {
            // Linear interpolation between the two frames.
            crossings.push_back(t - (1.0 / 30.0) * x / (x - previous));
            // For previous = 0.2 and x = -0.1 the fraction is -0.1 / -0.3 = 1/3, so the crossing
            // lies a third of a frame before t.
            peaks.push_back(peak);
            peak = 0.0;
        }
        // Runs after the reset, so the first frame past a crossing already counts towards the new
        // swing.
        peak = std::max(peak, std::fabs(x));
        previous = x;
    }
    ASSERT_GE(crossings.size(), 4u);
    for (size_t i = 1; i < crossings.size(); ++i) {
        // Half a period is pi / omega, about 0.282 s; over it the envelope shrinks by e^(-4 *
        // 0.282), to about a third.
        EXPECT_NEAR(crossings[i] - crossings[i - 1], M_PI / std::sqrt(124.0), 0.01) << i;
        EXPECT_NEAR(crossings[i] - crossings[i - 1], 0.282, 0.01) << i;
        EXPECT_LT(peaks[i], peaks[i - 1]) << i;
    }
}

TEST(SpringSolverTest, ManySmallCallsKeepTheSimulatedTime) {
    // Calls that fall between whole steps must not lose the part of a step left over: the spring
    // advanced in 0.4 ms or 1.5 ms or 33.3 ms slices stands where a single call puts it.
    for (double slice : {0.0004, 0.0015, 1.0 / 30.0, 0.0101}) {
        Spring sliced = makeSpring(140, 8, 1);
        double t = 0.0;
        double x = 0.0;
        int calls = 0;
        // The slack keeps rounding in the summed t from dropping the last slice.
        while (t + slice <= 0.7 + 1e-12) {
            t += slice;
            x = INTUAdvanceSpringSolver(sliced.get(), t);
            ++calls;
        }
        Spring single = makeSpring(140, 8, 1);
        // The single call goes to the summed t, not to 0.7: slices of 1.5 ms stop after 466 calls,
        // at 0.699.
        EXPECT_NEAR(x, INTUAdvanceSpringSolver(single.get(), t), 1e-6) << slice << " over " << calls << " calls";
        EXPECT_NEAR(x, closedForm(t), 1e-3) << slice;
    }
}

TEST(SpringSolverTest, SameTimeTwiceReturnsTheSamePosition) {
    Spring spring = makeSpring(140, 8, 1);
    const double first = INTUAdvanceSpringSolver(spring.get(), 0.2345);
    EXPECT_DOUBLE_EQ(INTUAdvanceSpringSolver(spring.get(), 0.2345), first);
}

TEST(SpringSolverTest, GoingBackInTimePutsTheSpringAtRest) {
    Spring spring = makeSpring(140, 8, 1);
    INTUAdvanceSpringSolver(spring.get(), 0.5);
    EXPECT_EQ(INTUAdvanceSpringSolver(spring.get(), 0.2), 0.0);
    // Later than the previous call, yet still 0: the swing does not resume after the step back.
    EXPECT_EQ(INTUAdvanceSpringSolver(spring.get(), 0.3), 0.0);
}

TEST(SpringSolverTest, ConvergesOnlyAfterAnAdvanceAndOnceAtRest) {
    Spring atRest = makeSpring(140, 8, 1, 0.0, 0.0);
    // Position and velocity are both zero here, but without an advance the solver does not report
    // convergence.
    EXPECT_FALSE(INTUSpringSolverHasConverged(atRest.get()));
    Spring spring = makeSpring(140, 8, 1);
    EXPECT_FALSE(INTUSpringSolverHasConverged(spring.get()));
    INTUAdvanceSpringSolver(spring.get(), 0.5);
    EXPECT_FALSE(INTUSpringSolverHasConverged(spring.get()));
    double t = 0.5;
    // The 10 s limit ends the loop if convergence is never reported.
    while (!INTUSpringSolverHasConverged(spring.get()) && t < 10.0) {
        t += 1.0 / 30.0;
        INTUAdvanceSpringSolver(spring.get(), t);
    }
    EXPECT_TRUE(INTUSpringSolverHasConverged(spring.get()));
    // |x| < 5e-5 needs e^(-4t) below about that: a little under 3 s.
    EXPECT_GT(t, 2.0);
    EXPECT_LT(t, 3.5);
}

// Stiffness and mass must be above zero, damping may be zero but not negative, and both start
// pointers are required.
TEST(SpringSolverTest, InvalidConstantsOrPointersGiveNull) {
    const double x = 1.0, v = 0.0;
    EXPECT_EQ(INTUSpringSolverContextCreate(&x, &v, 0, 8, 1), nullptr);
    EXPECT_EQ(INTUSpringSolverContextCreate(&x, &v, -1, 8, 1), nullptr);
    EXPECT_EQ(INTUSpringSolverContextCreate(&x, &v, 140, -0.1, 1), nullptr);
    EXPECT_EQ(INTUSpringSolverContextCreate(&x, &v, 140, 8, 0), nullptr);
    EXPECT_EQ(INTUSpringSolverContextCreate(nullptr, &v, 140, 8, 1), nullptr);
    EXPECT_EQ(INTUSpringSolverContextCreate(&x, nullptr, 140, 8, 1), nullptr);
    // An undamped spring is accepted and swings at full amplitude: x = cos(sqrt(k) t).
    Spring undamped = makeSpring(100, 0, 1);
    ASSERT_NE(undamped, nullptr);
    // At 0.4 s the phase is 4 radians, past half a period, so the expected position is negative,
    // about -0.65.
    EXPECT_NEAR(INTUAdvanceSpringSolver(undamped.get(), 0.4), std::cos(10.0 * 0.4), 1e-4);
}
