#pragma once
// Affine 3 × 4 matrix (three rows of four, row-major; columns 0-2 the linear part, column 3 the
// translation; the fourth row is implied (0, 0, 0, 1)) with flags telling which kinds of transform
// it holds, which is all that invert relies on. A plain value.

#include <cstdint>
#include <string>

#include "mesh/arap/Point.h"
#include "mesh/arap/Vector.h"

namespace Orrin::Core::ARAP {

class Matrix {
public:
    static constexpr int32_t ROTATION = 1;
    static constexpr int32_t TRANSLATION = 2;
    static constexpr int32_t SCALE = 4;

    // The identity with no kind flags.
    Matrix();

    const float* entries() const { return mEntries; }
    float* entries() { return mEntries; }
    // Entry (row, col) at 4·row + col.
    float at(int row, int col) const { return mEntries[4 * row + col]; }
    int32_t kindFlags() const { return mKindFlags; }
    void setKindFlags(int32_t flags) { mKindFlags = flags; }

    // The identity; the kind flags are kept.
    void identity();
    // Transposes the linear part and clears the translation; the kind flags are kept.
    void transpose();
    void toScale(float x, float y, float z);
    void toTranslate(float x, float y, float z);
    void toRotateX(float angle);
    void toRotateY(float angle);
    void toRotateZ(float angle);
    // The rotation by angle about (x, y, z), taken as given, in the opposite sense to the single-axis
    // forms: toRotate(a, 0, 0, 1) has the linear part of toRotateZ(-a). Marks the matrix a rotation.
    void toRotate(float angle, float x, float y, float z);

    // Inverts a matrix holding exactly one kind of transform (or none) and returns 0; any other
    // combination of flags is refused with -1 and the matrix unchanged.
    int invert();

    // this = this · m; the kind flags are kept.
    void multiply(const Matrix& m);
    void multiply(const Vector& in, Vector& out) const;
    void multiply(const Point& in, Point& out) const;
    // v[0..2] = the three rows times (v[0], v[1], v[2], v[3]); v[3] unchanged.
    void multiply(float v[4]) const;

    // Three lines "[ r0 r1 r2 r3]", each number with five decimals, whatever their magnitude.
    std::string toString() const;

private:
    float mEntries[12];
    int32_t mKindFlags = 0;
};

}  // namespace Orrin::Core::ARAP
