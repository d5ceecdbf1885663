/*
 * Runs scalar loops over arrays the caller owns, and a count of zero or less touches no element.
 */
#include "audio/FloatVectorOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orrin::Audio {

void FloatVectorOperations::clear(float* dest, int num) {
    if (num > 0) std::fill_n(dest, num, 0.0f);
}

void FloatVectorOperations::multiply(float* dest, float factor, int num) {
    for (int i = 0; i < num; ++i) dest[i] *= factor;
}

void FloatVectorOperations::copy(float* dest, const float* src, int num) {
    // memmove allows the two ranges to overlap. The test matters because a negative num cast to
    // size_t would become a huge length.
    if (num > 0) std::memmove(dest, src, sizeof(float) * static_cast<size_t>(num));
}

void FloatVectorOperations::copyWithMultiply(float* dest, const float* src, float factor, int num) {
    for (int i = 0; i < num; ++i) dest[i] = src[i] * factor;
}

void FloatVectorOperations::add(float* dest, const float* src, int num) {
    for (int i = 0; i < num; ++i) dest[i] += src[i];
}

void FloatVectorOperations::addWithMultiply(float* dest, const float* src, float factor, int num) {
    for (int i = 0; i < num; ++i) dest[i] += src[i] * factor;
}

void FloatVectorOperations::convertFixedToFloat(float* dest, const int* src, float factor, int num) {
    // The integer becomes a float before it is scaled, so values of more than 24 significant bits
    // are rounded first.
    for (int i = 0; i < num; ++i) dest[i] = static_cast<float>(src[i]) * factor;
}

void FloatVectorOperations::clip(float* dest, float low, float high, int num) {
    // NaN is tested first because comparisons with it are false, and clamp would hand it back
    // unchanged.
    for (int i = 0; i < num; ++i) dest[i] = std::isnan(dest[i]) ? 0.0f : std::clamp(dest[i], low, high);
}

std::pair<float, float> FloatVectorOperations::findMinAndMax(const float* src, int num) {
    if (num <= 0) return {0.0f, 0.0f};
    // Starting from the first element rather than 0 gives (2, 5) for {2, 5}, not (0, 5).
    float lo = src[0];
    float hi = src[0];
    for (int i = 1; i < num; ++i) {
        lo = std::min(lo, src[i]);
        hi = std::max(hi, src[i]);
    }
    return {lo, hi};
}

}  // namespace Orrin::Audio
