// The orientation read from a display matrix, against the picture the matrix itself places: each
// stored pixel (x, y) of a 3x2 picture, taken about the centre through (a x + c y, b x + d y), lands
// where the orientation shows it.
#include "foundation/PictureOrientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Orrin::Core::PictureOrientation;

TEST(PictureOrientationTest, EveryTurnAndMirrorOfADisplayMatrixPlacesThePixelsItSays) {
    const struct {
        const char* name;
        int a, b, c, d;
        int degrees;
        bool mirrored;
    } cases[] = {
        {"none", 1, 0, 0, 1, 0, false},      {"clockwise", 0, 1, -1, 0, 90, false},
        {"half", -1, 0, 0, -1, 180, false},  {"counter-clockwise", 0, -1, 1, 0, 270, false},
        {"hflip", -1, 0, 0, 1, 0, true},     {"vflip", 1, 0, 0, -1, 180, true},
        {"transpose", 0, 1, 1, 0, 90, true}, {"antitranspose", 0, -1, -1, 0, 270, true},
    };
    const int width = 3, height = 2;
    std::vector<uint8_t> stored(width * height);
    for (int i = 0; i < width * height; ++i) stored[i] = static_cast<uint8_t>(i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t matrix[9] = {c.a * 65536, c.b * 65536, 0, c.c * 65536, c.d * 65536, 0, 0, 0, 1 << 30};
        const PictureOrientation orientation = PictureOrientation::fromDisplayMatrix(matrix);
        EXPECT_EQ(orientation.degrees(), c.degrees);
        EXPECT_EQ(orientation.mirrored(), c.mirrored);
        const bool swapped = c.a == 0;
        EXPECT_EQ(orientation.swapsSides(), swapped);
        const int shownWidth = swapped ? height : width, shownHeight = swapped ? width : height;
        std::vector<uint8_t> shown(stored.size(), 255);
        orientation.apply(stored.data(), width, height, 1, shown.data());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Doubled offsets from the centre keep the arithmetic whole.
                const int sx = 2 * x + 1 - width, sy = 2 * y + 1 - height;
                const int px = c.a * sx + c.c * sy, py = c.b * sx + c.d * sy;
                const int X = (px + shownWidth - 1) / 2, Y = (py + shownHeight - 1) / 2;
                EXPECT_EQ(shown[Y * shownWidth + X], stored[y * width + x]) << x << "," << y;
            }
        }
    }
    // No matrix, and one of zeros, show the picture as stored.
    EXPECT_TRUE(PictureOrientation::fromDisplayMatrix(nullptr).isIdentity());
    const int32_t zeros[9] = {};
    EXPECT_TRUE(PictureOrientation::fromDisplayMatrix(zeros).isIdentity());
}
