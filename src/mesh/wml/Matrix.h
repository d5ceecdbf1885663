#pragma once
// Fixed-size square float matrix of size N (2, 3 or 4): N·N entries in row-major order, entry
// (r, c) at index c + N·r, and nothing else; a plain value. Default construction leaves the entries
// unset.

#include <cassert>

#include "mesh/wml/Math.h"
#include "mesh/wml/Vector.h"

namespace Orrin::Core::Wml {

template <int N>
class Matrix {
public:
    Matrix() = default;

    operator const float*() const { return mEntry; }
    operator float*() { return mEntry; }
    const float* operator[](int row) const {
        assert(0 <= row && row < N && "0 <= iRow && iRow < N");
        return &mEntry[N * row];
    }
    float* operator[](int row) {
        assert(0 <= row && row < N && "0 <= iRow && iRow < N");
        return &mEntry[N * row];
    }
    static int I(int row, int col) {
        assert(0 <= row && row < N && 0 <= col && col < N && "0 <= iRow && iRow < N && 0 <= iCol && iCol < N");
        return col + N * row;
    }

    void MakeZero() {
        for (float& e : mEntry) e = 0.0f;
    }
    void MakeIdentity() {
        MakeZero();
        for (int i = 0; i < N; ++i) mEntry[i * (N + 1)] = 1.0f;
    }

    Matrix operator*(const Matrix& m) const {
        Matrix result;
        for (int r = 0; r < N; ++r) {
            for (int c = 0; c < N; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < N; ++k) sum += mEntry[k + N * r] * m.mEntry[c + N * k];
                result.mEntry[c + N * r] = sum;
            }
        }
        return result;
    }
    // thisᵀ·m.
    Matrix TransposeTimes(const Matrix& m) const {
        Matrix result;
        for (int r = 0; r < N; ++r) {
            for (int c = 0; c < N; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < N; ++k) sum += mEntry[r + N * k] * m.mEntry[c + N * k];
                result.mEntry[c + N * r] = sum;
            }
        }
        return result;
    }
    // Division by 0 fills the matrix with MAX_REAL rather than infinities.
    Matrix& operator/=(float s) {
        if (s != 0.0f) {
            const float inv = 1.0f / s;
            for (float& e : mEntry) e *= inv;
        } else {
            for (float& e : mEntry) e = Math::MAX_REAL;
        }
        return *this;
    }

protected:
    float mEntry[N * N];
};

template <int N>
Matrix<N> operator*(float s, const Matrix<N>& m) {
    Matrix<N> result;
    const float* in = m;
    float* out = result;
    for (int i = 0; i < N * N; ++i) out[i] = s * in[i];
    return result;
}

// The row vector v times m.
template <int N>
Vector<N> operator*(const Vector<N>& v, const Matrix<N>& m) {
    Vector<N> result;
    for (int c = 0; c < N; ++c) {
        float sum = 0.0f;
        for (int r = 0; r < N; ++r) sum += v[r] * m[r][c];
        result[c] = sum;
    }
    return result;
}

}  // namespace Orrin::Core::Wml
