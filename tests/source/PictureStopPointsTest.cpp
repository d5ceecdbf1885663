// The picture decoders that stop between steps when their thread's decoding is asked to
// (DecodeStop): WebP (still and an animation's first frame), TIFF in strips, in one strip and in
// tiles, BMP, TGA and a GIF's first picture (FFmpeg's decoders), JPEG 2000 in tiles and in one
// large tile (openjpeg's), and a GIF's frames (giflib).
// Decoded in their steps they give the pixels of a one-call reading (ImageMagick's, giflib's
// whole-file reading); asked to stop midway they give nothing, count the decode as abandoned and
// say no failure.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DecodeStop.h"
#include "source/GifDecoder.h"
#include "source/ImageLoader.h"
#include "source/picture/Jpeg2000Picture.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// The stop request of the decodes under test, raised by the step hook at gStopAtStep (never at
// -1); gSteps counts the steps the decoders ask about.
std::atomic<bool> gStop{false};
std::atomic<int> gSteps{0};
std::atomic<int> gStopAtStep{-1};

void countStep(const std::atomic<bool>&) {
    if (++gSteps == gStopAtStep.load()) gStop = true;
}

// Runs fn as a decode under the stop request, stopped at step stopAt (-1: never); the steps asked.
template <typename Fn>
int decodeInSteps(int stopAt, Fn&& fn) {
    gStop = false;
    gSteps = 0;
    gStopAtStep = stopAt;
    DecodeStop::setStepHook(&countStep);
    {
        DecodeStop::Scope scope(&gStop);
        fn();
    }
    DecodeStop::setStepHook(nullptr);
    return gSteps.load();
}

// R, G, B, A rows top first of the loader's decoding of path; empty when it gave nothing.
std::vector<uint8_t> loadTopDown(const std::string& path) {
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, width, height, format, bottomUp);
    if (pixels == nullptr) return {};
    std::vector<uint8_t> rgba = kytest::loaderToTopDownRGBA(pixels, width, height);
    std::free(pixels);
    return rgba;
}

void expectNoFailureSaid(const std::string& log) {
    for (const char* failure : {"failed", "error", "cannot", "refused"}) {
        EXPECT_EQ(log.find(failure), std::string::npos) << log;
    }
}

// The loader's decoding of path asked to stop at step stopAt gives nothing, counts as abandoned and
// says no failure; the step that met the stop ends it (the loader's own question follows).
void expectStopsQuietlyAt(const std::string& path, int stopAt) {
    const int64_t abandoned = DecodeStop::abandonedCount();
    std::vector<uint8_t> decoded = {1};
    int steps = 0;
    const std::string log =
        kytest::captureLog([&] { steps = decodeInSteps(stopAt, [&] { decoded = loadTopDown(path); }); });
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(DecodeStop::abandonedCount(), abandoned + 1);
    EXPECT_TRUE(ImageLoader::lastFailure().empty()) << ImageLoader::lastFailure();
    expectNoFailureSaid(log);
    EXPECT_LE(steps, stopAt + 2);
}

class PictureStopPointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS("convert");
        noise = mDir.file("noise.png");
        ASSERT_EQ(kytest::runCommand("convert -size 640x480 gradient:navy-orange -attenuate 0.4 +noise Gaussian "
                                     "-depth 8 '" +
                                     noise + "'"),
                  0);
    }
    // A file made by ImageMagick from the noise picture with options before its name.
    std::string make(const std::string& name, const std::string& options) {
        const std::string path = mDir.file(name);
        EXPECT_EQ(kytest::runCommand("convert '" + noise + "' " + options + " -depth 8 '" + path + "'"), 0) << name;
        return path;
    }
    kytest::TempDir mDir;
    std::string noise;
};

struct PictureCase {
    const char* name;
    const char* file;
    // ImageMagick's options making the file from the noise picture.
    const char* options;
    // The frame ImageMagick reads as the reference ("[0]": the first), and its options reading it
    // (it leaves a TGA's rows as stored unless asked to turn them by its origin).
    const char* frame;
    const char* readOptions;
};

