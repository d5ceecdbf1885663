/*
 * Allocates, copies, clears and indexes the separate arrays that hold a banded matrix. The size
 * and band counts come first: the band lengths derived from them drive the allocations, copies and
 * clears, so they must be set before Allocate runs. Both call operators go through Find, which
 * maps a row and column to a band and an offset.
 */
#include "mesh/wml/BandedMatrix.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace Orrin::Core::Wml {

// A band count below size leaves even the outermost band at least one entry; the asserts are the
// only check here, and vanish where NDEBUG is defined.
BandedMatrix::BandedMatrix(int size, int lowerBands, int upperBands)
    : mSize(size), mLBands(lowerBands), mUBands(upperBands) {
    assert(size > 0 && lowerBands >= 0 && upperBands >= 0 && "iSize > 0 && iLBands >= 0 && iUBands >= 0");
    assert(lowerBands < size && upperBands < size && "iLBands < iSize && iUBands < iSize");
    Allocate();
}

BandedMatrix::BandedMatrix(const BandedMatrix& m) { *this = m; }

BandedMatrix::~BandedMatrix() = default;

BandedMatrix& BandedMatrix::operator=(const BandedMatrix& m) {
    // Freeing before copying would read the freed bands on self-assignment.
    if (this == &m) return *this;
    mSize = m.mSize;
    mLBands = m.mLBands;
    mUBands = m.mUBands;
    Allocate();
    CopyBands(m);
    return *this;
}

// make_unique zeroes each array. Both sides are reset first so that a side without bands ends up
// null, which GetLBand and GetUBand report.
void BandedMatrix::Allocate() {
    const size_t n = static_cast<size_t>(mSize);
    mDBand = std::make_unique<float[]>(n);
    mLBand.reset();
    mUBand.reset();
    if (mLBands > 0) {
        mLBand = std::make_unique<std::unique_ptr<float[]>[]>(static_cast<size_t>(mLBands));
        for (int b = 0; b < mLBands; ++b) mLBand[b] = std::make_unique<float[]>(static_cast<size_t>(GetLBandMax(b)));
    }
    if (mUBands > 0) {
        mUBand = std::make_unique<std::unique_ptr<float[]>[]>(static_cast<size_t>(mUBands));
        for (int b = 0; b < mUBands; ++b) mUBand[b] = std::make_unique<float[]>(static_cast<size_t>(GetUBandMax(b)));
    }
}

// Needs both matrices to have the same size and band counts, as operator= ensures.
void BandedMatrix::CopyBands(const BandedMatrix& m) {
    std::memcpy(mDBand.get(), m.mDBand.get(), sizeof(float) * static_cast<size_t>(mSize));
    for (int b = 0; b < mLBands; ++b) {
        std::memcpy(mLBand[b].get(), m.mLBand[b].get(), sizeof(float) * static_cast<size_t>(GetLBandMax(b)));
    }
    for (int b = 0; b < mUBands; ++b) {
        std::memcpy(mUBand[b].get(), m.mUBand[b].get(), sizeof(float) * static_cast<size_t>(GetUBandMax(b)));
    }
}

int BandedMatrix::GetLBandMax(int band) const {
    assert(0 <= band && band < mLBands && "0 <= i && i < m_iLBands");
    // For size 5, band 0 has 4 entries and band 3 has 1.
    return mSize - 1 - band;
}

int BandedMatrix::GetUBandMax(int band) const {
    assert(0 <= band && band < mUBands && "0 <= i && i < m_iUBands");
    return mSize - 1 - band;
}

const float* BandedMatrix::GetLBand(int band) const {
    // Tested before the assert, since with no bands every index would fail it.
    if (!mLBand) return nullptr;
    assert(0 <= band && band < mLBands && "0 <= i && i < m_iLBands");
    return mLBand[band].get();
}

float* BandedMatrix::GetLBand(int band) { return const_cast<float*>(std::as_const(*this).GetLBand(band)); }

const float* BandedMatrix::GetUBand(int band) const {
    if (!mUBand) return nullptr;
    assert(0 <= band && band < mUBands && "0 <= i && i < m_iUBands");
    return mUBand[band].get();
}

float* BandedMatrix::GetUBand(int band) { return const_cast<float*>(std::as_const(*this).GetUBand(band)); }

const float* BandedMatrix::Find(int row, int col) const {
    assert(0 <= row && row < mSize && 0 <= col && col < mSize &&
           "0 <= iRow && iRow < m_iSize && 0 <= iCol && iCol < m_iSize");
    // The offset within a band is the smaller of row and col: (3, 1) gives d = -2 and reads
    // mLBand[1][1], (1, 3) reads mUBand[1][1].
    const int d = col - row;
    if (d == 0) return &mDBand[row];
    if (d > 0 && d <= mUBands) return &mUBand[d - 1][row];
    if (d < 0 && -d <= mLBands) return &mLBand[-d - 1][col];
    return nullptr;
}

float BandedMatrix::operator()(int row, int col) const {
    const float* entry = Find(row, col);
    return entry ? *entry : 0.0f;
}

float& BandedMatrix::operator()(int row, int col) {
    if (const float* entry = Find(row, col)) return *const_cast<float*>(entry);
    // References to outside entries all share this one float, so the next such access clears what
    // an earlier one wrote.
    mOutside = 0.0f;
    return mOutside;
}

void BandedMatrix::SetZero() {
    assert(mSize > 0 && "m_iSize > 0");
    std::memset(mDBand.get(), 0, sizeof(float) * static_cast<size_t>(mSize));
    for (int b = 0; b < mLBands; ++b)
        std::memset(mLBand[b].get(), 0, sizeof(float) * static_cast<size_t>(GetLBandMax(b)));
    for (int b = 0; b < mUBands; ++b)
        std::memset(mUBand[b].get(), 0, sizeof(float) * static_cast<size_t>(GetUBandMax(b)));
}

void BandedMatrix::SetIdentity() {
    assert(mSize > 0 && "m_iSize > 0");
    // Clears old band entries, as the loop only writes the diagonal.
    SetZero();
    for (int i = 0; i < mSize; ++i) mDBand[i] = 1.0f;
}

}  // namespace Orrin::Core::Wml
