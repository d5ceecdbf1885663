// JPEG 2000 pictures of every kind of sample the loader reads, in one tile and in many, made by
// openjpeg's own encoder from raw samples the test writes, against the levels the known formulas
// give: signed and 12- or 16-bit samples scaled to 8 bits with rounding, grey and alpha, RGBA,
// chroma subsampled by two both ways (full-range BT.601 YCbCr, each chroma sample standing for the
// pixels up to the next) and a JP2 file whose channel definitions name its alpha. Pictures of many
// small tiles are read once. Pictures the loader does not read, or cut short, are refused with the
// reason, never drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "source/ImageLoader.h"
#include "source/picture/DecodedPicture.h"
#include "source/picture/Jpeg2000Picture.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// R, G, B, A rows top first of the loader's decoding of path; empty when it gave nothing.
std::vector<uint8_t> loadTopDown(const std::string& path, int& width, int& height) {
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, width, height, format, bottomUp);
    if (pixels == nullptr) return {};
    std::vector<uint8_t> rgba = kytest::loaderToTopDownRGBA(pixels, width, height);
    std::free(pixels);
    return rgba;
}

// A JP2 file edited in place (bytes written at path): the loader draws it as expected (width x
// height), and its tiles are read once (openjpeg reads a JP2 file's codestream again after its
// boxes): tile by tile, not a row of tiles at a time, each from a reading of its own.
void expectEditedFileDrawnAndReadOnce(const std::string& path, const std::vector<uint8_t>& bytes, int expectedWidth,
                                      int expectedHeight, const std::vector<uint8_t>& expected) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    int width = 0, height = 0;
    const std::vector<uint8_t> decoded = loadTopDown(path, width, height);
    ASSERT_EQ(width, expectedWidth) << ImageLoader::lastFailure();
    ASSERT_EQ(height, expectedHeight);
    EXPECT_EQ(kytest::largestDifference(decoded, expected), 0);
    const uint64_t before = Jpeg2000Picture::bytesRead();
    DecodedPicture again;
    std::string why;
    ASSERT_TRUE(Jpeg2000Picture::decode(bytes.data(), bytes.size(), again, why)) << why;
    EXPECT_LT(Jpeg2000Picture::bytesRead() - before, bytes.size() * 2);
}

// A sample of component c at (x, y) of the component's own grid: patterns that reach both ends of
// the range.
int64_t sampleOf(int c, int x, int y, int64_t low, int64_t high) {
    const int64_t span = high - low + 1;
    return low + (int64_t(x) * 977 + int64_t(y) * 613 + int64_t(c) * 4099) % span;
}

uint8_t clampedByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

struct SampleCase {
    const char* name;
    int components;
    int bits;
    bool sgnd;
    // Each component's subsampling (the same both ways).
    std::vector<int> sub;
    // The expected R, G, B, A of a pixel from its components' samples (as levels 0 to 255 before
    // rounding).
    std::function<void(const std::vector<double>&, uint8_t*)> pixel;
    // How far a level may be off: the colour conversion is in single precision.
    int tolerance;
};

double level(int64_t v, int64_t low, int64_t high) { return double(v - low) * 255.0 / double(high - low); }

void grey(const std::vector<double>& s, uint8_t* p) {
    p[0] = p[1] = p[2] = clampedByte(s[0]);
    p[3] = s.size() > 1 ? clampedByte(s[1]) : 255;
}
void rgb(const std::vector<double>& s, uint8_t* p) {
    for (int i = 0; i < 3; ++i) p[i] = clampedByte(s[size_t(i)]);
    p[3] = s.size() > 3 ? clampedByte(s[3]) : 255;
}
void ycc(const std::vector<double>& s, uint8_t* p) {
    const double cb = s[1] - 128.0, cr = s[2] - 128.0;
    p[0] = clampedByte(s[0] + 1.402 * cr);
    p[1] = clampedByte(s[0] - 0.344136 * cb - 0.714136 * cr);
    p[2] = clampedByte(s[0] + 1.772 * cb);
    p[3] = 255;
}

