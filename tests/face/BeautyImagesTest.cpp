/*
 * Decodes two PNG pictures embedded as Base64 and checks their pixels after an independent decoder
 * has read them. Each test passes its text to pixels(), which writes the bytes to a temporary
 * file, asks ImageMagick for format and size, and returns RGBA bytes; the test then goes through
 * the values pixel by pixel.
 */
#include "face/BeautyImages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/filecodec/base64.h"

using namespace Orrin::Core;

namespace {

std::vector<uint8_t> decoded(const char* text, size_t length) {
    // Four characters carry three bytes, and one byte is spare: 8 characters reserve 7 bytes. The
    // resize then cuts the buffer to the count really decoded.
    std::vector<uint8_t> bytes(length / 4 * 3 + 1);
    bytes.resize(base64_decode(text, length, bytes.data()));
    return bytes;
}

// The embedded pictures written out and read back by ImageMagick.
class BeautyImagesTest : public ::testing::Test {
protected:
    std::vector<uint8_t> pixels(const char* text, size_t length, const std::string& name, std::string* size) {
        const std::vector<uint8_t> png = decoded(text, length);
        EXPECT_FALSE(png.empty());
        const std::string path = mDir.file(name);
        EXPECT_TRUE(kytest::writeBytes(path, png.data(), png.size()));
        EXPECT_EQ(kytest::runCommand("identify -format '%m %w %h' '" + path + "'", size), 0);
        return kytest::magickRGBA(path);
    }
    kytest::TempDir mDir;
};

TEST_F(BeautyImagesTest, TheCurveIsAGentleMonotoneBrightening) {
    KY_REQUIRE_TOOLS("identify", "convert");
    std::string size;
    const std::vector<uint8_t> curve = pixels(kBeautyCurveBase64, kBeautyCurveBase64Length, "curve.png", &size);
    EXPECT_EQ(size, "PNG 256 1");
    ASSERT_EQ(curve.size(), 256u * 4u);
    int largest = 0;
    for (int x = 0; x < 256; ++x) {
        const uint8_t* p = &curve[x * 4];
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_EQ(p[3], 255);
        if (x <= 15 || x == 255) {
            EXPECT_EQ(p[0], x);
        }
        if (x > 0) {
            EXPECT_GE(p[0], curve[(x - 1) * 4]) << x;
        }
        EXPECT_GE(p[0], x);
        EXPECT_LE(p[0] - x, 6);
        if (p[0] - x > largest) largest = p[0] - x;
        if (p[0] - x == 6) {
            EXPECT_TRUE(x >= 95 && x <= 118) << x;
        }
    }
    // Without this an identity curve would pass, since the checks above only ask for a rise
    // between 0 and 6.
    EXPECT_EQ(largest, 6);
}

TEST_F(BeautyImagesTest, TheLookupIsAColourCubeOfTheStatedLayoutAndNotTheIdentity) {
    KY_REQUIRE_TOOLS("identify", "convert");
    std::string size;
    const std::vector<uint8_t> lut = pixels(kBeautyLookupBase64, kBeautyLookupBase64Length, "lookup.png", &size);
    EXPECT_EQ(size, "PNG 64 64");
    ASSERT_EQ(lut.size(), 64u * 64u * 4u);
    int away = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = &lut[(y * 64 + x) * 4];
            EXPECT_EQ(p[3], 255);
            // Red runs across a 16 pixel tile, green down it, and blue counts the 4 x 4 tiles:
            // (37, 20) is red 5, green 4 and blue 4 * 1 + 2 = 6. Levels 0 to 15 times 17 span 0 to
            // 255.
            const int r = x % 16, g = y % 16, b = 4 * (y / 16) + x / 16;
            // Each channel grows with its own level: the cube is laid out as stated.
            if (r > 0) {
                EXPECT_GT(p[0], lut[(y * 64 + x - 1) * 4]) << x << "," << y;
            }
            if (g > 0) {
                EXPECT_GT(p[1], lut[((y - 1) * 64 + x) * 4 + 1]) << x << "," << y;
            }
            const int identity[3] = {r * 17, g * 17, b * 17};
            for (int c = 0; c < 3; ++c) away = std::max(away, std::abs(p[c] - identity[c]));
        }
    }
    // An identity cube would score 0 here.
    EXPECT_GE(away, 8);
    // Blue grows tile by tile.
    EXPECT_LT(lut[2], lut[(16 * 64 + 48) * 4 + 2]);
}

}  // namespace
