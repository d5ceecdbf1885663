// The picture loader against ImageMagick-made files, and pictures uploaded into textures.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "source/ImageLoader.h"
#include "source/ImageTexture.h"
#include "source/MediaFixtures.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;
using kytest::largestDifference;
using kytest::loaderToTopDownRGBA;
using kytest::magickRGBA;
using kytest::reverseRows;
using kytest::rgbaPattern;

namespace {

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("convert"); }
    // A 7 x 5 RGBA PNG (odd width) made by ImageMagick from known bytes.
    std::string makePng(const std::string& name, const char* kind = "PNG32") {
        const std::string png = mDir.file(name + ".png");
        EXPECT_TRUE(kytest::writeMagickPicture(png, rgbaPattern(7, 5), 7, 5, kind));
        return png;
    }
    kytest::TempDir mDir;
};

// Exporters ask for the loader on threads of their own, two exports at once: each thread gets the
// one instance, made once (each case runs in a process of its own, so none exists before).
TEST(ImageLoaderInstanceTest, ThreadsAskingAtOnceShareOneInstance) {
    constexpr int kThreads = 8;
    std::vector<ImageLoader*> got(kThreads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // All ask together, the widest window for two to make an instance each.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            got[static_cast<size_t>(i)] = ImageLoader::instance();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (ImageLoader* loader : got) EXPECT_EQ(loader, ImageLoader::instance());
}

TEST_F(ImageLoaderTest, DecodesPngToBottomUpBGRA) {
    const std::string png = makePng("odd");
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(png, width, height, format, bottomUp);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(format, ColorFormatRGBA);
    EXPECT_TRUE(bottomUp);
    const auto reference = magickRGBA(png);
    EXPECT_EQ(reference, rgbaPattern(7, 5));
    EXPECT_EQ(loaderToTopDownRGBA(pixels, width, height), reference);
    std::free(pixels);

    // The same from memory.
    const auto encoded = kytest::readBytes(png);
    pixels = ImageLoader::instance()->load(encoded.data(), static_cast<unsigned int>(encoded.size()), width, height,
                                           format, bottomUp);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(loaderToTopDownRGBA(pixels, width, height), reference);
    std::free(pixels);
}

// Asked for smaller than it is, a picture comes at exactly that size, each pixel the average of the
// area it covers weighted by alpha, as ImageMagick's -scale gives it (sides shrunk by 30/7 and 4);
// asked for its size or more, it is the picture as decoded whole. A JPEG is decoded scaled by
// libjpeg first and stays close to ImageMagick's -scale of its whole decoding.
TEST_F(ImageLoaderTest, FitShrinksToTheSizeAskedByAreaAverage) {
    const std::string png = mDir.file("fit.png");
    ASSERT_TRUE(kytest::writeMagickPicture(png, rgbaPattern(30, 20), 30, 20, "PNG32"));
    struct Load {
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
    };
    auto load = [](const std::string& path, int fitWidth, int fitHeight) {
        Load made;
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        unsigned char* pixels =
            ImageLoader::instance()->load(path, made.width, made.height, format, bottomUp, fitWidth, fitHeight);
        EXPECT_NE(pixels, nullptr);
        if (pixels == nullptr) return made;
        made.rgba = loaderToTopDownRGBA(pixels, made.width, made.height);
        std::free(pixels);
        return made;
    };
    const Load shrunk = load(png, 7, 5);
    EXPECT_EQ(shrunk.width, 7);
    EXPECT_EQ(shrunk.height, 5);
    const std::vector<uint8_t> magick = magickRGBA(png, "-scale 7x5!");
    ASSERT_EQ(shrunk.rgba.size(), magick.size());
    int worst = 0;
    for (size_t i = 0; i < magick.size(); ++i) worst = std::max(worst, std::abs(shrunk.rgba[i] - magick[i]));
    EXPECT_LE(worst, 1);
    const Load whole = load(png, 0, 0);
    for (const auto& [w, h] : {std::pair{30, 20}, std::pair{60, 40}, std::pair{30, 25}}) {
        const Load fitted = load(png, w, h);
        EXPECT_EQ(fitted.width, 30);
        EXPECT_TRUE(fitted.rgba == whole.rgba) << w << "x" << h;
    }

    std::vector<uint8_t> ramp;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 256; ++x) ramp.insert(ramp.end(), {uint8_t(x), uint8_t(y), uint8_t((x + y) / 2), 255});
    }
    const std::string jpeg = mDir.file("fit.jpg");
    ASSERT_TRUE(kytest::writeMagickPicture(jpeg, ramp, 256, 160, "JPG"));
    for (const auto& [w, h] : {std::pair{32, 20}, std::pair{50, 31}, std::pair{100, 40}}) {
        const Load fitted = load(jpeg, w, h);
        EXPECT_EQ(fitted.width, w);
        EXPECT_EQ(fitted.height, h);
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + "!";
        EXPECT_GE(kytest::psnr(fitted.rgba, magickRGBA(jpeg, "-scale " + size)), 38.0) << size;
    }
}

