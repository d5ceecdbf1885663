// The picture loader's decoders against ImageMagick, PIL and ffmpeg: files that crashed the
// reader the loader used before, headers shorter than what they claim, JPEG segments with bytes
// between them, run-length BMPs, GIFs whole and cut, EXIF orientation in every kind that carries
// one, and JPEG 2000 pictures decoded alike every time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "source/ImageLoader.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;
using kytest::largestDifference;

namespace {

// One decoding: R, G, B, A rows top first, or empty when the loader gave nothing.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

Decoded topDown(unsigned char* pixels, int width, int height) {
    Decoded decoded;
    if (pixels == nullptr) return decoded;
    decoded.width = width;
    decoded.height = height;
    decoded.rgba = kytest::loaderToTopDownRGBA(pixels, width, height);
    std::free(pixels);
    return decoded;
}

Decoded loadFile(const std::string& path) {
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, width, height, format, bottomUp);
    return topDown(pixels, width, height);
}

Decoded loadBytes(const std::vector<uint8_t>& bytes) {
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels =
        ImageLoader::instance()->load(bytes.data(), unsigned(bytes.size()), width, height, format, bottomUp);
    return topDown(pixels, width, height);
}

// The size query and both decodings (file and memory) of a picture file, each checked against
// ImageMagick's decoding of reference (the same picture, perhaps under another name).
void expectLikeMagick(const std::string& path, const std::string& reference, int width, int height, double leastPsnr) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> magick = kytest::magickRGBA(reference);
    ASSERT_EQ(magick.size(), size_t(width) * size_t(height) * 4);
    int infoWidth = 0, infoHeight = 0;
    ASSERT_TRUE(ImageLoader::instance()->getImageInfo(path, infoWidth, infoHeight));
    EXPECT_EQ(infoWidth, width);
    EXPECT_EQ(infoHeight, height);
    const std::vector<uint8_t> bytes = kytest::readBytes(path);
    ASSERT_TRUE(ImageLoader::instance()->getImageInfo(bytes.data(), unsigned(bytes.size()), infoWidth, infoHeight));
    EXPECT_EQ(infoWidth, width);
    EXPECT_EQ(infoHeight, height);
    for (const Decoded& decoded : {loadFile(path), loadBytes(bytes)}) {
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        EXPECT_GE(kytest::psnr(decoded.rgba, magick), leastPsnr);
    }
}

class PictureDecodersTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("convert"); }
    kytest::TempDir mDir;
};

// A progressive JPEG whose EXIF block of 65535 claimed entries comes after its first scan, and a
// 176-byte run-length TGA whose image-ID length runs past its end: each crashed the process in
// the reader the loader used before (also the TGA named .jpg). The JPEG decodes as ImageMagick
// decodes it; the TGA, whose pixels ImageMagick cannot read either (only its header, 48x33), is
// refused with a line naming the file. From a file and from memory.
TEST_F(PictureDecodersTest, FilesThatCrashedTheOldReaderDecodeLikeImageMagickOrAreRefused) {
    const std::string data = std::string(KY_TEST_DATA_DIR) + "/fuzz-findings/";
    const std::string jpeg = data + "picture-exif-after-first-scan.jpg";
    expectLikeMagick(jpeg, jpeg, 48, 32, 35.0);

    const std::string tga = data + "picture-rle-tga-long-id.tga";
    const std::vector<uint8_t> bytes = kytest::readBytes(tga);
    ASSERT_EQ(bytes.size(), 176u);
    std::string identified;
    ASSERT_EQ(kytest::runCommand("identify -ping -format '%wx%h' '" + tga + "'", &identified), 0);
    EXPECT_EQ(identified, "48x33");
    EXPECT_NE(kytest::runCommand("convert '" + tga + "' rgba:- >/dev/null 2>&1"), 0);
    const std::string named = mDir.file("photo.jpg");
    ASSERT_TRUE(kytest::writeBytes(named, bytes.data(), bytes.size()));
    for (const std::string& path : {tga, named}) {
        SCOPED_TRACE(path);
        int width = 0, height = 0;
        bool known = true;
        Decoded fromFile, fromMemory;
        const std::string log = kytest::captureLog([&] {
            known = ImageLoader::instance()->getImageInfo(path, width, height);
            fromFile = loadFile(path);
            fromMemory = loadBytes(bytes);
        });
        EXPECT_FALSE(known);
        EXPECT_TRUE(fromFile.rgba.empty());
        EXPECT_TRUE(fromMemory.rgba.empty());
        EXPECT_NE(log.find("image(" + path + ") load failed! TGA: "), std::string::npos) << log;
    }
}

