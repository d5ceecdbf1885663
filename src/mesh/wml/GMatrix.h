#pragma once
// Float matrix whose shape is chosen at run time. One array holds the entries; a row table points
// at each logical row, so SwapRows exchanges two pointers. Logical access (rows, columns, products,
// copies) goes through the row table; element-wise arithmetic and comparisons pair entries by
// storage position. Owns its storage and copies it deeply; not shared between threads.

#include <memory>

#include "mesh/wml/GVector.h"

namespace Orrin::Core::Wml {

class GMatrix {
public:
    // Rows and columns both above 0: all entries 0; otherwise an empty matrix.
    GMatrix() = default;
    GMatrix(int rows, int cols);
    // Entries copied row after row from a rows·cols array.
    GMatrix(int rows, int cols, const float* entries);
    // Entry (r, c) = rows[r][c].
    GMatrix(int rows, int cols, const float* const* rowPointers);
    GMatrix(const GMatrix& m);
    ~GMatrix();

    void SetSize(int rows, int cols);
    void SetMatrix(int rows, int cols, const float* entries);
    void SetMatrix(int rows, int cols, const float* const* rowPointers);
    void GetSize(int& rows, int& cols) const;
    int GetRows() const { return mRows; }
    int GetColumns() const { return mCols; }
    int GetQuantity() const { return mQuantity; }

    // The entries in storage order.
    operator const float*() const { return mData.get(); }
    operator float*() { return mData.get(); }
    // Logical row r.
    const float* operator[](int row) const;
    float* operator[](int row);
    float operator()(int row, int col) const { return mRowTable[row][col]; }
    float& operator()(int row, int col);

    void SwapRows(int row0, int row1);
    void SetRow(int row, const GVector& v);
    GVector GetRow(int row) const;
    void SetColumn(int col, const GVector& v);
    GVector GetColumn(int col) const;
    // out[c·rows + r] = entry (r, c).
    void GetColumnMajor(float* out) const;

    GMatrix& operator=(const GMatrix& m);

    bool operator==(const GMatrix& m) const;
    bool operator!=(const GMatrix& m) const;
    int CompareArrays(const GMatrix& m) const;
    bool operator<(const GMatrix& m) const { return CompareArrays(m) < 0; }
    bool operator<=(const GMatrix& m) const { return CompareArrays(m) <= 0; }
    bool operator>(const GMatrix& m) const { return CompareArrays(m) > 0; }
    bool operator>=(const GMatrix& m) const { return CompareArrays(m) >= 0; }

    GMatrix operator+(const GMatrix& m) const;
    GMatrix operator-(const GMatrix& m) const;
    GMatrix operator*(float s) const;
    // Division by 0 gives MAX_REAL entries.
    GMatrix operator/(float s) const;
    GMatrix operator-() const;
    GMatrix& operator+=(const GMatrix& m);
    GMatrix& operator-=(const GMatrix& m);
    GMatrix& operator*=(float s);
    GMatrix& operator/=(float s);

    GMatrix Transpose() const;
    GMatrix operator*(const GMatrix& m) const;
    // thisᵀ·m and this·mᵀ.
    GMatrix TransposeTimes(const GMatrix& m) const;
    GMatrix TimesTranspose(const GMatrix& m) const;
    GVector operator*(const GVector& v) const;
    // u · (this·v).
    float QForm(const GVector& u, const GVector& v) const;

private:
    // Fresh storage of the given shape (entries zeroed or not), or an empty matrix.
    void Allocate(int rows, int cols, bool zero);

    int mRows = 0;
    int mCols = 0;
    int mQuantity = 0;
    std::unique_ptr<float[]> mData;
    std::unique_ptr<float*[]> mRowTable;
};

GMatrix operator*(float s, const GMatrix& m);
// The row vector v times m.
GVector operator*(const GVector& v, const GMatrix& m);

}  // namespace Orrin::Core::Wml