TEST_F(ImageLoaderTest, ThreeChannelPngGetsOpaqueAlpha) {
    const std::string png = makePng("rgb", "PNG24");
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(png, width, height, format, bottomUp);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(format, ColorFormatRGBA);
    const auto reference = magickRGBA(png);
    const auto decoded = loaderToTopDownRGBA(pixels, width, height);
    ASSERT_EQ(decoded.size(), reference.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i], i % 4 == 3 ? 255 : reference[i]) << i;
    }
    std::free(pixels);
}

TEST_F(ImageLoaderTest, KindsFromContentThenExtension) {
    struct Case {
        const char* name;
        const char* convertKind;
        int kind;
    };
    const Case cases[] = {{"a.jpg", "JPEG", 1},
                          {"b.bmp", "BMP", 3},
                          {"c.gif", "GIF", 4},
                          {"d.png", "PNG", 5},
                          // Content decides over a misleading extension.
                          {"e.jpg", "PNG", 5},
                          {"f.tga", "TGA", 6}};
    for (const auto& c : cases) {
        const std::string path = mDir.file(c.name);
        ASSERT_EQ(kytest::runCommand(std::string("convert -size 4x3 xc:orange ") + c.convertKind + ":'" + path + "'"),
                  0);
        EXPECT_EQ(ImageLoader::instance()->getImageType(path), c.kind) << c.name;
    }
    const std::string text = mDir.file("notes");
    kytest::writeText(text, "just some text, not a picture");
    EXPECT_EQ(ImageLoader::instance()->getImageType(text), 0);
    EXPECT_EQ(ImageLoader::instance()->getImageType(mDir.file("missing")), 0);
    int width = 0, height = 0;
    EXPECT_FALSE(ImageLoader::instance()->getImageInfo(text, width, height));
}

TEST_F(ImageLoaderTest, VideoNamedJpgIsAJpegThatFailsToLoad) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string mp4 = mDir.file("clip.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=1 -frames:v 1 -y '" + mp4 + "'"),
              0);
    const std::string jpg = mDir.file("clip.jpg");
    ASSERT_EQ(std::rename(mp4.c_str(), jpg.c_str()), 0);
    EXPECT_EQ(ImageLoader::instance()->getImageType(jpg), 1);
    int width = 0, height = 0;
    bool ok = true;
    const std::string log = kytest::captureLog([&] { ok = ImageLoader::instance()->getImageInfo(jpg, width, height); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("image(" + jpg + ") load failed!"), std::string::npos) << log;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = nullptr;
    const std::string loadLog =
        kytest::captureLog([&] { pixels = ImageLoader::instance()->load(jpg, width, height, format, bottomUp); });
    EXPECT_EQ(pixels, nullptr);
    EXPECT_NE(loadLog.find("load failed!"), std::string::npos) << loadLog;
}

// A JPEG with an EXIF block holding only the orientation, inserted after the start-of-image marker.
std::vector<uint8_t> withOrientation(const std::vector<uint8_t>& jpeg, uint8_t orientation) {
    return kytest::jpegWithExif(jpeg, kytest::exifWithOrientation(orientation));
}

