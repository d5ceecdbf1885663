#pragma once
// Plain element loops over float arrays.
//
// Threading: pure functions.

#include <utility>

namespace Orrin::Audio {

class FloatVectorOperations {
public:
    static void clear(float* dest, int num);
    static void multiply(float* dest, float factor, int num);
    static void copy(float* dest, const float* src, int num);
    static void copyWithMultiply(float* dest, const float* src, float factor, int num);
    static void add(float* dest, const float* src, int num);
    static void addWithMultiply(float* dest, const float* src, float factor, int num);
    static void convertFixedToFloat(float* dest, const int* src, float factor, int num);
    // Limits every value to [low, high]; values that are not numbers become 0.
    static void clip(float* dest, float low, float high, int num);
    // (min, max); (0, 0) for an empty array.
    static std::pair<float, float> findMinAndMax(const float* src, int num);
};

}  // namespace Orrin::Audio
