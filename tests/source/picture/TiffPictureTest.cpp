// TIFF pictures whose strip or tile cannot be read or decoded are refused with the file named, as
// ImageMagick and PIL refuse them: never drawn with another tile's pixels or a black band. The
// files are written by libtiff in the test and then damaged: a tile's offset moved past the end of
// the file, an LZW strip's bytes overwritten with garbage. Uncompressed tiles of any size read.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "source/ImageLoader.h"
#include "source/picture/RgbTiff.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 40;

// The colour written at (x, y): R, G, B.
void pixel(uint32_t x, uint32_t y, uint8_t* p) {
    p[0] = uint8_t(40 + y * 5);
    p[1] = uint8_t(200 - x * 3);
    p[2] = uint8_t(90 + (y / 4) * 10);
}

// Writes an RGB picture of kWidth x kHeight, LZW (or uncompressed), in 16 x 16 tiles or in strips
// of 4 rows, by libtiff.
bool writeTiff(const std::string& path, bool tiled, uint16_t compression = COMPRESSION_LZW) {
    TIFF* tiff = kytest::openRgbTiff(path, kWidth, kHeight, compression);
    if (tiff == nullptr) return false;
    bool written = true;
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(16 * 16 * 3);
        for (uint32_t ty = 0; ty < kHeight; ty += 16) {
            for (uint32_t tx = 0; tx < kWidth; tx += 16) {
                for (uint32_t y = 0; y < 16; ++y) {
                    for (uint32_t x = 0; x < 16; ++x) pixel(tx + x, ty + y, tile.data() + (y * 16 + x) * 3);
                }
                written = written && TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) > 0;
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<uint8_t> row(kWidth * 3);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) pixel(x, y, row.data() + x * 3);
            written = written && TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
    }
    TIFFClose(tiff);
    return written;
}

uint32_t little(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

void putLittle32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Where the first directory's entry of tag keeps its LONG values (in the entry itself when one
// fits), and how many; 0 when the entry is not there.
size_t valuesAt(const std::vector<uint8_t>& b, uint16_t tag, uint32_t& count) {
    const size_t directory = little(b, 4, 4);
    const uint32_t entries = little(b, directory, 2);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + size_t(i) * 12;
        if (little(b, entry, 2) != tag) continue;
        count = little(b, entry + 4, 4);
        return count == 1 ? entry + 8 : little(b, entry + 8, 4);
    }
    return 0;
}

struct DamagedCase {
    const char* name;
    bool tiled;
    // Damages the file's bytes.
    void (*damage)(std::vector<uint8_t>& bytes);
};

// The last tile's offset past the end of the file: libtiff's RGBA reading going on after the
// failed read left the tile before's pixels in its place.
void tileOffsetPastTheEnd(std::vector<uint8_t>& b) {
    uint32_t count = 0;
    const size_t offsets = valuesAt(b, TIFFTAG_TILEOFFSETS, count);
    ASSERT_NE(offsets, 0u);
    ASSERT_EQ(count, 6u);
    putLittle32(b, offsets + 4 * (count - 1), uint32_t(b.size() + 4096));
}

// The sixth of ten LZW strips garbage: drawn as a black band when the reading went on.
void stripOfGarbage(std::vector<uint8_t>& b) {
    uint32_t count = 0, sizes = 0;
    const size_t offsets = valuesAt(b, TIFFTAG_STRIPOFFSETS, count);
    const size_t byteCounts = valuesAt(b, TIFFTAG_STRIPBYTECOUNTS, sizes);
    ASSERT_NE(offsets, 0u);
    ASSERT_NE(byteCounts, 0u);
    ASSERT_EQ(count, 10u);
    const uint32_t at = little(b, offsets + 4 * 5, 4);
    const uint32_t length = little(b, byteCounts + 4 * 5, 4);
    ASSERT_LE(size_t(at) + length, b.size());
    for (uint32_t i = 0; i < length; ++i) b[at + i] = 0xFF;
}

const DamagedCase kDamaged[] = {
    {"tile offset past the end", true, tileOffsetPastTheEnd},
    {"lzw strip of garbage", false, stripOfGarbage},
};

TEST(TiffPictureTest, StripOrTileThatCannotBeDecodedIsRefusedWithTheFileNamed) {
    kytest::TempDir dir;
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir.file(c.tiled ? "tiles.tif" : "strips.tif");
        ASSERT_TRUE(writeTiff(whole, c.tiled));
        int width = 0, height = 0;
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        // Undamaged, the picture reads.
        unsigned char* pixels = ImageLoader::instance()->load(whole, width, height, format, bottomUp);
        ASSERT_NE(pixels, nullptr) << ImageLoader::lastFailure();
        std::free(pixels);
        std::vector<uint8_t> bytes = kytest::readBytes(whole);
        c.damage(bytes);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string damaged = dir.file(c.tiled ? "damaged-tiles.tif" : "damaged-strips.tif");
        std::ofstream(damaged, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        pixels = reinterpret_cast<unsigned char*>(1);
        const std::string log = kytest::captureLog(
            [&] { pixels = ImageLoader::instance()->load(damaged, width, height, format, bottomUp); });
        EXPECT_EQ(pixels, nullptr);
        if (pixels != nullptr && pixels != reinterpret_cast<unsigned char*>(1)) std::free(pixels);
        EXPECT_NE(ImageLoader::lastFailure().find("TIFF"), std::string::npos) << ImageLoader::lastFailure();
        EXPECT_NE(ImageLoader::lastFailure().find("cannot be decoded"), std::string::npos)
            << ImageLoader::lastFailure();
        EXPECT_NE(log.find(damaged), std::string::npos) << log;
    }
}

// Uncompressed tiles of 16 x 16 RGB (768 bytes) read: libtiff 4.5.0 refused every one whose size
// is not a multiple of 1024 bytes when read through the RGBA reading.
TEST(TiffPictureTest, UncompressedTilesOfAnySizeRead) {
    kytest::TempDir dir;
    const std::string path = dir.file("raw-tiles.tif");
    ASSERT_TRUE(writeTiff(path, true, COMPRESSION_NONE));
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, width, height, format, bottomUp);
    ASSERT_NE(pixels, nullptr) << ImageLoader::lastFailure();
    ASSERT_EQ(width, int(kWidth));
    ASSERT_EQ(height, int(kHeight));
    const std::vector<uint8_t> rgba = kytest::loaderToTopDownRGBA(pixels, width, height);
    std::free(pixels);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t expected[3];
            pixel(x, y, expected);
            const uint8_t* got = rgba.data() + (size_t(y) * kWidth + x) * 4;
            if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2] || got[3] != 255) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