TEST_F(ImageLoaderTest, ExifOrientationTurnsSizeAndPixels) {
    const std::string plain = mDir.file("plain.jpg");
    ASSERT_EQ(kytest::runCommand("convert -size 40x30 xc:navy '" + plain + "'"), 0);
    const auto jpeg = kytest::readBytes(plain);
    struct Case {
        uint8_t orientation;
        int width;
        int height;
    };
    for (const Case c : {Case{6, 30, 40}, Case{8, 30, 40}, Case{3, 40, 30}, Case{1, 40, 30}}) {
        const auto bytes = withOrientation(jpeg, c.orientation);
        const std::string path = mDir.file("o" + std::to_string(c.orientation) + ".jpg");
        kytest::writeBytes(path, bytes.data(), bytes.size());
        int width = 0, height = 0;
        ASSERT_TRUE(ImageLoader::instance()->getImageInfo(path, width, height));
        EXPECT_EQ(width, c.width) << int(c.orientation);
        EXPECT_EQ(height, c.height) << int(c.orientation);
        ASSERT_TRUE(ImageLoader::instance()->getImageInfo(bytes.data(), static_cast<unsigned int>(bytes.size()), width,
                                                          height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        unsigned char* pixels = ImageLoader::instance()->load(path, width, height, format, bottomUp);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        std::free(pixels);
        pixels = ImageLoader::instance()->load(bytes.data(), static_cast<unsigned int>(bytes.size()), width, height,
                                               format, bottomUp);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        std::free(pixels);
    }
}

TEST_F(ImageLoaderTest, EveryExifOrientationDecodesLikeImageMagickAutoOrient) {
    // An asymmetric picture (a gradient with a white block near one corner) tagged with each
    // orientation: every turn and mirror is told apart.
    const std::string plain = mDir.file("asym.jpg");
    ASSERT_EQ(kytest::runCommand("convert -size 48x32 gradient:red-blue -fill white -draw 'rectangle 2,2,12,8' "
                                 "-quality 95 '" +
                                 plain + "'"),
              0);
    for (uint8_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(int(orientation));
        const auto bytes = withOrientation(kytest::readBytes(plain), orientation);
        const std::string jpeg = mDir.file("turned" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(kytest::writeBytes(jpeg, bytes.data(), bytes.size()));
        const bool quarter = orientation >= 5;
        int width = 0, height = 0;
        ASSERT_TRUE(ImageLoader::instance()->getImageInfo(jpeg, width, height));
        EXPECT_EQ(width, quarter ? 32 : 48);
        EXPECT_EQ(height, quarter ? 48 : 32);
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        unsigned char* pixels = ImageLoader::instance()->load(jpeg, width, height, format, bottomUp);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(width, quarter ? 32 : 48);
        ASSERT_EQ(height, quarter ? 48 : 32);
        const std::vector<uint8_t> decoded = loaderToTopDownRGBA(pixels, width, height);
        std::free(pixels);
        const std::vector<uint8_t> reference = kytest::magickRGBA(jpeg, "-auto-orient");
        ASSERT_EQ(reference.size(), decoded.size());
        // Within JPEG tolerance: both decode the same file with their own JPEG decoder.
        EXPECT_GE(kytest::psnr(decoded, reference), 35.0);
        // Turned the other way it is clearly another picture.
        EXPECT_LT(kytest::psnr(decoded, kytest::magickRGBA(jpeg, "-auto-orient -rotate 180")), 25.0);
    }
}

// An EXIF block whose directory claims 65535 entries and holds none, in a JPEG's APP1 segment and
// in a WebP's EXIF chunk: FreeImage's EXIF reader read past it and crashed the process. Read by
// size and decoded like ImageMagick's decoding of the same file, from a file and from memory.
TEST_F(ImageLoaderTest, HostileExifBlockReadsAsThePicture) {
    const std::string jpeg = mDir.file("hostile.jpg");
    ASSERT_TRUE(kytest::writeHostileExifJpeg(jpeg));
    const std::string plainWebp = mDir.file("plain.webp");
    ASSERT_EQ(kytest::runCommand("convert -size 64x64 xc:red -define webp:lossless=true '" + plainWebp + "'"), 0);
    const auto webpBytes =
        kytest::webpWithExif(kytest::readBytes(plainWebp), 64, 64, kytest::exifClaimingEntries(65535));
    ASSERT_FALSE(webpBytes.empty());
    const std::string webp = mDir.file("hostile.webp");
    ASSERT_TRUE(kytest::writeBytes(webp, webpBytes.data(), webpBytes.size()));
    for (const std::string& path : {jpeg, webp}) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> reference = kytest::magickRGBA(path);
        ASSERT_EQ(reference.size(), size_t(64 * 64 * 4));
        const std::vector<uint8_t> bytes = kytest::readBytes(path);
        for (const bool fromMemory : {false, true}) {
            SCOPED_TRACE(fromMemory ? "memory" : "file");
            ImageLoader* loader = ImageLoader::instance();
            int width = 0, height = 0;
            ASSERT_TRUE(fromMemory ? loader->getImageInfo(bytes.data(), unsigned(bytes.size()), width, height)
                                   : loader->getImageInfo(path, width, height));
            EXPECT_EQ(width, 64);
            EXPECT_EQ(height, 64);
            ColorFormat format = ColorFormatUnknown;
            bool bottomUp = false;
            unsigned char* pixels =
                fromMemory ? loader->load(bytes.data(), unsigned(bytes.size()), width, height, format, bottomUp)
                           : loader->load(path, width, height, format, bottomUp);
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(width, 64);
            ASSERT_EQ(height, 64);
            EXPECT_GE(kytest::psnr(loaderToTopDownRGBA(pixels, width, height), reference), 40.0);
            std::free(pixels);
        }
    }
}

// Every PNG colour type and depth, the BMP headers ImageMagick writes (its default one the newest),
// TGA, GIF, TIFF and lossless WebP decode as ImageMagick decodes them: within one level where
// 16-bit samples are brought to 8 bits.
TEST_F(ImageLoaderTest, PngAndBmpKindsDecodeLikeImageMagick) {
    // ImageMagick's options and output kind for each 9 x 7 picture.
    const std::string grey = "gradient:black-white -colorspace gray ";
    const std::string greyAlpha = grey + "-alpha on -channel a -fx '0.2+0.6*i/w' +channel ";
    const std::string colour = "gradient:red-blue -fill lime -draw 'point 1,1' ";
    const std::string colourAlpha = colour + "-alpha on -channel a -fx '0.2+0.6*j/h' +channel ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"grey8.png", grey + "-define png:color-type=0 -define png:bit-depth=8 PNG"},
        {"grey16.png", grey + "-define png:color-type=0 -define png:bit-depth=16 PNG"},
        {"greyalpha8.png", greyAlpha + "-define png:color-type=4 -define png:bit-depth=8 PNG"},
        {"greyalpha16.png", greyAlpha + "-define png:color-type=4 -define png:bit-depth=16 PNG"},
        {"palette.png", colour + "PNG8"},
        {"rgb48.png", colour + "PNG48"},
        {"rgba64.png", colourAlpha + "PNG64"},
        {"bmp2.bmp", colour + "BMP2"},
        {"bmp3.bmp", colour + "BMP3"},
        {"default.bmp", colour + "-type TrueColor BMP"},
        {"alpha.bmp", colourAlpha + "BMP"},
        {"palette.bmp", colour + "-colors 20 -type Palette BMP"},
        {"rle.tga", colour + "-compress RLE TGA"},
        {"alpha.tga", colourAlpha + "TGA"},
        {"p.gif", colour + "GIF"},
        {"alpha.tif", colourAlpha + "TIFF"},
        {"lossless.webp", colourAlpha + "-define webp:lossless=true WEBP"},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const std::string path = mDir.file(name);
        ASSERT_EQ(kytest::runCommand("convert -size 9x7 " + make + ":'" + path + "'"), 0);
        // ImageMagick leaves a TGA's rows as stored unless asked to turn them by its origin.
        const std::vector<uint8_t> reference = kytest::magickRGBA(path, "-auto-orient");
        ASSERT_EQ(reference.size(), size_t(9 * 7 * 4));
        int width = 0, height = 0;
        ASSERT_TRUE(ImageLoader::instance()->getImageInfo(path, width, height));
        EXPECT_EQ(width, 9);
        EXPECT_EQ(height, 7);
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        unsigned char* pixels = ImageLoader::instance()->load(path, width, height, format, bottomUp);
        ASSERT_NE(pixels, nullptr);
        EXPECT_LE(largestDifference(loaderToTopDownRGBA(pixels, width, height), reference), 1);
        std::free(pixels);
    }
}

// libtiff notes each tag it does not know (here a private one PIL writes): such notes belong in the
// debug log, not on standard error at the default level, and the picture still decodes.
TEST_F(ImageLoaderTest, TiffTagNotesGoToTheDebugLog) {
    const std::string tiff = mDir.file("p.tif");
    ASSERT_EQ(kytest::runCommand("/usr/bin/python3 -c \"import sys\nfrom PIL import Image, TiffImagePlugin\n"
                                 "tags = TiffImagePlugin.ImageFileDirectory_v2()\ntags[65000] = 'private note'\n"
                                 "Image.new('RGB', (9, 7), (200, 10, 10)).save(sys.argv[1], tiffinfo=tags)\" '" +
                                 tiff + "'"),
              0);
    const auto decode = [&] {
        int width = 0, height = 0;
        ColorFormat format = ColorFormatUnknown;
        bool bottomUp = false;
        unsigned char* pixels = ImageLoader::instance()->load(tiff, width, height, format, bottomUp);
        EXPECT_NE(pixels, nullptr);
        std::free(pixels);
    };
    setLoggerLevel(4);
    testing::internal::CaptureStderr();
    decode();
    std::fflush(stderr);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown.find("nknown"), std::string::npos) << shown;
    const std::string debug = kytest::captureLog(decode);
    EXPECT_NE(debug.find("65000"), std::string::npos) << debug;
}

