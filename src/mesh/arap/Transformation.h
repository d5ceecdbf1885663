#pragma once
// An affine transform kept together with its inverse: every matrix added must be invertible by
// Matrix::invert, so that the inverse always undoes the forward transform. A plain value.

#include "mesh/arap/Matrix.h"

namespace Orrin::Core::ARAP {

class Transformation {
public:
    Transformation() = default;

    const Matrix& forward() const { return mForward; }
    const Matrix& inverse() const { return mInverse; }

    // forward = forward · m, inverse = m⁻¹ · inverse; false (nothing changed) when m cannot be
    // inverted.
    bool addMatrix(const Matrix& m);
    // forward = m · forward, inverse = inverse · m⁻¹; false (nothing changed) when m cannot be
    // inverted.
    bool addMatrixPremultiply(const Matrix& m);

private:
    Matrix mForward;
    Matrix mInverse;
};

}  // namespace Orrin::Core::ARAP
