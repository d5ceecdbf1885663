#pragma once
// Element-wise operations over a contiguous float array, shared by the run-time sized vector and
// matrix (whose arithmetic pairs entries by storage position). Stateless; any thread.

namespace Orrin::Core::Wml {

class FloatArray {
public:
    // Byte comparison of count entries.
    static bool Equal(const float* a, const float* b, int count);
    // The first differing entry decides, its 32-bit pattern read as an unsigned integer: -1 when
    // a's is smaller, +1 when larger, 0 when all count entries agree.
    static int Compare(const float* a, const float* b, int count);
    static void Add(float* a, const float* b, int count);
    static void Subtract(float* a, const float* b, int count);
    static void Scale(float* a, float s, int count);
    static void Negate(float* a, int count);
    // Times 1/s; s = 0 fills the array with MAX_REAL instead of infinities.
    static void Divide(float* a, float s, int count);
};

}  // namespace Orrin::Core::Wml
