// The picture decoders that stop between steps when their thread's decoding is asked to
// (DecodeStop): WebP (still and an animation's first frame), TIFF in strips, in one strip and in
// tiles, BMP and TGA (FFmpeg's decoders), JPEG 2000 in tiles and in one large tile (openjpeg's),
// and a GIF's first picture and its frames (giflib).
// Decoded in their steps they give the pixels of a one-call reading (ImageMagick's, giflib's
// whole-file reading); asked to stop midway they give nothing, count the decode as abandoned and
// say no failure.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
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

// ---- the work between two questions ----

// The process's resident memory in bytes (/proc/self/statm); 0 when it cannot be read.
int64_t residentBytes() {
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    long long size = 0;
    long long resident = 0;
    const int read = std::fscanf(file, "%lld %lld", &size, &resident);
    std::fclose(file);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

// The most resident memory grew between two questions of the decodes under test (from the start
// of the decode to its first question included).
std::atomic<int64_t> gResidentAtLastQuestion{0};
std::atomic<int64_t> gLargestGrowth{0};

void measureGrowth(const std::atomic<bool>&) {
    const int64_t now = residentBytes();
    gLargestGrowth = std::max(gLargestGrowth.load(), now - gResidentAtLastQuestion.load());
    gResidentAtLastQuestion = now;
}

// What a step may take: a band is at most a MiB or 16 rows (192 KiB here); 3 MiB leaves room for the
// allocator's own memory. A sanitizer's shadow memory grows with what the work touches (the thread
// sanitizer's several bytes for each byte): its builds allow eight times as much, still a fraction
// of the picture.
int64_t bandAllowance() {
    constexpr int64_t kAllowance = int64_t(3) << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return kAllowance * 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return kAllowance * 8;
#endif
#endif
    return kAllowance;
}

struct LargePictureCase {
    const char* name;
    const char* file;
    // ImageMagick's options making the file from the large noise picture.
    const char* options;
};

// A picture's decoding takes fresh memory as it goes (the file read, the decoder's copy of it,
// the decoded rows, the converted rows): what a step takes between two questions whether the
// decoding is to stop tells how much of the decode it does. Reading the file, copying it for the
// decoder or decoding it in one call takes the picture's size in one step; in steps, a step takes a
// band. Pictures of 3,072 x 1,536 noise (18 MiB decoded, 13 to 18 MiB files; the GIF 5 MiB).
TEST(PictureStopPointsLargeTest, BetweenTwoQuestionsADecodeTakesABandNotThePicture) {
    KY_REQUIRE_TOOLS("convert");
    const LargePictureCase cases[] = {
        {"bmp", "large.bmp", "BMP3:"},
        {"bmp with alpha", "alpha.bmp", "-alpha set -channel A -evaluate set 60% +channel BMP:"},
        {"tga", "large.tga", ""},
        {"run-length tga", "rle.tga", "-compress RLE "},
        {"gif read as a still", "still.gif", "-colorspace gray "},
        {"interlaced gif read as a still", "interlaced.gif", "-colorspace gray -interlace Line "},
    };
    kytest::TempDir dir;
    const std::string noise = dir.file("noise.ppm");
    ASSERT_EQ(kytest::runCommand("convert -size 3072x1536 xc: +noise Random -depth 8 '" + noise + "'"), 0);
    for (const LargePictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        ASSERT_EQ(kytest::runCommand("convert '" + noise + "' -depth 8 " + std::string(c.options) + "'" + path + "'"),
                  0);
        std::vector<uint8_t> decoded;
        gLargestGrowth = 0;
        gStop = false;
        DecodeStop::setStepHook(&measureGrowth);
        {
            DecodeStop::Scope scope(&gStop);
            gResidentAtLastQuestion = residentBytes();
            decoded = loadTopDown(path);
        }
        DecodeStop::setStepHook(nullptr);
        ASSERT_EQ(decoded.size(), size_t(3072) * 1536 * 4);
        EXPECT_LT(gLargestGrowth.load(), bandAllowance());
    }
}

// A GIF read as a still is its first frame over the logical screen, as FFmpeg's GIF decoder drew it
// (the loader's reader before): the background colour, or white of alpha 0 where the frame has a
// transparent colour or the file no global colour table; an index beyond the colour map
// transparent black; a frame larger than the screen cut to it; interlaced rows in their place;
// a later frame not drawn.
struct StillGifCase {
    const char* name;
    int screenWidth, screenHeight, background;
    // The global colour table's entries (0: none), the frame's place and size, its own table's
    // entries (0: none) and the colours its indices cycle through.
    int globalColours;
    int left, top, width, height, localColours, indices;
    bool interlaced;
    // The graphic controls before the frame, each a transparent index or -1 (none), last holding.
    std::vector<int> controls;
    bool secondFrame;
    // The global table's header cut to its first two entries after writing (giflib writes no
    // index beyond its table), the frame's indices still reaching past them.
    bool globalTableCut;
};

GifColorType gifColour(int i, int salt) {
    return GifColorType{static_cast<GifByteType>(40 * i + salt), static_cast<GifByteType>(255 - 30 * i),
                        static_cast<GifByteType>((70 * i + 3 * salt) % 256)};
}

// Writes the case's GIF with giflib; false when giflib fails.
bool writeStillGif(const StillGifCase& c, const std::string& path) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    const auto makeMap = [](int colours, int salt) -> ColorMapObject* {
        if (colours == 0) return nullptr;
        std::vector<GifColorType> entries;
        for (int i = 0; i < colours; ++i) entries.push_back(gifColour(i, salt));
        return GifMakeMapObject(colours, entries.data());
    };
    ColorMapObject* global = makeMap(c.globalColours, 0);
    ColorMapObject* local = makeMap(c.localColours, 9);
    EGifSetGifVersion(gif, true);
    bool written = EGifPutScreenDesc(gif, c.screenWidth, c.screenHeight, 8, c.background, global) == GIF_OK;
    for (const int transparent : c.controls) {
        const GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 5, transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        written = written && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    for (int frame = 0; frame < (c.secondFrame ? 2 : 1); ++frame) {
        const int width = frame == 0 ? c.width : c.screenWidth;
        const int height = frame == 0 ? c.height : c.screenHeight;
        written = written && EGifPutImageDesc(gif, frame == 0 ? c.left : 0, frame == 0 ? c.top : 0, width, height,
                                              c.interlaced, frame == 0 ? local : nullptr) == GIF_OK;
        std::vector<GifByteType> line(static_cast<size_t>(width));
        for (int y = 0; y < height && written; ++y) {
            for (int x = 0; x < width; ++x) line[size_t(x)] = GifByteType((x * 7 + y * 3 + frame) % c.indices);
            written = EGifPutLine(gif, line.data(), width) == GIF_OK;
        }
    }
    written = EGifCloseFile(gif, &error) == GIF_OK && written;
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    if (written && c.globalTableCut) {
        // The screen descriptor's table size to two entries, and the entries after them dropped.
        std::vector<uint8_t> bytes = kytest::readBytes(path);
        if (bytes.size() < 13 + 12 || (bytes[10] & 0x87) != 0x81) return false;
        bytes[10] = static_cast<uint8_t>(bytes[10] & ~0x07);
        bytes.erase(bytes.begin() + 13 + 6, bytes.begin() + 13 + 12);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        written = std::fclose(file) == 0 && written;
    }
    return written;
}

TEST(PictureStopPointsStillGifTest, AStillGifIsItsFirstFrameAsFfmpegDrewIt) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const StillGifCase cases[] = {
        {"a frame smaller than the screen over the background",
         40,
         30,
         2,
         4,
         5,
         7,
         20,
         10,
         0,
         4,
         false,
         {},
         false,
         false},
        {"the same with a transparent colour", 40, 30, 2, 4, 5, 7, 20, 10, 0, 4, false, {1}, false, false},
        {"a local table and no global one", 40, 30, 2, 0, 5, 7, 20, 10, 4, 4, false, {}, false, false},
        {"a local table over the global one", 40, 30, 1, 4, 0, 0, 40, 30, 8, 8, false, {}, false, false},
        {"a frame past the screen's corner", 40, 30, 3, 4, 20, 15, 30, 20, 0, 4, false, {}, false, false},
        {"a frame taller than the screen", 40, 30, 3, 4, 0, 0, 40, 40, 0, 4, false, {}, false, false},
        {"an interlaced frame with a local table", 41, 31, 0, 8, 3, 2, 33, 27, 4, 4, true, {}, false, false},
        {"indices beyond the colour map", 40, 30, 1, 4, 5, 7, 20, 10, 0, 4, false, {}, false, true},
        {"a transparent index and a background beyond the map",
         40,
         30,
         9,
         4,
         5,
         7,
         20,
         10,
         0,
         4,
         false,
         {7},
         false,
         false},
        {"a background index beyond the map", 40, 30, 200, 8, 4, 4, 10, 10, 0, 8, false, {}, false, false},
        {"the last of two graphic controls holds", 40, 30, 1, 8, 0, 0, 40, 30, 0, 8, false, {-1, 5}, false, false},
        {"a later frame is not drawn", 40, 30, 1, 4, 5, 7, 20, 10, 0, 4, false, {}, true, false},
    };
    kytest::TempDir dir;
    int made = 0;
    for (const StillGifCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("still" + std::to_string(made++) + ".gif");
        ASSERT_TRUE(writeStillGif(c, path));
        const std::vector<uint8_t> reference = kytest::ffmpegFrame(path, 0, "rgba");
        ASSERT_EQ(reference.size(), size_t(c.screenWidth) * size_t(c.screenHeight) * 4);
        const std::vector<uint8_t> decoded = loadTopDown(path);
        ASSERT_EQ(decoded.size(), reference.size());
        EXPECT_TRUE(decoded == reference) << "largest difference " << kytest::largestDifference(decoded, reference);
    }
}