const SampleCase kSampleCases[] = {
    {"signed 12-bit grey", 1, 12, true, {1}, grey, 0},
    {"16-bit rgb", 3, 16, false, {1, 1, 1}, rgb, 0},
    {"10-bit grey and alpha", 2, 10, false, {1, 1}, grey, 0},
    {"8-bit rgba", 4, 8, false, {1, 1, 1, 1}, rgb, 0},
    {"signed 8-bit rgb", 3, 8, true, {1, 1, 1}, rgb, 0},
    {"chroma subsampled by two", 3, 8, false, {1, 2, 2}, ycc, 1},
};

TEST(Jpeg2000PictureTest, EveryKindOfSampleDecodesToItsKnownLevels) {
    KY_REQUIRE_TOOLS("opj_compress");
    kytest::TempDir dir;
    for (const SampleCase& c : kSampleCases) {
        SCOPED_TRACE(c.name);
        const int64_t low = c.sgnd ? -(int64_t(1) << (c.bits - 1)) : 0;
        const int64_t high = c.sgnd ? (int64_t(1) << (c.bits - 1)) - 1 : (int64_t(1) << c.bits) - 1;
        const int bytesPerSample = c.bits > 8 ? 2 : 1;
        // Raw samples, one component after the other, big-endian, as openjpeg's raw reader takes them.
        std::string raw;
        std::string layout;
        for (int k = 0; k < c.components; ++k) {
            const int sub = c.sub[size_t(k)];
            for (int y = 0; y < (kHeight + sub - 1) / sub; ++y) {
                for (int x = 0; x < (kWidth + sub - 1) / sub; ++x) {
                    const auto v = static_cast<uint16_t>(sampleOf(k, x, y, low, high));
                    if (bytesPerSample == 2) raw.push_back(static_cast<char>(v >> 8));
                    raw.push_back(static_cast<char>(v & 0xFF));
                }
            }
            layout += (k == 0 ? "" : ":") + std::to_string(sub) + "x" + std::to_string(sub);
        }
        const std::string input = dir.file("samples.raw");
        std::ofstream(input, std::ios::binary) << raw;
        std::vector<uint8_t> expected(size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                std::vector<double> levels;
                for (int k = 0; k < c.components; ++k) {
                    const int sub = c.sub[size_t(k)];
                    levels.push_back(level(sampleOf(k, x / sub, y / sub, low, high), low, high));
                }
                c.pixel(levels, expected.data() + (size_t(y) * kWidth + size_t(x)) * 4);
            }
        }
        // One tile, and tiles of 16 x 16 (read tile by tile, the edge tiles cut by the picture's).
        for (const std::string tiles : {"", " -t 16,16"}) {
            SCOPED_TRACE(tiles);
            const std::string path = dir.file("samples.j2k");
            const std::string make = "opj_compress -i '" + input + "' -o '" + path + "' -n 3" + tiles + " -F " +
                                     std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                                     std::to_string(c.components) + "," + std::to_string(c.bits) + "," +
                                     (c.sgnd ? "s" : "u") + "@" + layout + " >/dev/null";
            ASSERT_EQ(kytest::runCommand(make), 0) << make;
            int width = 0, height = 0;
            const std::vector<uint8_t> decoded = loadTopDown(path, width, height);
            ASSERT_EQ(width, kWidth) << ImageLoader::lastFailure();
            ASSERT_EQ(height, kHeight);
            EXPECT_LE(kytest::largestDifference(decoded, expected), c.tolerance);
        }
    }
}

// ImageMagick writes grey and alpha in JP2 boxes with channel definitions naming the alpha.
TEST(Jpeg2000PictureTest, JpTwoChannelDefinitionsNameTheAlpha) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string path = dir.file("grey-alpha.jp2");
    ASSERT_EQ(kytest::runCommand("convert -size 64x48 gradient:navy-orange -colorspace gray -alpha set -channel A "
                                 "-fx 'i/w' +channel -depth 8 '" +
                                 path + "'"),
              0);
    const std::vector<uint8_t> reference = kytest::magickRGBA(path);
    int width = 0, height = 0;
    const std::vector<uint8_t> decoded = loadTopDown(path, width, height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    ASSERT_EQ(decoded.size(), reference.size());
    EXPECT_EQ(kytest::largestDifference(decoded, reference), 0);
    // The alpha runs across the picture: not opaque.
    EXPECT_LT(decoded[3], 8);
}