// RIFF headers whose size says less than the chunks that follow: nothing outside the bytes given
// is read (the address sanitizer of the fuzz replays watches), and the picture is refused.
TEST_F(PictureDecodersTest, RiffSizeShorterThanItsChunksIsRefused) {
    const std::vector<uint8_t> header = {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'E', 'B', 'P'};
    std::vector<uint8_t> withExif = header;
    const std::vector<uint8_t> exif = kytest::exifWithOrientation(6);
    withExif.insert(withExif.end(), {'E', 'X', 'I', 'F', uint8_t(exif.size()), 0, 0, 0});
    withExif.insert(withExif.end(), exif.begin(), exif.end());
    for (const std::vector<uint8_t>& bytes : {header, withExif}) {
        // Exactly as long as its bytes: a read past them lands outside the allocation.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        int width = 0, height = 0;
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        std::string log = kytest::captureLog([&] {
            EXPECT_FALSE(ImageLoader::instance()->getImageInfo(exact.get(), unsigned(bytes.size()), width, height));
            EXPECT_EQ(
                ImageLoader::instance()->load(exact.get(), unsigned(bytes.size()), width, height, format, bottomUp),
                nullptr);
        });
        EXPECT_NE(log.find("WebP"), std::string::npos) << log;
    }
}

// A fill byte 0xFF before the EXIF segment and a stray byte after it: decoders skip both (ffmpeg
// silently, ImageMagick with a warning), and so does the loader.
TEST_F(PictureDecodersTest, FillByteBeforeAndStrayByteAfterASegmentDecode) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string plain = mDir.file("plain.jpg");
    ASSERT_EQ(kytest::runCommand("convert -size 48x32 gradient:red-blue -fill white -draw 'rectangle 2,2,12,8' '" +
                                 plain + "'"),
              0);
    std::vector<uint8_t> bytes = kytest::jpegWithExif(kytest::readBytes(plain), kytest::exifWithOrientation(1));
    // After the start-of-image marker: 0xFF, then the APP1 segment, then one stray byte.
    ASSERT_EQ(bytes[2], 0xFF);
    ASSERT_EQ(bytes[3], 0xE1);
    const size_t segmentEnd = 4 + (size_t(bytes[4]) << 8 | bytes[5]);
    bytes.insert(bytes.begin() + long(segmentEnd), 0x5A);
    bytes.insert(bytes.begin() + 2, 0xFF);
    const std::string path = mDir.file("filled.jpg");
    ASSERT_TRUE(kytest::writeBytes(path, bytes.data(), bytes.size()));
    std::string raw;
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgba -", &raw), 0);
    const std::vector<uint8_t> reference(raw.begin(), raw.end());
    ASSERT_EQ(reference.size(), size_t(48 * 32 * 4));
    for (const Decoded& decoded : {loadFile(path), loadBytes(bytes)}) {
        ASSERT_EQ(decoded.width, 48);
        ASSERT_EQ(decoded.height, 32);
        EXPECT_GE(kytest::psnr(decoded.rgba, reference), 35.0);
    }
}

// Run-length BMPs as ImageMagick writes them (8 bits a pixel, many colours and few) decode as it
// decodes them.
TEST_F(PictureDecodersTest, RunLengthBmpsDecodeLikeImageMagick) {
    for (const char* colours : {"200", "12"}) {
        SCOPED_TRACE(colours);
        const std::string path = mDir.file(std::string("rle") + colours + ".bmp");
        ASSERT_EQ(kytest::runCommand(std::string("convert -size 37x21 gradient:red-blue -fill white -draw "
                                                 "'rectangle 2,2,9,5' +dither -type Palette -colors ") +
                                     colours + " -compress RLE bmp3:'" + path + "'"),
                  0);
        const std::vector<uint8_t> bytes = kytest::readBytes(path);
        ASSERT_GE(bytes.size(), 34u);
        ASSERT_EQ(bytes[30], 1) << "not run-length";
        const std::vector<uint8_t> magick = kytest::magickRGBA(path);
        for (const Decoded& decoded : {loadFile(path), loadBytes(bytes)}) {
            ASSERT_EQ(decoded.width, 37);
            ASSERT_EQ(decoded.height, 21);
            EXPECT_LE(largestDifference(decoded.rgba, magick), 1);
        }
    }
}

// A GIF's first picture as ImageMagick and ffmpeg write it (one picture, an animation with local
// colour tables and a loop extension) decodes as ImageMagick decodes it; one whose blocks end before
// its trailer (within a picture's data, or only the trailer gone) is refused, naming the file, from
// a file and from memory, though FFmpeg's decoder would draw its first picture as far as it reads.
TEST_F(PictureDecodersTest, GifFirstPictureDecodesLikeImageMagickAndACutOneIsRefused) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string still = mDir.file("still.gif"), animation = mDir.file("animation.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 48x32 -seed 5 plasma:red-blue '" + still + "'"), 0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc=s=48x32:r=10:d=0.5 -loop 0 '" + animation + "'"),
              0);
    expectLikeMagick(still, still, 48, 32, 40.0);
    expectLikeMagick(animation, animation + "[0]", 48, 32, 40.0);
    for (const std::string& whole : {still, animation}) {
        const std::vector<uint8_t> bytes = kytest::readBytes(whole);
        ASSERT_GT(bytes.size(), 600u);
        for (const size_t length : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
            SCOPED_TRACE(whole + " cut at " + std::to_string(length));
            const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            const std::string cut = mDir.file("cut.gif");
            ASSERT_TRUE(kytest::writeBytes(cut, head.data(), head.size()));
            Decoded fromFile, fromMemory;
            const std::string log = kytest::captureLog([&] {
                fromFile = loadFile(cut);
                fromMemory = loadBytes(head);
            });
            EXPECT_TRUE(fromFile.rgba.empty());
            EXPECT_TRUE(fromMemory.rgba.empty());
            EXPECT_NE(log.find("image(" + cut + ") load failed! GIF: the file ends early"), std::string::npos) << log;
        }
    }
}

