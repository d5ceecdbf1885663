#pragma once
// The first 10,021 decimal digits of pi, from the leading 3, without the decimal point: a fixed
// source of well-spread digits from which the transition kit draws its jitter, so that every
// frame shakes the same way on every machine without a random generator.
//
// Threading: a constant; any thread.

#include <cstddef>

namespace Orrin::Core {

struct PiDigits {
    static constexpr size_t kCount = 10021;
    // kCount digits and a terminating zero.
    static const char kText[kCount + 1];
};

}  // namespace Orrin::Core
