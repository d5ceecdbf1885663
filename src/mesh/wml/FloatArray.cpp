/*
 * Runs plain loops over raw float arrays; equality and ordering go by bit pattern, the arithmetic
 * by value.
 */
#include "mesh/wml/FloatArray.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "mesh/wml/Math.h"

namespace Orrin::Core::Wml {

bool FloatArray::Equal(const float* a, const float* b, int count) {
    if (count <= 0) return true;
    // By bytes, 0.0 and -0.0 differ while identical NaNs match.
    return std::memcmp(a, b, sizeof(float) * static_cast<size_t>(count)) == 0;
}

int FloatArray::Compare(const float* a, const float* b, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t ua = std::bit_cast<uint32_t>(a[i]);
        const uint32_t ub = std::bit_cast<uint32_t>(b[i]);
        // The sign bit ranks negatives above positives: -1 is 0xBF800000 and 1 is 0x3F800000, so
        // -1 against 1 gives 1.
        if (ua < ub) return -1;
        if (ua > ub) return 1;
    }
    return 0;
}

void FloatArray::Add(float* a, const float* b, int count) {
    for (int i = 0; i < count; ++i) a[i] += b[i];
}

void FloatArray::Subtract(float* a, const float* b, int count) {
    for (int i = 0; i < count; ++i) a[i] -= b[i];
}

void FloatArray::Scale(float* a, float s, int count) {
    for (int i = 0; i < count; ++i) a[i] *= s;
}

void FloatArray::Negate(float* a, int count) {
    for (int i = 0; i < count; ++i) a[i] = -a[i];
}

void FloatArray::Divide(float* a, float s, int count) {
    // -0.0 also counts as zero here and takes the fill below.
    if (s != 0.0f) {
        Scale(a, 1.0f / s, count);
        return;
    }
    for (int i = 0; i < count; ++i) a[i] = Math::MAX_REAL;
}

}  // namespace Orrin::Core::Wml