TEST_F(ImageLoaderTest, BadMemoryInputGivesNull) {
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ImageLoader::instance()->load(garbage, sizeof(garbage), width, height, format, bottomUp), nullptr);
    EXPECT_EQ(ImageLoader::instance()->load(nullptr, 100, width, height, format, bottomUp), nullptr);
    EXPECT_EQ(ImageLoader::instance()->load(garbage, 0, width, height, format, bottomUp), nullptr);
    EXPECT_FALSE(ImageLoader::instance()->getImageInfo(nullptr, 0, width, height));

    // A PNG cut short after its header is recognised but does not decode.
    auto png = kytest::readBytes(makePng("cut"));
    png.resize(40);
    unsigned char* pixels = nullptr;
    const std::string log = kytest::captureLog([&] {
        pixels = ImageLoader::instance()->load(png.data(), static_cast<unsigned int>(png.size()), width, height, format,
                                               bottomUp);
    });
    EXPECT_EQ(pixels, nullptr);
    EXPECT_NE(log.find("image load failed!"), std::string::npos) << log;
}

// Kinds the loader does not read are refused with a line naming the file: from memory by their
// content; a file by its content, else by its extension (here a JPEG's, which it is not).
TEST_F(ImageLoaderTest, FormatsAPictureCannotBeAreRefusedBeforeDecoding) {
    // An icon header whose sizes made an icon reader ask for terabytes (found by fuzzing).
    const unsigned char icon[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x07, 0x5b};
    kytest::TempDir dir;
    const std::string path = dir.file("photo.jpg");
    ASSERT_TRUE(kytest::writeBytes(path, icon, sizeof(icon)));
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    const std::string log = kytest::captureLog([&] {
        EXPECT_EQ(ImageLoader::instance()->load(icon, sizeof(icon), width, height, format, bottomUp), nullptr);
        EXPECT_FALSE(ImageLoader::instance()->getImageInfo(icon, sizeof(icon), width, height));
        EXPECT_EQ(ImageLoader::instance()->load(path, width, height, format, bottomUp), nullptr);
        EXPECT_FALSE(ImageLoader::instance()->getImageInfo(path, width, height));
    });
    EXPECT_NE(log.find("image(data): not a picture the loader reads"), std::string::npos) << log;
    EXPECT_NE(log.find("image(" + path + ") load failed! JPEG: not a JPEG"), std::string::npos) << log;
}

