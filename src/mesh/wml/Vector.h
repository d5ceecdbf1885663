#pragma once
// Fixed-size float vector of dimension N (2, 3 or 4): N contiguous components and nothing else, a
// plain value. A default-constructed vector leaves its components unset.

#include <cassert>

#include "mesh/wml/Math.h"

namespace Orrin::Core::Wml {

template <int N>
class Vector {
public:
    Vector() = default;

    float operator[](int i) const {
        assert(0 <= i && i < N && "0 <= i && i < N");
        return mTuple[i];
    }
    float& operator[](int i) {
        assert(0 <= i && i < N && "0 <= i && i < N");
        return mTuple[i];
    }
    operator const float*() const { return mTuple; }
    operator float*() { return mTuple; }

    // Componentwise; declared so that a comparison never falls back to comparing the pointers.
    bool operator==(const Vector& v) const {
        for (int i = 0; i < N; ++i) {
            if (mTuple[i] != v.mTuple[i]) return false;
        }
        return true;
    }
    bool operator!=(const Vector& v) const { return !(*this == v); }

    float Dot(const Vector& v) const {
        float sum = 0.0f;
        for (int i = 0; i < N; ++i) sum += mTuple[i] * v.mTuple[i];
        return sum;
    }
    float SquaredLength() const { return Dot(*this); }
    float Length() const { return Math::Sqrt(SquaredLength()); }
    // Unit length and the old length; a vector no longer than EPSILON becomes zero and gives 0.
    float Normalize() {
        const float length = Length();
        if (length > Math::EPSILON) {
            const float inv = 1.0f / length;
            for (float& c : mTuple) c *= inv;
            return length;
        }
        for (float& c : mTuple) c = 0.0f;
        return 0.0f;
    }

    Vector operator+(const Vector& v) const {
        Vector r;
        for (int i = 0; i < N; ++i) r.mTuple[i] = mTuple[i] + v.mTuple[i];
        return r;
    }
    Vector operator-(const Vector& v) const {
        Vector r;
        for (int i = 0; i < N; ++i) r.mTuple[i] = mTuple[i] - v.mTuple[i];
        return r;
    }
    Vector operator*(float s) const {
        Vector r;
        for (int i = 0; i < N; ++i) r.mTuple[i] = s * mTuple[i];
        return r;
    }
    // Division by 0 gives MAX_REAL in every component rather than infinities.
    Vector operator/(float s) const {
        Vector r;
        if (s != 0.0f) {
            const float inv = 1.0f / s;
            for (int i = 0; i < N; ++i) r.mTuple[i] = inv * mTuple[i];
        } else {
            for (int i = 0; i < N; ++i) r.mTuple[i] = Math::MAX_REAL;
        }
        return r;
    }
    Vector& operator+=(const Vector& v) {
        for (int i = 0; i < N; ++i) mTuple[i] += v.mTuple[i];
        return *this;
    }
    Vector& operator-=(const Vector& v) {
        for (int i = 0; i < N; ++i) mTuple[i] -= v.mTuple[i];
        return *this;
    }
    Vector& operator*=(float s) {
        for (float& c : mTuple) c *= s;
        return *this;
    }

protected:
    float mTuple[N];
};

template <int N>
Vector<N> operator*(float s, const Vector<N>& v) {
    return v * s;
}

}  // namespace Orrin::Core::Wml
