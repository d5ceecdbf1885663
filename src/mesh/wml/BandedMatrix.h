#pragma once
// Square float matrix that stores only its main diagonal and a fixed number of diagonals below and
// above it, each as its own array. Not shared between threads; instances share no state.

#include <memory>

namespace Orrin::Core::Wml {

class BandedMatrix {
public:
    // size > 0, 0 <= lowerBands < size, 0 <= upperBands < size; every stored entry starts at 0.
    BandedMatrix(int size, int lowerBands, int upperBands);
    BandedMatrix(const BandedMatrix& m);
    ~BandedMatrix();
    BandedMatrix& operator=(const BandedMatrix& m);

    int GetSize() const { return mSize; }
    int GetLBands() const { return mLBands; }
    int GetUBands() const { return mUBands; }

    float* GetDBand() { return mDBand.get(); }
    const float* GetDBand() const { return mDBand.get(); }
    // Length size - 1 - band of lower or upper band number band (0 is next to the diagonal).
    int GetLBandMax(int band) const;
    int GetUBandMax(int band) const;
    // Null when the matrix has no bands on that side. Lower band b, entry c is (c + b + 1, c);
    // upper band b, entry r is (r, r + b + 1).
    float* GetLBand(int band);
    const float* GetLBand(int band) const;
    float* GetUBand(int band);
    const float* GetUBand(int band) const;

    // 0 outside the stored bands.
    float operator()(int row, int col) const;
    // Outside the stored bands: this matrix's own scratch entry, cleared on every such access, so
    // a write there is dropped and a read gives 0 as the const form does.
    float& operator()(int row, int col);

    void SetZero();
    void SetIdentity();

private:
    // The stored entry (row, col), or null outside the bands.
    const float* Find(int row, int col) const;
    void Allocate();
    void CopyBands(const BandedMatrix& m);

    int mSize = 0;
    int mLBands = 0;
    int mUBands = 0;
    std::unique_ptr<float[]> mDBand;
    std::unique_ptr<std::unique_ptr<float[]>[]> mLBand;
    std::unique_ptr<std::unique_ptr<float[]>[]> mUBand;
    float mOutside = 0.0f;
};

}  // namespace Orrin::Core::Wml