// PIL's exif_transpose of a picture, as R, G, B, A rows top first (the size in width, height).
Decoded pilUpright(const std::string& path) {
    const std::string script =
        "import sys\nfrom PIL import Image, ImageOps\n"
        "im = ImageOps.exif_transpose(Image.open(sys.argv[1])).convert('RGBA')\n"
        "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n";
    std::string out;
    Decoded upright;
    if (kytest::runCommand("/usr/bin/python3 -c \"" + script + "\" '" + path + "'", &out) != 0) return upright;
    const size_t line = out.find('\n');
    if (line == std::string::npos || std::sscanf(out.c_str(), "%d %d", &upright.width, &upright.height) != 2)
        return upright;
    upright.rgba.assign(out.begin() + long(line) + 1, out.end());
    return upright;
}

// Every orientation 2-8 of a WebP's EXIF chunk, a PNG's eXIf chunk (PIL's exif_transpose) and a
// TIFF's orientation tag (ImageMagick's -auto-orient): the size query and the pixels are upright.
TEST_F(PictureDecodersTest, OrientationOfWebpPngAndTiffLikePilAndImageMagick) {
    KY_REQUIRE_OUTSIDE(kytest::runCommand("/usr/bin/python3 -c \"from PIL import features; import sys; "
                                          "sys.exit(0 if features.check('webp') else 1)\"") == 0,
                       "PIL with WebP");
    // A 12 x 8 picture told apart from every turn and mirror of itself, saved by PIL with the
    // orientation in each kind's own place.
    const std::string make =
        "import sys\nfrom PIL import Image\n"
        "folder, o = sys.argv[1], int(sys.argv[2])\n"
        "base = Image.new('RGB', (12, 8))\n"
        "for y in range(8):\n"
        "    for x in range(12):\n"
        "        base.putpixel((x, y), (x * 20, y * 30, 200 if (x < 3 and y < 2) else 40))\n"
        "exif = Image.Exif()\nexif[274] = o\n"
        "base.save(folder + '/o.png', exif=exif.tobytes())\n"
        "base.save(folder + '/o.webp', lossless=True, exif=exif.tobytes())\n"
        "base.save(folder + '/o.tif', tiffinfo={274: o})\n";
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        kytest::TempDir dir;
        ASSERT_EQ(kytest::runCommand("/usr/bin/python3 -c \"" + make + "\" '" + dir.path() + "' " +
                                     std::to_string(orientation)),
                  0);
        const bool quarter = orientation >= 5;
        for (const char* name : {"o.png", "o.webp", "o.tif"}) {
            SCOPED_TRACE(name);
            const std::string path = dir.file(name);
            Decoded reference;
            if (std::string(name) == "o.tif") {
                reference.width = quarter ? 8 : 12;
                reference.height = quarter ? 12 : 8;
                reference.rgba = kytest::magickRGBA(path, "-auto-orient");
            } else {
                reference = pilUpright(path);
            }
            ASSERT_EQ(reference.width, quarter ? 8 : 12);
            ASSERT_EQ(reference.height, quarter ? 12 : 8);
            int width = 0, height = 0;
            ASSERT_TRUE(ImageLoader::instance()->getImageInfo(path, width, height));
            EXPECT_EQ(width, reference.width);
            EXPECT_EQ(height, reference.height);
            const Decoded decoded = loadFile(path);
            ASSERT_EQ(decoded.width, reference.width);
            ASSERT_EQ(decoded.height, reference.height);
            EXPECT_LE(largestDifference(decoded.rgba, reference.rgba), 1);
        }
    }
}

// JPEG 2000 pictures whose chroma FFmpeg's decoder gives subsampled (yuv420p, yuv422p) or whose
// width is no multiple of 8: the same pixels at every decoding in one process, and openjpeg's
// (ImageMagick's reading) to within the rounding of the two decoders' wavelets and colour
// conversions. A 322-pixel-wide picture once showed its last two columns as whatever the buffer
// held, and every picture in YCbCr a tenth too much contrast.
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

TEST(PictureDecodersJpeg2000Test, EveryDecodingGivesTheSamePixelsAndOpenjpegs) {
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
            const Decoded one = loadFile(path);
            const std::vector<uint8_t>& decoded = one.rgba;
            ASSERT_EQ(one.width, wantWidth);
            ASSERT_EQ(one.height, wantHeight);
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