// Pictures of 640 x 480 noise: a WebP's compressed bytes run to several chunks, the TIFFs to 15
// strips and 4 rows of tiles, a TIFF of one strip to 30 bands of scanlines, the JPEG 2000 to 20 tiles, the conversions to 30 bands.
const PictureCase kPictures[] = {
    {"lossy webp", "lossy.webp", "-quality 95", "", ""},
    {"lossless webp", "lossless.webp", "-define webp:lossless=true", "", ""},
    {"webp with alpha", "alpha.webp", "-alpha set -channel A -evaluate set 60% +channel -quality 95", "", ""},
    {"animated webp", "animated.webp", "\\( +clone -negate \\) -loop 0 -quality 95", "[0]", ""},
    {"tiff in strips", "strips.tif", "-define tiff:rows-per-strip=32 -compress lzw", "", ""},
    {"tiled tiff", "tiles.tif", "-define tiff:tile-geometry=128x128", "", ""},
    {"tiff in one strip", "strip.tif", "-define tiff:rows-per-strip=480 -compress lzw", "", ""},
    {"tiff in one deflated strip with alpha", "strip-alpha.tif",
     "-alpha set -channel A -evaluate set 60% +channel -define tiff:rows-per-strip=480 -compress zip", "", ""},
    {"jpeg tiff in one strip", "strip-jpeg.tif", "-define tiff:rows-per-strip=480 -compress jpeg", "", ""},
    {"grey tiff in one strip", "strip-grey.tif", "-colorspace gray -define tiff:rows-per-strip=480 -compress lzw", "",
     ""},
    {"bilevel tiff in one strip", "strip-fax.tif", "-monochrome -define tiff:rows-per-strip=480 -compress group4", "",
     ""},
    {"tiff with straight alpha", "alpha.tif",
     "-alpha set -channel A -evaluate set 60% +channel -define tiff:alpha=unassociated -define "
     "tiff:rows-per-strip=16",
     "", ""},
    {"bmp", "big.bmp", "", "", ""},
    {"tga", "big.tga", "", "", "-auto-orient"},
    {"jpeg 2000 in tiles", "tiles.jp2", "-extract 128x128", "", ""},
    {"gif's first picture", "first.gif", "\\( +clone -negate \\) +dither -colors 256", "[0]", ""},
};

TEST_F(PictureStopPointsTest, EachKindDecodesInStepsToTheOneCallReading) {
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c.file, c.options);
        const std::vector<uint8_t> reference = kytest::magickRGBA(path + c.frame, c.readOptions);
        ASSERT_EQ(reference.size(), size_t(640) * 480 * 4);
        std::vector<uint8_t> decoded;
        const int steps = decodeInSteps(-1, [&] { decoded = loadTopDown(path); });
        // Several questions, each between two bounded steps of the decoding.
        EXPECT_GE(steps, 4);
        ASSERT_EQ(decoded.size(), reference.size());
        EXPECT_EQ(kytest::largestDifference(decoded, reference), 0);
    }
}

TEST_F(PictureStopPointsTest, EachKindAskedToStopMidwayGivesNothingAndSaysNoFailure) {
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c.file, c.options);
        expectStopsQuietlyAt(path, 3);
    }
}

// giflib's whole-file reading of a GIF's images and the decoder's reading in bands of lines give
// the same images: their records and every pixel index, interlaced or not.
TEST_F(PictureStopPointsTest, GifFramesReadInBandsAreGiflibsWholeFileReading) {
    for (const char* interlace : {"None", "Line"}) {
        SCOPED_TRACE(interlace);
        const std::string path = make(std::string("frames-") + interlace + ".gif",
                                      std::string("\\( +clone -negate -crop 320x240+40+20 \\) \\( +clone -flip \\) "
                                                  "+dither -colors 256 -interlace ") +
                                          interlace);
        int error = 0;
        GifFileType* whole = DGifOpenFileName(path.c_str(), &error);
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(DGifSlurp(whole), GIF_OK);
        const GifDecoder* decoder = nullptr;
        const int steps = decodeInSteps(-1, [&] { decoder = new GifDecoder(path.c_str(), GifDecoder::ReadFrames); });
        EXPECT_GE(steps, 4);
        ASSERT_NE(decoder->getGif(), nullptr);
        ASSERT_TRUE(decoder->hasFrames());
        const GifFileType* banded = decoder->getGif();
        ASSERT_EQ(banded->ImageCount, whole->ImageCount);
        ASSERT_EQ(whole->ImageCount, 3);
        for (int i = 0; i < whole->ImageCount; ++i) {
            SCOPED_TRACE(i);
            const GifImageDesc& a = whole->SavedImages[i].ImageDesc;
            const GifImageDesc& b = banded->SavedImages[i].ImageDesc;
            ASSERT_EQ(a.Width, b.Width);
            ASSERT_EQ(a.Height, b.Height);
            EXPECT_EQ(a.Left, b.Left);
            EXPECT_EQ(a.Top, b.Top);
            EXPECT_EQ(a.Interlace, b.Interlace);
            EXPECT_EQ(a.Interlace != 0, std::string(interlace) == "Line");
            EXPECT_EQ(std::memcmp(whole->SavedImages[i].RasterBits, banded->SavedImages[i].RasterBits,
                                  size_t(a.Width) * size_t(a.Height)),
                      0);
        }
        delete decoder;
        DGifCloseFile(whole, &error);
    }
}

TEST_F(PictureStopPointsTest, GifFramesAskedToStopMidwayGiveNothingAndSayNoFailure) {
    const std::string path = make("frames.gif", "\\( +clone -negate \\) +dither -colors 256");
    const int64_t abandoned = DecodeStop::abandonedCount();
    GifDecoder* decoder = nullptr;
    int steps = 0;
    const std::string log = kytest::captureLog(
        [&] { steps = decodeInSteps(3, [&] { decoder = new GifDecoder(path.c_str(), GifDecoder::ReadFrames); }); });
    EXPECT_EQ(decoder->getGif(), nullptr);
    EXPECT_FALSE(decoder->hasFrames());
    EXPECT_EQ(DecodeStop::abandonedCount(), abandoned + 1);
    expectNoFailureSaid(log);
    EXPECT_EQ(steps, 3);
    delete decoder;
}