struct TiledCase {
    const char* name;
    // The picture openjpeg encodes ("noise.ppm", "alpha.png") and its options.
    const char* input;
    const char* file;
    const char* options;
};

// Pictures of many small tiles: a codestream of 8 x 8 tiles (1,024 of them in 32 rows), one of
// 4 x 1 tiles, and a JP2 file with alpha (its channel definitions naming it) in 16 x 16 tiles.
const TiledCase kTiledCases[] = {
    {"8 x 8 tiles", "noise.ppm", "small.j2k", "-t 8,8 -n 2"},
    {"4 x 1 tiles", "noise.ppm", "thin.j2k", "-t 4,1 -n 1"},
    {"jp2 with alpha in 16 x 16 tiles", "alpha.png", "alpha.jp2", "-t 16,16 -n 2"},
};

// A picture of many small tiles is read once, whatever its tiling: openjpeg reads the codestream
// for each call, so decoding it a run of tiles at a time read it once for every row of tiles (a
// 2,040 x 2,048 picture of 8 x 8 tiles took minutes). Its pixels are openjpeg's decoding of the
// whole picture (ImageMagick's reading).
TEST(Jpeg2000PictureTest, ManySmallTilesAreReadOnceToTheWholePicturesPixels) {
    KY_REQUIRE_TOOLS("opj_compress", "convert");
    kytest::TempDir dir;
    ASSERT_EQ(
        kytest::runCommand("convert -size 256x128 gradient:navy-orange -attenuate 0.3 +noise Gaussian -depth 8 '" +
                           dir.file("noise.ppm") + "'"),
        0);
    ASSERT_EQ(
        kytest::runCommand("convert '" + dir.file("noise.ppm") +
                           "' -alpha set -channel A -fx 'i/w' +channel -depth 8 PNG32:'" + dir.file("alpha.png") + "'"),
        0);
    for (const TiledCase& c : kTiledCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        const std::string make =
            "opj_compress -i '" + dir.file(c.input) + "' -o '" + path + "' " + c.options + " >/dev/null";
        ASSERT_EQ(kytest::runCommand(make), 0) << make;
        const std::vector<uint8_t> bytes = kytest::readBytes(path);
        const uint64_t before = Jpeg2000Picture::bytesRead();
        DecodedPicture decoded;
        std::string why;
        ASSERT_TRUE(Jpeg2000Picture::decode(bytes.data(), bytes.size(), decoded, why)) << why;
        const uint64_t read = Jpeg2000Picture::bytesRead() - before;
        // The header and every tile once (a run of tiles at a time read it once for each row).
        EXPECT_LE(read, 2 * bytes.size()) << read << " bytes read of " << bytes.size();
        ASSERT_EQ(decoded.width, 256);
        ASSERT_EQ(decoded.height, 128);
        // B, G, R, A against R, G, B, A.
        std::vector<uint8_t> rgba(decoded.pixels, decoded.pixels + size_t(256) * 128 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
        const std::vector<uint8_t> reference = kytest::magickRGBA(path);
        EXPECT_EQ(kytest::largestDifference(rgba, reference), 0);
        if (std::string(c.input) == "alpha.png") {
            EXPECT_LT(rgba[3], 8);
            EXPECT_GT(rgba[255 * 4 + 3], 248);
        }
    }
}

// Channel definitions that put the components in another order (the first colour channel
// associated with the third colour, the third with the first: red and blue change places) apply
// alike to a picture of one tile, which openjpeg maps as it decodes, and one of many, read tile by
// tile. openjpeg's encoder writes the JP2 files from a PNG with alpha, the definitions changed in
// place.
TEST(Jpeg2000PictureTest, ChannelDefinitionsApplyAlikeInOneTileAndInMany) {
    KY_REQUIRE_TOOLS("opj_compress", "convert");
    kytest::TempDir dir;
    const std::string png = dir.file("alpha.png");
    ASSERT_EQ(kytest::runCommand("convert -size 64x32 gradient:navy-orange -alpha set -channel A -fx 'i/w' +channel "
                                 "-depth 8 PNG32:'" +
                                 png + "'"),
              0);
    // openjpeg's reading (ImageMagick's) of the file as written, red and blue changing places.
    const std::string written = dir.file("written.jp2");
    ASSERT_EQ(kytest::runCommand("opj_compress -i '" + png + "' -o '" + written + "' >/dev/null"), 0);
    std::vector<uint8_t> expected = kytest::magickRGBA(written);
    ASSERT_EQ(expected.size(), size_t(64) * 32 * 4);
    for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    for (const std::string tiles : {"", " -t 16,16 -n 3"}) {
        SCOPED_TRACE(tiles);
        const std::string path = dir.file("swapped.jp2");
        ASSERT_EQ(kytest::runCommand("opj_compress -i '" + png + "' -o '" + path + "'" + tiles + " >/dev/null"), 0);
        std::vector<uint8_t> bytes = kytest::readBytes(path);
        // The box: its name, then 4 definitions of channel, kind and association, 2 bytes each.
        const std::vector<uint8_t> definitions = {'c', 'd', 'e', 'f', 0, 4, 0, 0, 0, 0, 0, 1, 0, 1, 0,
                                                  0,   0,   2,   0,   2, 0, 0, 0, 3, 0, 3, 0, 1, 0, 0};
        const auto at = std::search(bytes.begin(), bytes.end(), definitions.begin(), definitions.end());
        ASSERT_NE(at, bytes.end());
        at[11] = 3;  // the first colour channel's association
        at[23] = 1;  // the third's
        ASSERT_NO_FATAL_FAILURE(expectEditedFileDrawnAndReadOnce(path, bytes, 64, 32, expected));
    }
}

// A JP2 file's palette (200 colours of three channels, each index's colour a known formula, an
// index past the last taking the last) applies alike to a picture of one tile and one of many,
// read tile by tile. openjpeg's encoder writes grey indices in JP2 boxes; the palette and its
// component mapping are put into its header box by hand.
TEST(Jpeg2000PictureTest, PaletteAppliesAlikeInOneTileAndInMany) {
    KY_REQUIRE_TOOLS("opj_compress");
    kytest::TempDir dir;
    constexpr int kEntries = 200;
    const auto colourOf = [](int entry, int channel) {
        return uint8_t(channel == 0 ? entry : channel == 1 ? 255 - entry : (entry * 7) % 256);
    };
    std::string raw;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) raw.push_back(char((x * 7 + y * 3) % 256));
    }
    const std::string input = dir.file("indices.raw");
    std::ofstream(input, std::ios::binary) << raw;
    std::vector<uint8_t> expected;
    for (const char index : raw) {
        const int entry = std::min(int(uint8_t(index)), kEntries - 1);
        expected.insert(expected.end(), {colourOf(entry, 0), colourOf(entry, 1), colourOf(entry, 2), 255});
    }
    // The palette box: its entries, three channels of 8 bits, then each entry's colours; the
    // mapping box: each channel from component 0 through the palette into its own column.
    std::vector<uint8_t> boxes = {0, 0, 0, 0, 'p', 'c', 'l', 'r', 0, kEntries, 3, 7, 7, 7};
    for (int e = 0; e < kEntries; ++e) {
        for (int c = 0; c < 3; ++c) boxes.push_back(colourOf(e, c));
    }
    boxes[3] = uint8_t(boxes.size());
    boxes[2] = uint8_t(boxes.size() >> 8);
    boxes.insert(boxes.end(), {0, 0, 0, 20, 'c', 'm', 'a', 'p', 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2});
    for (const std::string tiles : {" -n 3", " -t 16,16 -n 3"}) {
        SCOPED_TRACE(tiles);
        const std::string path = dir.file("palette.jp2");
        const std::string make = "opj_compress -i '" + input + "' -o '" + path + "'" + tiles + " -F " +
                                 std::to_string(kWidth) + "," + std::to_string(kHeight) + ",1,8,u >/dev/null";
        ASSERT_EQ(kytest::runCommand(make), 0) << make;
        std::vector<uint8_t> bytes = kytest::readBytes(path);
        const std::string name = "jp2h";
        const auto header = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        ASSERT_NE(header, bytes.end());
        const size_t at = size_t(header - bytes.begin()) - 4;
        const uint32_t length =
            uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const uint32_t grown = length + uint32_t(boxes.size());
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(grown >> (24 - 8 * i));
        bytes.insert(bytes.begin() + std::ptrdiff_t(at + length), boxes.begin(), boxes.end());
        ASSERT_NO_FATAL_FAILURE(expectEditedFileDrawnAndReadOnce(path, bytes, kWidth, kHeight, expected));
    }
}

