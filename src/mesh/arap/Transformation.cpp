/*
 * Composes matrices onto a forward transform and its inverse together; each method inverts a copy
 * before touching either member, so a matrix that cannot be inverted changes nothing.
 */
#include "mesh/arap/Transformation.h"

namespace Orrin::Core::ARAP {

bool Transformation::addMatrix(const Matrix& m) {
    Matrix inverted = m;
    if (inverted.invert() != 0) return false;
    mForward.multiply(m);
    inverted.multiply(mInverse);
    mInverse = inverted;
    return true;
}

bool Transformation::addMatrixPremultiply(const Matrix& m) {
    Matrix inverted = m;
    if (inverted.invert() != 0) return false;
    Matrix front = m;
    front.multiply(mForward);
    mForward = front;
    mInverse.multiply(inverted);
    return true;
}

}  // namespace Orrin::Core::ARAP