// The processor time of the calling thread, in seconds.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The decoding thread's processor time at each step asked about.
std::vector<double> gStepTimes;

void timeStep(const std::atomic<bool>& stop) {
    gStepTimes.push_back(threadSeconds());
    countStep(stop);
}

struct OneTileCase {
    const char* name;
    const char* file;
    // The tool making the file from the noise picture ("opj_compress": openjpeg's encoder, one tile
    // by default; "convert": ImageMagick's, one tile too) and its options.
    const char* tool;
    const char* options;
    // How far a level may be from ImageMagick's reading (openjpeg's whole-tile decoding): a lossy
    // tile decoded a band at a time takes openjpeg's other wavelet path.
    int tolerance;
};

// Pictures of one tile of 1024 x 2048, standing for large ones (the steps' pixels lowered to 2^18):
// decoded in bands of rows, whose pixels are openjpeg's whole-tile decoding's, with no step holding
// most of the decoding's work (a one-tile picture once was one step: a cancelled export waited for
// all of it, over a minute for the largest).
const OneTileCase kOneTile[] = {
    {"lossless codestream", "lossless.j2k", "opj_compress", "", 0},
    {"lossy codestream", "lossy.j2k", "opj_compress", "-I -r 20", 1},
    {"jp2 with alpha", "alpha.jp2", "convert", "-alpha set -channel A -fx 'j/h' +channel -depth 8", 0},
};

// The pictures are made once for the suite: each takes seconds to encode.
class PictureStopPointsOneTileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new kytest::TempDir();
        Jpeg2000Picture::setStepPixels(uint64_t(1) << 18);
    }
    static void TearDownTestSuite() {
        Jpeg2000Picture::setStepPixels(0);
        delete dir;
        dir = nullptr;
        made.clear();
    }
    void SetUp() override { KY_REQUIRE_TOOLS("convert", "opj_compress"); }
    // The file of c, made the first time it is asked for.
    static std::string make(const OneTileCase& c) {
        const std::string noise = dir->file("noise.ppm");
        if (made.empty()) {
            EXPECT_EQ(kytest::runCommand("convert -size 1024x2048 gradient:navy-orange -attenuate 0.2 +noise Gaussian "
                                         "-depth 8 '" +
                                         noise + "'"),
                      0);
        }
        const std::string path = dir->file(c.file);
        if (std::find(made.begin(), made.end(), path) != made.end()) return path;
        const std::string command =
            std::string(c.tool) == "convert"
                ? "convert '" + noise + "' " + c.options + " '" + path + "'"
                : "opj_compress -i '" + noise + "' -o '" + path + "' " + c.options + " >/dev/null";
        EXPECT_EQ(kytest::runCommand(command), 0) << command;
        made.push_back(path);
        return path;
    }
    static kytest::TempDir* dir;
    static std::vector<std::string> made;
};

kytest::TempDir* PictureStopPointsOneTileTest::dir = nullptr;
std::vector<std::string> PictureStopPointsOneTileTest::made;

TEST_F(PictureStopPointsOneTileTest, DecodesInBandsToTheWholeTileReading) {
    for (const OneTileCase& c : kOneTile) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c);
        const std::vector<uint8_t> reference = kytest::magickRGBA(path);
        ASSERT_EQ(reference.size(), size_t(1024) * 2048 * 4);
        std::vector<uint8_t> decoded;
        gStepTimes.clear();
        double start = 0.0;
        double end = 0.0;
        gStop = false;
        gSteps = 0;
        gStopAtStep = -1;
        DecodeStop::setStepHook(&timeStep);
        {
            DecodeStop::Scope scope(&gStop);
            start = threadSeconds();
            decoded = loadTopDown(path);
            end = threadSeconds();
        }
        DecodeStop::setStepHook(nullptr);
        ASSERT_EQ(decoded.size(), reference.size());
        EXPECT_LE(kytest::largestDifference(decoded, reference), c.tolerance);
        // The work between two questions (or before the first, or after the last) is at most half
        // the decoding's: the tile is decoded in several steps, not in one.
        ASSERT_GE(gStepTimes.size(), size_t(3));
        double longest = gStepTimes.front() - start;
        for (size_t i = 1; i < gStepTimes.size(); ++i) longest = std::max(longest, gStepTimes[i] - gStepTimes[i - 1]);
        longest = std::max(longest, end - gStepTimes.back());
        EXPECT_LT(longest, 0.5 * (end - start)) << "of " << (end - start) << " s in " << gStepTimes.size() << " steps";
    }
}

TEST_F(PictureStopPointsOneTileTest, AskedToStopBetweenBandsGivesNothingAndSaysNoFailure) {
    for (const OneTileCase& c : kOneTile) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c);
        expectStopsQuietlyAt(path, 2);
    }
}

}  // namespace