// A picture of five components, and a codestream cut short (past its header, of one tile or of
// many, or within it), are refused with the reason, nothing drawn.
TEST(Jpeg2000PictureTest, PicturesNotReadAreRefusedWithTheReason) {
    KY_REQUIRE_TOOLS("opj_compress");
    kytest::TempDir dir;
    const std::string input = dir.file("five.raw");
    std::ofstream(input, std::ios::binary) << std::string(size_t(kWidth) * kHeight * 5, '\x40');
    const std::string five = dir.file("five.j2k");
    ASSERT_EQ(kytest::runCommand("opj_compress -i '" + input + "' -o '" + five + "' -n 3 -F 40,30,5,8,u >/dev/null"),
              0);
    const std::string noise = dir.file("noise.ppm");
    ASSERT_EQ(kytest::runCommand(
                  "convert -size 256x256 gradient:navy-orange -attenuate 0.4 +noise Gaussian -depth 8 '" + noise + "'"),
              0);
    const std::string whole = dir.file("whole.j2k");
    ASSERT_EQ(kytest::runCommand("opj_compress -i '" + noise + "' -o '" + whole + "' >/dev/null"), 0);
    const std::vector<uint8_t> bytes = kytest::readBytes(whole);
    ASSERT_GT(bytes.size(), size_t(4000));
    const std::string cut = dir.file("cut.j2k");
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
    // The same picture in 32 x 32 tiles, cut after half of them: read tile by tile.
    const std::string tiled = dir.file("tiled.j2k");
    ASSERT_EQ(kytest::runCommand("opj_compress -i '" + noise + "' -o '" + tiled + "' -t 32,32 >/dev/null"), 0);
    const std::vector<uint8_t> tiles = kytest::readBytes(tiled);
    const std::string tilesCut = dir.file("tiles-cut.j2k");
    std::ofstream(tilesCut, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiles.data()), std::streamsize(tiles.size() / 2));
    const std::string header = dir.file("header.j2k");
    std::ofstream(header, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 60);
    struct Refused {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Refused cases[] = {
        {"five components", five, "5 components"},
        {"cut after its header", cut, "cannot be decoded"},
        {"tiles cut after half of them", tilesCut, "cannot be decoded"},
        {"cut within its header", header, "header"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        int width = 0, height = 0;
        std::vector<uint8_t> decoded = {1};
        const std::string log = kytest::captureLog([&] { decoded = loadTopDown(c.path, width, height); });
        EXPECT_TRUE(decoded.empty());
        EXPECT_NE(ImageLoader::lastFailure().find("JPEG 2000"), std::string::npos) << ImageLoader::lastFailure();
        EXPECT_NE(ImageLoader::lastFailure().find(c.reason), std::string::npos) << ImageLoader::lastFailure();
        EXPECT_NE(log.find(c.path), std::string::npos) << log;
    }
}

}  // namespace