TEST_F(ImageLoaderTest, HeadersClaimingHugePicturesAreRefusedBeforeDecoding) {
    // A 233-byte JPEG found by fuzzing whose decoding allocated 2.7 GB.
    const std::string path = std::string(KY_TEST_DATA_DIR) + "/fuzz-findings/picture-huge-jpeg.jpg";
    const std::vector<uint8_t> bytes = kytest::readBytes(path);
    ASSERT_EQ(bytes.size(), 233u);
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    const std::string log = kytest::captureLog([&] {
        EXPECT_EQ(ImageLoader::instance()->load(path, width, height, format, bottomUp), nullptr);
        EXPECT_EQ(ImageLoader::instance()->load(bytes.data(), static_cast<unsigned int>(bytes.size()), width, height,
                                                format, bottomUp),
                  nullptr);
    });
    EXPECT_NE(log.find("larger than the loader accepts"), std::string::npos) << log;
}

TEST_F(ImageLoaderTest, SaveToPngRoundTrip) {
    const auto pixels = rgbaPattern(7, 5);
    // Rows with a gap: pitch larger than width * 4.
    const int pitch = 7 * 4 + 4;
    std::vector<uint8_t> padded(static_cast<size_t>(pitch) * 5, 0xEE);
    for (int y = 0; y < 5; ++y) {
        std::memcpy(padded.data() + y * pitch, pixels.data() + y * 28, 28);
    }
    const std::string out = mDir.file("saved.png");
    ASSERT_TRUE(ImageLoader::instance()->saveToPng(padded.data(), 7, 5, pitch, out));
    EXPECT_EQ(magickRGBA(out), pixels);
    EXPECT_FALSE(ImageLoader::instance()->saveToPng(nullptr, 7, 5, pitch, mDir.file("none.png")));
    EXPECT_FALSE(ImageLoader::instance()->saveToPng(padded.data(), 7, 5, pitch, "/nonexistent/dir/x.png"));
}

