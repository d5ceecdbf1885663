/*
 * Checks the easing curves that ProgressInterpolator::create makes for types 0 to 31 against
 * formulas written out here in double precision. references() returns the formulas in type order
 * and the main test indexes them by type number, so a new or moved type has to change in both
 * places. Further tests pin single values, the ends of the curves, the names, the refusal of
 * unknown types and the bounce functions called directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "edit/animation/EasingInterpolators.h"
#include "edit/animation/ProgressInterpolator.h"

using Orrin::Core::ProgressInterpolator;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Robert Penner's bounce in its classic form with the dips scaled by c (c = 1 is the usual curve).
double bounceOut(double t, double c) {
    if (t == 1.0) return 1.0;
    // 7.5625 is 2.75 squared, so this first arc reaches 1 at t = 1 / 2.75. The later arcs also
    // meet at 1, which lets c deepen the dips without breaking the joins.
    if (t < 1 / 2.75) return 7.5625 * t * t;
    double u = 0, top = 0;
    if (t < 2 / 2.75) {
        u = t - 1.5 / 2.75;
        top = 0.75;
    } else if (t < 2.5 / 2.75) {
        u = t - 2.25 / 2.75;
        top = 0.9375;
    } else {
        u = t - 2.625 / 2.75;
        top = 0.984375;
    }
    // Only the gap below 1 is scaled. In the middle of the second arc u is 0 and top is 0.75, so c
    // = 2 gives 1 - 2 * 0.25 = 0.5.
    return 1.0 - c * (1.0 - (7.5625 * u * u + top));
}

// Squeezes the in curve into the first half and turns it round for the second: p = 0.75 gives 1 -
// in(0.5) / 2. Past 1 the argument goes negative, in(-1) for p = 1.5.
double inOut(double p, const std::function<double(double)>& in) {
    return p < 0.5 ? in(2 * p) / 2 : 1 - in(2 - 2 * p) / 2;
}

// The textbook closed forms, in double precision, one per type in type order.
std::vector<std::function<double(double)>> references() {
    // The lambdas below capture by value because they are returned and outlive these locals.
    const double c = ProgressInterpolator::kBounceAmplitude;
    auto pw = [](double n) { return [n](double p) { return std::pow(p, n); }; };
    auto out = [](std::function<double(double)> in) { return [in](double p) { return 1 - in(1 - p); }; };
    auto sineIn = [](double p) { return 1 - std::cos(p * kPi / 2); };
    // Past 1 the root is of a negative number, 1 - 2.25 at p = 1.5, so the result is NaN and the
    // curve is expected to give NaN too.
    auto circIn = [](double p) { return 1 - std::sqrt(1 - p * p); };
    // Without the test for 0 the curve would start at 2^-10, about 0.001.
    auto expoIn = [](double p) { return p == 0 ? 0.0 : std::pow(2.0, 10 * (p - 1)); };
    auto elasticIn = [](double p) { return std::sin(13 * kPi / 2 * p) * std::pow(2.0, 10 * (p - 1)); };
    auto backIn = [](double p) { return p * p * p - p * std::sin(p * kPi); };
    auto bounceIn = [c](double p) { return 1 - bounceOut(1 - p, c); };
    // The odd power keeps the minus sign in the second half: n = 3 and p = 0.75 give 1 + (-0.5)^3
    // / 2 = 0.9375, where an even power would land above 1.
    auto oddPower = [](double n) {
        // Symmetric in-out of an odd power: the same polynomial extends past 1.
        return [n](double p) { return p < 0.5 ? std::pow(2, n - 1) * std::pow(p, n) : 1 + std::pow(2 * p - 2, n) / 2; };
    };
    // The position in this list is the type number: hold and linear first, then ten families of
    // in, out and in-out.
    return {
        [](double p) { return p < 1 ? 0.0 : 1.0; },
        [](double p) { return p; },
        pw(2),
        [](double p) { return 1 - (1 - p) * (1 - p); },
        [](double p) { return p < 0.5 ? 2 * p * p : 1 - std::pow(-2 * p + 2, 2) / 2; },
        pw(3),
        out(pw(3)),
        oddPower(3),
        pw(4),
        out(pw(4)),
        [](double p) { return p < 0.5 ? 8 * std::pow(p, 4) : 1 - 8 * std::pow(p - 1, 4); },
        pw(5),
        out(pw(5)),
        oddPower(5),
        sineIn,
        [](double p) { return std::sin(p * kPi / 2); },
        [](double p) { return -(std::cos(kPi * p) - 1) / 2; },
        circIn,
        [](double p) { return std::sqrt(1 - (p - 1) * (p - 1)); },
        [circIn](double p) { return p < 0.5 ? circIn(2 * p) / 2 : (std::sqrt(1 - std::pow(-2 * p + 2, 2)) + 1) / 2; },
        expoIn,
        [](double p) { return p == 1 ? 1.0 : 1 - std::pow(2.0, -10 * p); },
        [](double p) {
            // The formulas miss both ends by 2^-10 / 2, about 0.0005, so 0 and 1 are returned as
            // they are.
            if (p == 0 || p == 1) return p;
            return p < 0.5 ? std::pow(2.0, 20 * p - 10) / 2 : (2 - std::pow(2.0, -20 * p + 10)) / 2;
        },
        elasticIn,
        [elasticIn](double p) { return 1 - elasticIn(1 - p); },
        [elasticIn](double p) { return inOut(p, elasticIn); },
        backIn,
        out(backIn),
        [backIn](double p) { return inOut(p, backIn); },
        bounceIn,
        [c](double p) { return bounceOut(p, c); },
        [bounceIn, c](double p) {
            return p < 0.5 ? bounceIn(2 * p) / 2 : (p == 1 ? 1.0 : bounceOut(2 * p - 1, c) / 2 + 0.5);
        },
    };
}

TEST(EasingTest, EveryCurveMatchesItsClosedForm) {
    const auto reference = references();
    // The loop indexes up to 31, so a list of another length must stop the test here.
    ASSERT_EQ(reference.size(), 32u);
    for (int type = 0; type < 32; ++type) {
        const std::unique_ptr<ProgressInterpolator> curve = ProgressInterpolator::create(type);
        ASSERT_NE(curve, nullptr) << type;
        // At 1.5 the curves are expected to run on past their end, to 2.25 for type 2. All six
        // values are exact in float, so the cast adds no error.
        for (const double p : {0.0, 0.25, 0.5, 0.75, 1.0, 1.5}) {
            const double want = reference[type](p);
            const double got = curve->interpolate(static_cast<float>(p));
            const std::string where = ProgressInterpolator::typeName(type) + " at " + std::to_string(p);
            // NaN is near nothing, itself included, so EXPECT_NEAR would fail even where both
            // sides agree.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << where << " gave " << got;
                continue;
            }
            // Single precision against double: relative where the curve grows far beyond 1.
            EXPECT_NEAR(got, want, 2e-5 * std::max(1.0, std::fabs(want))) << where;
        }
    }
}

TEST(EasingTest, SpotValues) {
    struct Case {
        int type;
        float p;
        float want;
        float tolerance;
    };
    // A tolerance of 0 demands the exact float. Type 26 dips below zero halfway: 0.125 - 0.5 *
    // sin(pi / 2) = -0.375.
    const Case cases[] = {
        {2, 0.5f, 0.25f, 0},
        {2, 1.5f, 2.25f, 0},
        {6, 0.5f, 0.875f, 0},
        {0, 0.999f, 0.0f, 0},
        {0, 1.0f, 1.0f, 0},
        {20, 0.0f, 0.0f, 0},
        {21, 1.0f, 1.0f, 0},
        {29, 1.0f, 1.0f, 0},
        {30, 1.0f, 1.0f, 0},
        {31, 1.0f, 1.0f, 0},
        // The bounce dips by a quarter of the amplitude 1.70158, not to 0.75.
        {30, 1.5f / 2.75f, 1.0f - 0.25f * 1.70158f, 1e-6f},
        {30, 1.5f / 2.75f, 0.5746f, 1e-4f},
        {26, 0.5f, -0.375f, 1e-6f},
    };
    for (const Case& c : cases) {
        const auto curve = ProgressInterpolator::create(c.type);
        EXPECT_NEAR(curve->interpolate(c.p), c.want, c.tolerance) << c.type << " at " << c.p;
    }
}

TEST(EasingTest, EndsAreZeroAndOne) {
    for (int type = 0; type < 32; ++type) {
        const auto curve = ProgressInterpolator::create(type);
        EXPECT_NEAR(curve->interpolate(0.0f), 0.0f, 1e-6f) << type;
        EXPECT_NEAR(curve->interpolate(1.0f), 1.0f, 1e-6f) << type;
    }
}

TEST(EasingTest, NamesAndFactory) {
    const char* names[] = {
        "Hold",       "Linear",       "QuadraticEaseIn", "QuadraticEaseOut", "QuadraticEaseInOut", "CubicIn",
        "CubicOut",   "CubicInOut",   "QuarticIn",       "QuarticOut",       "QuarticInOut",       "QuinticIn",
        "QuinticOut", "QuinticInOut", "SineIn",          "SineOut",          "SineInOut",          "CircualIn",
        "CircualOut", "CircualInOut", "ExponentialIn",   "ExponentialOut",   "ExponentialInOut",   "ElasticIn",
        "ElasticOut", "ElasticInOut", "BackEaseIn",      "BackEaseOut",      "BackEaseInOut",      "BounceIn",
        "BounceOut",  "BounceInOut"};
    for (int type = 0; type < 32; ++type) EXPECT_EQ(ProgressInterpolator::typeName(type), names[type]);
    EXPECT_EQ(ProgressInterpolator::typeName(17), "CircualIn");
    // -1 and 32 are the nearest numbers outside the valid range on either side.
    for (int bad : {-1, 32, 33, 1000}) {
        EXPECT_EQ(ProgressInterpolator::create(bad), nullptr) << bad;
        EXPECT_EQ(ProgressInterpolator::typeName(bad), "") << bad;
    }
    EXPECT_NE(dynamic_cast<Orrin::Core::CircualInInterpolator*>(ProgressInterpolator::create(17).get()), nullptr);
    const auto linear = ProgressInterpolator::create(1);
    // typeid on a reference to a polymorphic class gives the type of the object itself, so this
    // passes only if type 1 is a plain ProgressInterpolator and not a subclass.
    const ProgressInterpolator& made = *linear;
    EXPECT_EQ(typeid(made), typeid(ProgressInterpolator));
}

TEST(EasingTest, BounceFunctions) {
    using namespace Orrin::Core;
    // At the end the helper returns its second argument, here 3, and not a fixed 1.
    EXPECT_FLOAT_EQ(easeOutBounceHelper_(1.0f, 3.0f, 1.0f), 3.0f);
    // With b = 1 the dips reach 1 - 0.25c, 1 - 0.0625c and 1 - 0.015625c.
    EXPECT_NEAR(easeOutBounce(1.5f / 2.75f, 1.0f), 0.75f, 1e-6f);
    // The amplitude 2 doubles the third arc's dip of 0.0625 to 0.125.
    EXPECT_NEAR(easeOutBounce(2.25f / 2.75f, 2.0f), 1.0f - 0.125f, 1e-6f);
    EXPECT_NEAR(easeOutBounce(2.625f / 2.75f, 2.0f), 1.0f - 0.03125f, 1e-6f);
    EXPECT_NEAR(easeInBounce(0.25f, 1.0f), 1.0f - easeOutBounce(0.75f, 1.0f), 1e-6f);
    EXPECT_FLOAT_EQ(easeInOutBounce(1.0f, 1.0f), 1.0f);
    // The first half is the in bounce at twice the pace and half the height.
    EXPECT_NEAR(easeInOutBounce(0.25f, 1.0f), easeInBounce(0.5f, 1.0f) / 2, 1e-6f);
}

}  // namespace
