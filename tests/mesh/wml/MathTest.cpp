// Scalar toolbox: the special functions against the C++ library's own (std::lgamma, std::erf,
// std::cyl_bessel_i) and closed forms, the fast approximations against std:: within the published
// bounds of their polynomials, the clamps, and random numbers drawn from a caller-owned generator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mesh/wml/Math.h"

namespace {

using Orrin::Core::Wml::Math;

TEST(WmlMath, ConstantsAreTheFloatValues) {
    EXPECT_EQ(Math::MAX_REAL, 3.4028235e38f);
    EXPECT_EQ(Math::EPSILON, 1.1920929e-7f);
    // π is formed in double as 4 · atan(1) and rounded to float once, which allows an exact
    // comparison.
    EXPECT_EQ(Math::PI, static_cast<float>(4.0 * std::atan(1.0)));
    // Doubling and halving change just the exponent of a float, so these two hold exactly. The
    // products further down round, so they are compared within a few units in the last place.
    EXPECT_EQ(Math::TWO_PI, 2.0f * Math::PI);
    EXPECT_EQ(Math::HALF_PI, 0.5f * Math::PI);
    EXPECT_FLOAT_EQ(Math::DEG_TO_RAD * 180.0f, Math::PI);
    EXPECT_FLOAT_EQ(Math::RAD_TO_DEG * Math::PI, 180.0f);
    EXPECT_FLOAT_EQ(Math::INV_PI * Math::PI, 1.0f);
    EXPECT_FLOAT_EQ(Math::INV_TWO_PI * Math::TWO_PI, 1.0f);
}

TEST(WmlMath, LogGammaFollowsStdLgamma) {
    // The step of 1/8 is exact in binary, so x does not drift and the loop reaches 20 itself,
    // giving 157 points. The cast makes the reference run in double, with an error far below the
    // tolerance.
    for (float x = 0.5f; x <= 20.0f; x += 0.125f) {
        EXPECT_NEAR(Math::LogGamma(x), std::lgamma(static_cast<double>(x)), 1e-4) << "x = " << x;
    }
    // The logarithm of gamma is zero at 1 and 2, where a relative bound would be meaningless, so
    // these points get a tighter absolute one.
    EXPECT_NEAR(Math::LogGamma(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(Math::LogGamma(2.0f), 0.0f, 1e-6f);
    // Gamma(5) is 4! = 24. The tolerance is relative, 24 · 1e-5 = 2.4e-4, because an error in the
    // logarithm becomes a relative error once the exponential is taken.
    EXPECT_NEAR(Math::Gamma(5.0f), 24.0f, 24.0f * 1e-5f);
}

TEST(WmlMath, ErfFollowsStdErf) {
    // Steps of 1/32 from -4 to 4 are exact and include zero.
    for (float x = -4.0f; x <= 4.0f; x += 0.03125f) {
        EXPECT_NEAR(Math::Erf(x), std::erf(static_cast<double>(x)), 5e-7) << "x = " << x;
        // The reflection erfc(-x) = 2 - erfc(x) ties the negative half to the positive half, so a
        // wrong sign branch shows up even without a reference value.
        EXPECT_NEAR(Math::Erfc(-x), 2.0f - Math::Erfc(x), 1e-6f) << "x = " << x;
    }
    EXPECT_NEAR(Math::Erfc(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(Math::Erf(0.0f), 0.0f, 1e-6f);
}

TEST(WmlMath, ModifiedBesselFunctionsFollowStdCylBesselI) {
    EXPECT_NEAR(Math::ModBessel0(1.0f), 1.2660659f, 1e-6f);
    EXPECT_EQ(Math::ModBessel0(0.0f), 1.0f);
    EXPECT_EQ(Math::ModBessel1(0.0f), 0.0f);
    // The first-order function is odd. Exact equality holds if the sign is applied after working
    // on the absolute value.
    EXPECT_EQ(Math::ModBessel1(-1.0f), -Math::ModBessel1(1.0f));
    for (float x = -10.0f; x <= 10.0f; x += 0.25f) {
        // std::cyl_bessel_i requires a non-negative argument, hence the absolute value. Order 0 is
        // even and needs no correction; order 1 is odd, so copysign puts the sign of x back.
        const double i0 = std::cyl_bessel_i(0.0, std::fabs(static_cast<double>(x)));
        const double i1 = std::copysign(std::cyl_bessel_i(1.0, std::fabs(static_cast<double>(x))), x);
        // The bound is relative plus absolute. At x = 10 the function is about 2816, so roughly
        // 2.8e-3 is allowed, while near zero the absolute part keeps the bound for order 1 from
        // shrinking to nothing.
        EXPECT_NEAR(Math::ModBessel0(x), i0, 1e-6 * i0 + 1e-6) << "x = " << x;
        EXPECT_NEAR(Math::ModBessel1(x), i1, 1e-6 * std::fabs(i1) + 1e-6) << "x = " << x;
    }
}

TEST(WmlMath, IncompleteGammaFollowsClosedForms) {
    // P(1, x) = 1 - e^-x and P(1/2, x) = erf(sqrt(x)).
    for (float x = 0.125f; x <= 8.0f; x += 0.125f) {
        // Both closed forms are evaluated in double, so the tolerance covers the float routine.
        // The loop starts above zero because x = 0 has exact expectations of its own below.
        EXPECT_NEAR(Math::IncompleteGamma(1.0f, x), 1.0 - std::exp(-static_cast<double>(x)), 2e-6) << "x = " << x;
        EXPECT_NEAR(Math::IncompleteGamma(0.5f, x), std::erf(std::sqrt(static_cast<double>(x))), 2e-6) << "x = " << x;
    }
    EXPECT_EQ(Math::IncompleteGamma(2.0f, 0.0f), 0.0f);
    // At x = 0 the result is zero even for a negative first argument, where the logarithm of gamma
    // would otherwise come into play.
    EXPECT_EQ(Math::IncompleteGamma(-0.5f, 0.0f), 0.0f);
    // A negative x is answered with MAX_REAL as a marker, not with NaN.
    EXPECT_EQ(Math::IncompleteGammaS(2.0f, -1.0f), Math::MAX_REAL);
}

TEST(WmlMath, FastApproximationsStayWithinTheirPolynomialBounds) {
    // One row per approximation: the float function, its double reference, the interval on which
    // the polynomial is meant to be used, and the largest absolute error accepted there. The
    // references are lambdas without captures, which convert to plain function pointers and avoid
    // choosing among the overloads of std::sin and the like.
    struct Case {
        const char* name;
        float (*fast)(float);
        double (*exact)(double);
        float from, to, tolerance;
    };
    const Case cases[] = {
        {"FastSin0", Math::FastSin0, [](double x) { return std::sin(x); }, 0.0f, Math::HALF_PI, 2e-4f},
        {"FastSin1", Math::FastSin1, [](double x) { return std::sin(x); }, 0.0f, Math::HALF_PI, 1e-6f},
        {"FastCos0", Math::FastCos0, [](double x) { return std::cos(x); }, 0.0f, Math::HALF_PI, 1.2e-3f},
        {"FastCos1", Math::FastCos1, [](double x) { return std::cos(x); }, 0.0f, Math::HALF_PI, 1e-6f},
        {"FastTan0", Math::FastTan0, [](double x) { return std::tan(x); }, 0.0f, 0.25f * Math::PI, 1e-3f},
        {"FastTan1", Math::FastTan1, [](double x) { return std::tan(x); }, 0.0f, 0.25f * Math::PI, 1e-6f},
        {"FastInvSin", Math::FastInvSin, [](double x) { return std::asin(x); }, 0.0f, 1.0f, 1e-4f},
        {"FastInvCos", Math::FastInvCos, [](double x) { return std::acos(x); }, 0.0f, 1.0f, 1e-4f},
        {"FastInvTan0", Math::FastInvTan0, [](double x) { return std::atan(x); }, -1.0f, 1.0f, 2e-5f},
        {"FastInvTan1", Math::FastInvTan1, [](double x) { return std::atan(x); }, -1.0f, 1.0f, 1e-6f},
    };
    for (const Case& c : cases) {
        // There are 65 samples, so both ends are included: i = 0 gives from and i = 64 gives to.
        // For the arctangents, from -1 to 1, i = 32 lands on zero.
        for (int i = 0; i <= 64; ++i) {
            const float x = c.from + (c.to - c.from) * static_cast<float>(i) / 64.0f;
            EXPECT_NEAR(c.fast(x), c.exact(x), c.tolerance) << c.name << " at " << x;
        }
    }
    EXPECT_EQ(Math::FastSin0(0.0f), 0.0f);
    EXPECT_EQ(Math::FastCos0(0.0f), 1.0f);
    // The accepted error is 0.2 percent of the result, here 0.001 around 0.5.
    EXPECT_NEAR(Math::FastInvSqrt(4.0f), 0.5f, 0.5f * 0.002f);
    // The arguments span about six powers of ten, because the accuracy has to hold for any
    // exponent. At 100 the result is 0.1 and the accepted error 0.0002.
    for (float x : {0.01f, 0.5f, 2.0f, 100.0f, 12345.0f}) {
        EXPECT_NEAR(Math::FastInvSqrt(x), 1.0 / std::sqrt(static_cast<double>(x)), 0.002 / std::sqrt(x)) << x;
    }
}

TEST(WmlMath, InverseTrigonometryClampsItsArgument) {
    // Rounding can push a cosine slightly past 1, where std::acos would return NaN. Clamping gives
    // the value at the nearer end instead: 0 above 1 and π below -1.
    EXPECT_EQ(Math::ACos(1.5f), 0.0f);
    EXPECT_EQ(Math::ACos(-2.0f), Math::PI);
    // NaN fails every ordered comparison, so it ends up with the arguments below -1 and yields the
    // same results, π here and -π/2 for the arcsine.
    EXPECT_EQ(Math::ACos(std::nanf("")), Math::PI);
    EXPECT_EQ(Math::ASin(2.0f), Math::HALF_PI);
    EXPECT_EQ(Math::ASin(-2.0f), -Math::HALF_PI);
    EXPECT_EQ(Math::ASin(std::nanf("")), -Math::HALF_PI);
    EXPECT_FLOAT_EQ(Math::ACos(0.5f), static_cast<float>(std::acos(0.5)));
    EXPECT_FLOAT_EQ(Math::ASin(0.5f), static_cast<float>(std::asin(0.5)));
}

TEST(WmlMath, SignOfIntegersAndFloats) {
    EXPECT_EQ(Math::Sign(-3), -1);
    EXPECT_EQ(Math::Sign(0), 0);
    EXPECT_EQ(Math::Sign(7), 1);
    // Negative zero compares equal to zero, so it is neither above nor below and its sign is 0.
    // NaN passes neither comparison and gives 0 as well.
    EXPECT_EQ(Math::Sign(-0.0f), 0.0f);
    EXPECT_EQ(Math::Sign(std::nanf("")), 0.0f);
    EXPECT_EQ(Math::Sign(-2.5f), -1.0f);
    EXPECT_EQ(Math::Sign(0.1f), 1.0f);
}

TEST(WmlMath, RandomNumbersComeFromTheCallersGenerator) {
    Math::RandomGenerator generator;
    // A seed reseeds: the same seed gives the same value; 0 continues the sequence.
    const float first = Math::UnitRandom(generator, 5);
    EXPECT_EQ(Math::UnitRandom(generator, 5), first);
    const float next = Math::UnitRandom(generator);
    // A different value shows that the unseeded call moved the sequence on instead of repeating
    // the seeded draw.
    EXPECT_NE(next, first);
    // The three kinds of draw alternate on one generator, so their ranges must hold wherever in
    // the sequence they fall. Both ends count as valid, and a NaN would fail these conditions.
    for (int i = 0; i < 1000; ++i) {
        const float u = Math::UnitRandom(generator);
        const float s = Math::SymmetricRandom(generator);
        const float v = Math::IntervalRandom(generator, 2.0f, 3.0f);
        EXPECT_TRUE(u >= 0.0f && u <= 1.0f);
        EXPECT_TRUE(s >= -1.0f && s <= 1.0f);
        EXPECT_TRUE(v >= 2.0f && v <= 3.0f);
    }
    // Both calls reseed with 9, so the order in which the arguments are evaluated does not matter.
    // A unit draw of 0.25, for instance, has to become 2 · 0.25 - 1 = -0.5.
    EXPECT_EQ(Math::SymmetricRandom(generator, 9), 2.0f * Math::UnitRandom(generator, 9) - 1.0f);
}

// Fault fixture: reseeding went through the C library's process-wide generator, so a solver's draw
// changed what every other rand() user in the host saw next, and threads interleaved one sequence.
TEST(WmlMath, RandomNumbersLeaveTheProcessGeneratorAlone) {
    std::srand(1234);
    // Braced initialisers are evaluated from left to right, so the array holds the first three
    // values of the sequence in order.
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    // Seeding again replays that sequence: one value is taken before the library draws and two
    // after. A hidden call to rand or srand in between would shift or restart it, and the last two
    // comparisons would fail.
    std::srand(1234);
    Math::RandomGenerator generator;
    const int before = std::rand();
    Math::UnitRandom(generator, 99);
    Math::SymmetricRandom(generator, 7);
    Math::IntervalRandom(generator, 0.0f, 1.0f, 3);
    const int after[2] = {std::rand(), std::rand()};
    EXPECT_EQ(before, expected[0]);
    EXPECT_EQ(after[0], expected[1]);
    EXPECT_EQ(after[1], expected[2]);

    // Two threads with their own generators each see their own sequence.
    std::vector<float> a(200), b(200);
    // Each thread writes to its own vector, already at full size, and draws from a generator local
    // to it. Equal seeds must then give equal sequences however the threads are scheduled; with a
    // shared generator the 200 values would be split between them.
    std::thread ta([&a] {
        Math::RandomGenerator g(11);
        for (float& v : a) v = Math::UnitRandom(g);
    });
    std::thread tb([&b] {
        Math::RandomGenerator g(11);
        for (float& v : b) v = Math::UnitRandom(g);
    });
    // Both threads must have finished before the vectors are read.
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
}

}  // namespace
