#pragma once
// Float vector whose size is chosen at run time; owns its entries and copies them deeply. Not
// shared between threads.

#include <memory>

namespace Orrin::Core::Wml {

class GVector {
public:
    // A size of 0 or below gives an empty vector; otherwise all entries are 0.
    GVector() = default;
    explicit GVector(int size);
    GVector(int size, const float* entries);
    GVector(const GVector& v);
    ~GVector();

    // Discards the old entries: the vector holds size zeros (or nothing when size <= 0).
    void SetSize(int size);
    int GetSize() const { return mSize; }
    operator const float*() const { return mEntries.get(); }
    operator float*() { return mEntries.get(); }
    float operator[](int i) const;
    float& operator[](int i);

    GVector& operator=(const GVector& v);

    // Byte comparison, and the ordering by the entries' bit patterns read as unsigned integers.
    bool operator==(const GVector& v) const;
    bool operator!=(const GVector& v) const;
    int CompareArrays(const GVector& v) const;
    bool operator<(const GVector& v) const { return CompareArrays(v) < 0; }
    bool operator<=(const GVector& v) const { return CompareArrays(v) <= 0; }
    bool operator>(const GVector& v) const { return CompareArrays(v) > 0; }
    bool operator>=(const GVector& v) const { return CompareArrays(v) >= 0; }

    GVector operator+(const GVector& v) const;
    GVector operator-(const GVector& v) const;
    GVector operator*(float s) const;
    // Division by 0 gives MAX_REAL entries.
    GVector operator/(float s) const;
    GVector operator-() const;
    GVector& operator+=(const GVector& v);
    GVector& operator-=(const GVector& v);
    GVector& operator*=(float s);
    GVector& operator/=(float s);

    float Length() const;
    float SquaredLength() const;
    float Dot(const GVector& v) const;
    // Unit length and the old length; a vector no longer than EPSILON becomes zero and gives 0.
    float Normalize();

private:
    int mSize = 0;
    std::unique_ptr<float[]> mEntries;
};

GVector operator*(float s, const GVector& v);

}  // namespace Orrin::Core::Wml