// A still GIF whose first frame's compressed data ends before its last row, its blocks whole (so
// that it is no file cut short), is refused with a line naming it, as a picture cut short is.
TEST(PictureStopPointsStillGifTest, AStillGifWhoseFrameDataEndsEarlyIsRefused) {
    kytest::TempDir dir;
    const std::string path = dir.file("short.gif");
    const StillGifCase whole{"", 40, 30, 1, 4, 0, 0, 40, 30, 0, 4, false, {}, false, false};
    ASSERT_TRUE(writeStillGif(whole, path));
    std::vector<uint8_t> bytes = kytest::readBytes(path);
    // The screen, its table, the frame's descriptor and the LZW code size; then the first data
    // block, cut to half its length and followed by the end of the image and the trailer.
    const size_t data = 13 + 12 + 10 + 1;
    ASSERT_GT(bytes.size(), data + 2);
    ASSERT_EQ(bytes[13 + 12], 0x2C);
    const uint8_t half = bytes[data] / 2;
    ASSERT_GT(half, 0);
    bytes[data] = half;
    bytes.resize(data + 1 + half);
    bytes.push_back(0x00);
    bytes.push_back(0x3B);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
    std::vector<uint8_t> decoded = {1};
    const std::string log = kytest::captureLog([&] { decoded = loadTopDown(path); });
    EXPECT_TRUE(decoded.empty());
    EXPECT_NE(log.find("short.gif"), std::string::npos) << log;
}

}  // namespace
