// JPEG 2000 pictures whose chroma FFmpeg's decoder gives subsampled (yuv420p, yuv422p) or whose
// width is no multiple of 8, decoded by the loader: the same pixels at every decoding in one
// process, and openjpeg's (ImageMagick's reading) to within the rounding of the two decoders'
// wavelets and colour conversions. A 322-pixel-wide picture once showed its last two columns as
// whatever the buffer held, and every picture in YCbCr a tenth too much contrast.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "source/ImageLoader.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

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

struct Jpeg2000Case {
    const char* name;
    const char* size;
    // ffmpeg's pixel format of the encoded samples.
    const char* pixelFormat;
    // How far a pixel may be from openjpeg's: FFmpeg's 9/7 wavelet rounds otherwise than
    // openjpeg's (a sample in a hundred or so off by one), and swscale's YCbCr conversion is in
    // fixed point where ImageMagick's is in floating point.
    int tolerance;
};

// Widths that leave 2 or 1 pixels past the last block of 8; heights that end in a part band of the
// conversion's 16 rows. (Subsampled pictures of an odd side are left out: there FFmpeg's decoder
// and openjpeg place the last chroma samples apart.)
const Jpeg2000Case kCases[] = {
    {"4:2:0, 322 wide", "322x240", "yuv420p", 3}, {"4:2:0, part band", "322x250", "yuv420p", 3},
    {"4:2:2, 322 wide", "322x250", "yuv422p", 3}, {"4:4:4, 329 wide", "329x100", "yuv444p", 3},
    {"grey, 322 wide", "322x240", "gray", 1},     {"rgb, 322 wide", "322x240", "rgb24", 1},
};

TEST(Jpeg2000PixelsTest, EveryDecodingGivesTheSamePixelsAndOpenjpegs) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    kytest::TempDir dir;
    for (const Jpeg2000Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string size = c.size;
        const int wantWidth = std::stoi(size.substr(0, size.find('x')));
        const int wantHeight = std::stoi(size.substr(size.find('x') + 1));
        const std::string noise = dir.file(std::string(c.pixelFormat) + size + ".png");
        const std::string path = dir.file(std::string(c.pixelFormat) + size + ".jp2");
        ASSERT_EQ(kytest::runCommand("convert -size " + size +
                                     " gradient:navy-orange -attenuate 0.4 +noise Gaussian -depth 8 '" + noise + "'"),
                  0);
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + noise + "' -pix_fmt " + c.pixelFormat +
                                     " -c:v jpeg2000 -frames:v 1 -update 1 '" + path + "'"),
                  0);
        const std::string probed = kytest::ffprobeValues(path, "v:0", "stream=pix_fmt")["pix_fmt"];
        ASSERT_EQ(probed, c.pixelFormat);
        const std::vector<uint8_t> reference = kytest::magickRGBA(path);
        ASSERT_EQ(reference.size(), size_t(wantWidth) * size_t(wantHeight) * 4);
        std::vector<uint8_t> first;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            int width = 0;
            int height = 0;
            const std::vector<uint8_t> decoded = loadTopDown(path, width, height);
            ASSERT_EQ(width, wantWidth);
            ASSERT_EQ(height, wantHeight);
            ASSERT_EQ(decoded.size(), reference.size());
            if (first.empty()) {
                first = decoded;
                EXPECT_LE(kytest::largestDifference(decoded, reference), c.tolerance);
            } else {
                EXPECT_TRUE(decoded == first)
                    << "largest difference from the first decoding " << kytest::largestDifference(decoded, first);
            }
            // The buffer the next decoding is likely given holds other bytes than these.
            auto* junk = static_cast<unsigned char*>(std::malloc(decoded.size()));
            ASSERT_NE(junk, nullptr);
            for (size_t b = 0; b < decoded.size(); ++b) junk[b] = static_cast<unsigned char>(b * 37 + i * 101);
            std::free(junk);
        }
    }
}

}  // namespace
