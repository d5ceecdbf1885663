#include "foundation/PictureOrientation.h"

#include <cmath>
#include <cstring>

namespace Orrin::Core {

namespace {

int quarterOf(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    const long quarters = std::lround(degrees / 90.0);
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

}  // namespace

PictureOrientation::PictureOrientation(int degrees, bool mirrored)
    : mDegrees(quarterOf(static_cast<double>(degrees))), mMirrored(mirrored) {}

PictureOrientation PictureOrientation::fromDisplayMatrix(const int32_t* matrix) {
    if (matrix == nullptr) return PictureOrientation();
    const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    if (a == 0 && b == 0 && c == 0 && d == 0) return PictureOrientation();
    // A matrix that turns the picture over is a turn followed by a left-right mirror; taking the
    // mirror off (negating the first column) leaves the turn.
    const bool mirrored = a * d - b * c < 0;
    const double turnA = mirrored ? -a : a;
    const double angle = std::atan2(b, turnA) * 180.0 / 3.14159265358979323846;
    PictureOrientation orientation;
    orientation.mDegrees = quarterOf(angle);
    orientation.mMirrored = mirrored;
    return orientation;
}

void PictureOrientation::matrix(int& a, int& b, int& c, int& d) const {
    // A clockwise turn in a y-down picture: (x, y) is shown at (x cos - y sin, x sin + y cos).
    static const int kCos[4] = {1, 0, -1, 0};
    static const int kSin[4] = {0, 1, 0, -1};
    const int quarter = mDegrees / 90;
    a = kCos[quarter];
    c = -kSin[quarter];
    b = kSin[quarter];
    d = kCos[quarter];
    if (mMirrored) {
        a = -a;
        c = -c;
    }
}

void PictureOrientation::storedPixel(int x, int y, int width, int height, int& storedX, int& storedY) const {
    int a = 0, b = 0, c = 0, d = 0;
    matrix(a, b, c, d);
    const int shownWidth = swapsSides() ? height : width, shownHeight = swapsSides() ? width : height;
    // Twice the offsets from the centre keep the arithmetic whole; the matrix's inverse is its transpose.
    const int sx = 2 * x + 1 - shownWidth, sy = 2 * y + 1 - shownHeight;
    const int px = a * sx + b * sy, py = c * sx + d * sy;
    storedX = (px + width - 1) / 2;
    storedY = (py + height - 1) / 2;
}

void PictureOrientation::apply(const uint8_t* source, int width, int height, int pixelBytes, uint8_t* target) const {
    if (width <= 0 || height <= 0 || pixelBytes <= 0) return;
    if (isIdentity()) {
        std::memcpy(target, source, static_cast<size_t>(width) * height * pixelBytes);
        return;
    }
    const int shownWidth = swapsSides() ? height : width, shownHeight = swapsSides() ? width : height;
    for (int y = 0; y < shownHeight; ++y) {
        uint8_t* row = target + static_cast<size_t>(y) * shownWidth * pixelBytes;
        for (int x = 0; x < shownWidth; ++x) {
            int storedX = 0, storedY = 0;
            storedPixel(x, y, width, height, storedX, storedY);
            std::memcpy(row + static_cast<size_t>(x) * pixelBytes,
                        source + (static_cast<size_t>(storedY) * width + storedX) * pixelBytes, pixelBytes);
        }
    }
}

}  // namespace Orrin::Core
