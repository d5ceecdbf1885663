/*
 * Implements a dense matrix as one contiguous block of floats plus a table of row pointers into
 * it. Element access, row and column copies, transposes and products read through the table, so
 * they see rows in their swapped order. Comparison, addition, subtraction, scaling and negation
 * run over the block itself and pair entries by storage position. The two orders agree until
 * SwapRows exchanges pointers. Allocate builds both parts together, and sizing, filling and
 * reshaping assignment rely on it.
 */
#include "mesh/wml/GMatrix.h"

#include <cassert>
#include <cstring>

#include "mesh/wml/FloatArray.h"

namespace Orrin::Core::Wml {

GMatrix::GMatrix(int rows, int cols) { SetSize(rows, cols); }

GMatrix::GMatrix(int rows, int cols, const float* entries) { SetMatrix(rows, cols, entries); }

GMatrix::GMatrix(int rows, int cols, const float* const* rowPointers) { SetMatrix(rows, cols, rowPointers); }

GMatrix::GMatrix(const GMatrix& m) { *this = m; }

GMatrix::~GMatrix() = default;

// Drops the old storage first, so pointers obtained earlier from operator[] dangle afterwards. A
// non-positive rows or cols gives 0 x 0 with null arrays. With zero false the entries start
// indeterminate and the caller must write every one.
void GMatrix::Allocate(int rows, int cols, bool zero) {
    mRowTable.reset();
    mData.reset();
    if (rows <= 0 || cols <= 0) {
        mRows = mCols = mQuantity = 0;
        return;
    }
    mRows = rows;
    mCols = cols;
    mQuantity = rows * cols;
    mData = zero ? std::make_unique<float[]>(static_cast<size_t>(mQuantity))
                 : std::make_unique_for_overwrite<float[]>(static_cast<size_t>(mQuantity));
    mRowTable = std::make_unique<float*[]>(static_cast<size_t>(mRows));
    // Row r starts r * cols entries in: with 3 columns, row 2 starts at entry 6. Rebuilding the
    // table also forgets earlier swaps.
    for (int r = 0; r < mRows; ++r) mRowTable[r] = mData.get() + static_cast<size_t>(r) * static_cast<size_t>(mCols);
}

void GMatrix::SetSize(int rows, int cols) { Allocate(rows, cols, true); }

void GMatrix::SetMatrix(int rows, int cols, const float* entries) {
    // The old block is freed before the copy, so entries must not point into this matrix.
    Allocate(rows, cols, false);
    if (mQuantity > 0) std::memcpy(mData.get(), entries, sizeof(float) * static_cast<size_t>(mQuantity));
}

void GMatrix::SetMatrix(int rows, int cols, const float* const* rowPointers) {
    Allocate(rows, cols, false);
    for (int r = 0; r < mRows; ++r)
        std::memcpy(mRowTable[r], rowPointers[r], sizeof(float) * static_cast<size_t>(mCols));
}

void GMatrix::GetSize(int& rows, int& cols) const {
    rows = mRows;
    cols = mCols;
}

const float* GMatrix::operator[](int row) const {
    assert(0 <= row && row < mRows && "0 <= iRow && iRow < m_iRows");
    return mRowTable[row];
}

float* GMatrix::operator[](int row) {
    assert(0 <= row && row < mRows && "0 <= iRow && iRow < m_iRows");
    return mRowTable[row];
}

float& GMatrix::operator()(int row, int col) {
    assert(0 <= row && row < mRows && 0 <= col && col < mCols &&
           "0 <= iRow && iRow < m_iRows && 0 <= iCol && iCol < m_iCols");
    return mRowTable[row][col];
}

void GMatrix::SwapRows(int row0, int row1) {
    assert(0 <= row0 && row0 < mRows && 0 <= row1 && row1 < mRows &&
           "0 <= iRow0 && iRow0 < m_iRows && 0 <= iRow1 && iRow1 < m_iRows");
    // Exchanges pointers only and moves no floats: rows (1, 2) and (3, 4) then read as (3, 4), (1,
    // 2) while the block still holds 1, 2, 3, 4.
    std::swap(mRowTable[row0], mRowTable[row1]);
}

void GMatrix::SetRow(int row, const GVector& v) {
    assert((0 <= row && row < mRows) && (v.GetSize() == mCols) &&
           "(0 <= iRow && iRow < m_iRows) && (rkV.GetSize() == m_iCols)");
    for (int c = 0; c < mCols; ++c) mRowTable[row][c] = v[c];
}

GVector GMatrix::GetRow(int row) const {
    assert(0 <= row && row < mRows && "0 <= iRow && iRow < m_iRows");
    return GVector(mCols, mRowTable[row]);
}

void GMatrix::SetColumn(int col, const GVector& v) {
    assert((0 <= col && col < mCols) && (v.GetSize() == mRows) &&
           "(0 <= iCol && iCol < m_iCols) && (rkV.GetSize() == m_iRows)");
    for (int r = 0; r < mRows; ++r) mRowTable[r][col] = v[r];
}

GVector GMatrix::GetColumn(int col) const {
    assert(0 <= col && col < mCols && "0 <= iCol && iCol < m_iCols");
    GVector v(mRows);
    for (int r = 0; r < mRows; ++r) v[r] = mRowTable[r][col];
    return v;
}

// Needs room for rows * cols floats at out; rows (1, 2) and (3, 4) come out as 1, 3, 2, 4.
void GMatrix::GetColumnMajor(float* out) const {
    for (int c = 0; c < mCols; ++c) {
        for (int r = 0; r < mRows; ++r) *out++ = mRowTable[r][c];
    }
}

GMatrix& GMatrix::operator=(const GMatrix& m) {
    if (this == &m) return *this;
    if (m.mQuantity < 1) {
        Allocate(0, 0, false);
        return *this;
    }
    // Same shape: the destination's storage and row table are kept.
    if (mRows != m.mRows || mCols != m.mCols) Allocate(m.mRows, m.mCols, false);
    // Copies row by row in the source's swapped order, through whichever row table the destination
    // has. A copy can therefore read the same as its source yet differ under operator==, which
    // compares storage positions.
    for (int r = 0; r < mRows; ++r)
        std::memcpy(mRowTable[r], m.mRowTable[r], sizeof(float) * static_cast<size_t>(mCols));
    return *this;
}

// Expects m to have this matrix's shape, since only the entries are looked at.
bool GMatrix::operator==(const GMatrix& m) const { return FloatArray::Equal(mData.get(), m.mData.get(), mQuantity); }

bool GMatrix::operator!=(const GMatrix& m) const { return !(*this == m); }

int GMatrix::CompareArrays(const GMatrix& m) const {
    return FloatArray::Compare(mData.get(), m.mData.get(), mQuantity);
}

// Both operands need the same shape. Entries pair by storage position and the result has a fresh
// row table, so rows swapped in an operand appear in their stored order.
GMatrix GMatrix::operator+(const GMatrix& m) const {
    GMatrix result(m.mRows, m.mCols);
    for (int i = 0; i < result.mQuantity; ++i) result.mData[i] = mData[i] + m.mData[i];
    return result;
}

GMatrix GMatrix::operator-(const GMatrix& m) const {
    GMatrix result(m.mRows, m.mCols);
    for (int i = 0; i < result.mQuantity; ++i) result.mData[i] = mData[i] - m.mData[i];
    return result;
}

// The scaled copies keep the storage order of this matrix (a copy through the row table would
// reorder entries after SwapRows), so they start from the entries array itself.
GMatrix GMatrix::operator*(float s) const {
    GMatrix result(mRows, mCols, mData.get());
    return result *= s;
}

GMatrix GMatrix::operator/(float s) const {
    GMatrix result(mRows, mCols, mData.get());
    return result /= s;
}

GMatrix GMatrix::operator-() const {
    GMatrix result(mRows, mCols, mData.get());
    FloatArray::Negate(result.mData.get(), mQuantity);
    return result;
}

GMatrix& GMatrix::operator+=(const GMatrix& m) {
    FloatArray::Add(mData.get(), m.mData.get(), mQuantity);
    return *this;
}

GMatrix& GMatrix::operator-=(const GMatrix& m) {
    FloatArray::Subtract(mData.get(), m.mData.get(), mQuantity);
    return *this;
}

GMatrix& GMatrix::operator*=(float s) {
    FloatArray::Scale(mData.get(), s, mQuantity);
    return *this;
}

GMatrix& GMatrix::operator/=(float s) {
    FloatArray::Divide(mData.get(), s, mQuantity);
    return *this;
}

GMatrix GMatrix::Transpose() const {
    GMatrix result(mCols, mRows);
    for (int r = 0; r < mRows; ++r) {
        for (int c = 0; c < mCols; ++c) result.mRowTable[c][r] = mRowTable[r][c];
    }
    return result;
}

GMatrix GMatrix::operator*(const GMatrix& m) const {
    assert(mCols == m.mRows && "m_iCols == rkM.m_iRows");
    GMatrix result(mRows, m.mCols);
    for (int r = 0; r < result.mRows; ++r) {
        for (int c = 0; c < result.mCols; ++c) {
            // Adds onto entries that the sizing constructor zeroed; result is separate storage, so
            // m may be this matrix too.
            for (int k = 0; k < mCols; ++k) result.mRowTable[r][c] += mRowTable[r][k] * m.mRowTable[k][c];
        }
    }
    return result;
}

GMatrix GMatrix::TransposeTimes(const GMatrix& m) const {
    assert(mRows == m.mRows && "m_iRows == rkM.m_iRows");
    GMatrix result(mCols, m.mCols);
    for (int r = 0; r < result.mRows; ++r) {
        for (int c = 0; c < result.mCols; ++c) {
            // Entry (r, c) is column r of this matrix dotted with column c of m, which spares
            // building the transpose.
            for (int k = 0; k < mRows; ++k) result.mRowTable[r][c] += mRowTable[k][r] * m.mRowTable[k][c];
        }
    }
    return result;
}

GMatrix GMatrix::TimesTranspose(const GMatrix& m) const {
    assert(mCols == m.mCols && "m_iCols == rkM.m_iCols");
    GMatrix result(mRows, m.mRows);
    for (int r = 0; r < result.mRows; ++r) {
        for (int c = 0; c < result.mCols; ++c) {
            for (int k = 0; k < mCols; ++k) result.mRowTable[r][c] += mRowTable[r][k] * m.mRowTable[c][k];
        }
    }
    return result;
}

GVector GMatrix::operator*(const GVector& v) const {
    assert(v.GetSize() == mCols && "rkV.GetSize() == m_iCols");
    GVector result(mRows);
    for (int r = 0; r < mRows; ++r) {
        // The += counts on GVector(int) starting its entries at zero.
        for (int c = 0; c < mCols; ++c) result[r] += mRowTable[r][c] * v[c];
    }
    return result;
}

float GMatrix::QForm(const GVector& u, const GVector& v) const {
    assert(u.GetSize() == mRows && v.GetSize() == mCols && "rkU.GetSize() == m_iRows && rkV.GetSize() == m_iCols");
    // Forms the matrix times v first, then dots it with u; u = (1, 0) and v = (0, 1) pick out
    // entry (0, 1).
    return u.Dot(*this * v);
}

GMatrix operator*(float s, const GMatrix& m) { return m * s; }

GVector operator*(const GVector& v, const GMatrix& m) {
    assert(v.GetSize() == m.GetRows() && "rkV.GetSize() == rkM.GetRows()");
    GVector result(m.GetColumns());
    for (int c = 0; c < m.GetColumns(); ++c) {
        // v acts as a row vector, so entry c is v dotted with column c, the same sum as the
        // transpose times v.
        for (int r = 0; r < m.GetRows(); ++r) result[c] += v[r] * m(r, c);
    }
    return result;
}

}  // namespace Orrin::Core::Wml
