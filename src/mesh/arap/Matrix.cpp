/*
 * Builds single scale, translation and rotation matrices, inverts them, composes them and applies
 * them to tuples. The setters overwrite their own entries and add a kind bit, so they do not
 * compose with what was there; composition goes through multiply. invert decides by those bits
 * alone and never looks at the numbers, so code that writes entries directly or multiplies has to
 * keep the bits in step through setKindFlags.
 */
#include "mesh/arap/Matrix.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace Orrin::Core::ARAP {

namespace {

// "%5.5f" of the C library in the "C" locale, whatever the process locale: at least five
// characters, five decimals, the exact decimal expansion rounded (to_chars for double is exact).
void appendNumber(std::string& out, float value) {
    // Room for any double in fixed notation: a sign, up to 309 integer digits, the point and five
    // decimals make 316 characters, so the conversion cannot run out of space.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::fixed, 5);
    const size_t length = static_cast<size_t>(result.ptr - buffer);
    // Finite values take at least seven characters, as in 0.00000, so only the spellings of
    // infinity and NaN can be short enough to be padded.
    if (length < 5) out.append(5 - length, ' ');
    out.append(buffer, length);
}

}  // namespace

Matrix::Matrix() { identity(); }

void Matrix::identity() {
    for (float& e : mEntries) e = 0.0f;
    mEntries[0] = mEntries[5] = mEntries[10] = 1.0f;
}

void Matrix::transpose() {
    std::swap(mEntries[1], mEntries[4]);
    std::swap(mEntries[2], mEntries[8]);
    std::swap(mEntries[6], mEntries[9]);
    mEntries[3] = mEntries[7] = mEntries[11] = 0.0f;
}

void Matrix::toScale(float x, float y, float z) {
    mEntries[0] = x;
    mEntries[5] = y;
    mEntries[10] = z;
    mKindFlags |= SCALE;
}

void Matrix::toTranslate(float x, float y, float z) {
    mEntries[3] = x;
    mEntries[7] = y;
    mEntries[11] = z;
    mKindFlags |= TRANSLATION;
}

void Matrix::toRotateX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    mEntries[5] = c;
    mEntries[6] = -s;
    mEntries[9] = s;
    mEntries[10] = c;
    mKindFlags |= ROTATION;
}

void Matrix::toRotateY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    mEntries[0] = c;
    mEntries[2] = s;
    mEntries[8] = -s;
    mEntries[10] = c;
    mKindFlags |= ROTATION;
}

void Matrix::toRotateZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    mEntries[0] = c;
    mEntries[1] = -s;
    mEntries[4] = s;
    mEntries[5] = c;
    mKindFlags |= ROTATION;
}

void Matrix::toRotate(float angle, float x, float y, float z) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // For 90 degrees about (0, 0, 1), c = 0, s = 1 and t = 1, so the first row is (0, 1, 0) and
    // the second (-1, 0, 0). The axis must have unit length for the rows to be orthonormal, which
    // the transpose in invert relies on.
    const float values[12] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0.0f,
                              t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0.0f,
                              t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0.0f};
    for (int i = 0; i < 12; ++i) mEntries[i] = values[i];
    // Marked as what it is, so that invert transposes it instead of leaving it as it stands.
    mKindFlags |= ROTATION;
}

int Matrix::invert() {
    // The whole flag word is compared, so two bits together, such as ROTATION | SCALE = 5, end in
    // default. The flags stay as they are because the inverse is of the same kind.
    switch (mKindFlags) {
        case 0:
            return 0;
        case ROTATION:
            transpose();
            return 0;
        case TRANSLATION:
            mEntries[3] = -mEntries[3];
            mEntries[7] = -mEntries[7];
            mEntries[11] = -mEntries[11];
            return 0;
        case SCALE:
            mEntries[0] = 1.0f / mEntries[0];
            mEntries[5] = 1.0f / mEntries[5];
            mEntries[10] = 1.0f / mEntries[10];
            return 0;
        default:
            return -1;
    }
}

void Matrix::multiply(const Matrix& m) {
    for (int r = 0; r < 3; ++r) {
        float* row = &mEntries[4 * r];
        // The old row is saved because the loop overwrites it while later columns still need it. m
        // is read throughout, so it has to be a different object from this.
        const float r0 = row[0], r1 = row[1], r2 = row[2], r3 = row[3];
        for (int c = 0; c < 3; ++c) row[c] = r0 * m.at(0, c) + r1 * m.at(1, c) + r2 * m.at(2, c);
        // r3 is added unscaled because the implied fourth row of m ends in 1.
        row[3] = r0 * m.at(0, 3) + r1 * m.at(1, 3) + r2 * m.at(2, 3) + r3;
    }
}

void Matrix::multiply(const Vector& in, Vector& out) const {
    out.init(in.dot4(&mEntries[0]), in.dot4(&mEntries[4]), in.dot4(&mEntries[8]));
}

void Matrix::multiply(const Point& in, Point& out) const {
    out.init(in.dot4(&mEntries[0]), in.dot4(&mEntries[4]), in.dot4(&mEntries[8]));
}

void Matrix::multiply(float v[4]) const {
    // Each row needs the original v, so nothing is written back before all three sums exist.
    float result[3];
    for (int r = 0; r < 3; ++r) {
        const float* row = &mEntries[4 * r];
        result[r] = row[0] * v[0] + row[1] * v[1] + row[2] * v[2] + row[3] * v[3];
    }
    v[0] = result[0];
    v[1] = result[1];
    v[2] = result[2];
}

std::string Matrix::toString() const {
    std::string text;
    for (int r = 0; r < 3; ++r) {
        text += "[ ";
        for (int c = 0; c < 4; ++c) {
            appendNumber(text, mEntries[4 * r + c]);
            text += c < 3 ? " " : "]\n";
        }
    }
    return text;
}

}  // namespace Orrin::Core::ARAP