TEST_F(ImageLoaderTest, ConvertPixelCopiesFourBytesAPixel) {
    const auto source = rgbaPattern(3, 2);
    std::vector<uint8_t> destination(source.size() + 4, 0xAB);
    ImageLoader::instance()->convertPixel(destination.data(), source.data(), 3, 2, 3);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin()));
    EXPECT_EQ(destination.back(), 0xAB);
}

TEST(ImageLoaderInstance, OneInstanceRecreatedAfterDeletion) {
    ImageLoader* first = ImageLoader::instance();
    EXPECT_EQ(first, ImageLoader::instance());
    delete first;
    EXPECT_EQ(ImageLoader::mInst, nullptr);
    EXPECT_NE(ImageLoader::instance(), nullptr);
}

class ImageTextureTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
    }
    kytest::TempDir mDir;
};

TEST_F(ImageTextureTest, OddWidthPngReadsBackExactly) {
    const std::string raw = mDir.file("p.rgba");
    const auto bytes = rgbaPattern(7, 5);
    kytest::writeBytes(raw, bytes.data(), bytes.size());
    const std::string png = mDir.file("p.png");
    ASSERT_EQ(kytest::runCommand("convert -size 7x5 -depth 8 rgba:'" + raw + "' PNG32:'" + png + "'"), 0);
    const auto reference = magickRGBA(png);
    const auto encoded = kytest::readBytes(png);

    // Path form and memory form, each into a new texture and into an existing one of another size.
    for (bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "memory" : "path");
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        GLTexture texture(CreateTexture(2, 2, true, nullptr), true);
        const GLuint name = texture.id;
        for (int round = 0; round < 2; ++round) {
            int width = 0, height = 0;
            const bool ok = fromMemory ? UpdateImageTexture(const_cast<unsigned char*>(encoded.data()), encoded.size(),
                                                            &texture, &width, &height)
                                       : UpdateImageTexture(png, &texture, &width, &height);
            ASSERT_TRUE(ok);
            EXPECT_EQ(texture.id, name);
            EXPECT_EQ(width, 7);
            EXPECT_EQ(height, 5);
            // The loader's rows are bottom-up, so the texture is upright in GL terms: no flip, and the
            // read-back (GL row 0 first) is the file's rows from the bottom.
            EXPECT_FALSE(texture.flip);
            EXPECT_EQ(kytest::readTextureRGBA(texture.id, 7, 5), reverseRows(reference, 7, 5));
        }
        glDeleteTextures(1, &texture.id);
    }
}

TEST_F(ImageTextureTest, DecodedFrameOfAPictureUploadsThroughTheFrameCachePath) {
    const std::string png = mDir.file("q.png");
    ASSERT_EQ(kytest::runCommand("convert -size 7x5 gradient:red-blue PNG24:'" + png + "'"), 0);
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(png, width, height, format, bottomUp);
    ASSERT_NE(pixels, nullptr);
    auto frame = std::make_shared<KyPixelData>();
    frame->setPixelData(pixels, width, height, format, bottomUp);
    EXPECT_EQ(frame->size, 7 * 5 * 4);
    GLTexture texture;
    ASSERT_TRUE(UpdatePixelDataTexture(&texture, frame, AVFileTypeImage));
    EXPECT_FALSE(texture.flip);
    auto expected = reverseRows(magickRGBA(png), 7, 5);
    for (size_t i = 3; i < expected.size(); i += 4) {
        expected[i] = 255;
    }
    EXPECT_EQ(kytest::readTextureRGBA(texture.id, 7, 5), expected);
    glDeleteTextures(1, &texture.id);
}

}  // namespace
