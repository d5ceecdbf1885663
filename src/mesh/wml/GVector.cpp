/*
 * Keeps a size and one owned heap array in step, so size 0 goes with a null array. The sized
 * constructors go through SetSize and the copy constructor through assignment. Each binary
 * arithmetic operator copies its left operand and runs the matching compound operator on the copy,
 * which hands the array to FloatArray. Operations on two vectors walk the left one's size, so the
 * right one must hold at least as many entries.
 */
#include "mesh/wml/GVector.h"

#include <cassert>
#include <cstring>

#include "mesh/wml/FloatArray.h"
#include "mesh/wml/Math.h"

namespace Orrin::Core::Wml {

GVector::GVector(int size) { SetSize(size); }

GVector::GVector(int size, const float* entries) {
    SetSize(size);
    // Skipped for an empty vector, so entries may be null when size is 0 or below.
    if (mSize > 0) std::memcpy(mEntries.get(), entries, sizeof(float) * static_cast<size_t>(mSize));
}

// The member initialisers have already set size 0 and no array, so the assignment allocates
// whenever v has entries.
GVector::GVector(const GVector& v) { *this = v; }

GVector::~GVector() = default;

void GVector::SetSize(int size) {
    mEntries.reset();
    mSize = size > 0 ? size : 0;
    if (mSize > 0) mEntries = std::make_unique<float[]>(static_cast<size_t>(mSize));
}

float GVector::operator[](int i) const {
    assert(0 <= i && i < mSize && "0 <= i && i < m_iSize");
    return mEntries[i];
}

float& GVector::operator[](int i) {
    assert(0 <= i && i < mSize && "0 <= i && i < m_iSize");
    return mEntries[i];
}

GVector& GVector::operator=(const GVector& v) {
    if (this == &v) return *this;
    if (v.mSize == 0) {
        mEntries.reset();
        mSize = 0;
        return *this;
    }
    // An array of matching size is reused, so pointers into it survive an assignment between
    // vectors of equal size.
    if (mSize != v.mSize) {
        mEntries = std::make_unique<float[]>(static_cast<size_t>(v.mSize));
        mSize = v.mSize;
    }
    std::memcpy(mEntries.get(), v.mEntries.get(), sizeof(float) * static_cast<size_t>(mSize));
    return *this;
}

bool GVector::operator==(const GVector& v) const { return FloatArray::Equal(mEntries.get(), v.mEntries.get(), mSize); }

bool GVector::operator!=(const GVector& v) const { return !(*this == v); }

int GVector::CompareArrays(const GVector& v) const {
    return FloatArray::Compare(mEntries.get(), v.mEntries.get(), mSize);
}

GVector GVector::operator+(const GVector& v) const {
    GVector result(*this);
    return result += v;
}

GVector GVector::operator-(const GVector& v) const {
    GVector result(*this);
    return result -= v;
}

GVector GVector::operator*(float s) const {
    GVector result(*this);
    return result *= s;
}

GVector GVector::operator/(float s) const {
    GVector result(*this);
    return result /= s;
}

GVector GVector::operator-() const {
    GVector result(*this);
    FloatArray::Negate(result.mEntries.get(), mSize);
    return result;
}

GVector& GVector::operator+=(const GVector& v) {
    FloatArray::Add(mEntries.get(), v.mEntries.get(), mSize);
    return *this;
}

GVector& GVector::operator-=(const GVector& v) {
    FloatArray::Subtract(mEntries.get(), v.mEntries.get(), mSize);
    return *this;
}

GVector& GVector::operator*=(float s) {
    FloatArray::Scale(mEntries.get(), s, mSize);
    return *this;
}

GVector& GVector::operator/=(float s) {
    FloatArray::Divide(mEntries.get(), s, mSize);
    return *this;
}

float GVector::Length() const { return Math::Sqrt(SquaredLength()); }

float GVector::SquaredLength() const { return Dot(*this); }

float GVector::Dot(const GVector& v) const {
    float sum = 0.0f;
    for (int i = 0; i < mSize; ++i) sum += mEntries[i] * v.mEntries[i];
    return sum;
}

float GVector::Normalize() {
    const float length = Length();
    // For (3, 4) the length is 5, the entries become (0.6, 0.8) and 5 is returned. A length at or
    // below EPSILON is never inverted, since its reciprocal would blow rounding noise up to a unit
    // vector.
    if (length > Math::EPSILON) {
        FloatArray::Scale(mEntries.get(), 1.0f / length, mSize);
        return length;
    }
    for (int i = 0; i < mSize; ++i) mEntries[i] = 0.0f;
    return 0.0f;
}

GVector operator*(float s, const GVector& v) { return v * s; }

}  // namespace Orrin::Core::Wml
