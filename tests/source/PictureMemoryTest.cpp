// What a picture costs to read is bounded by its pixels: an animated WebP's first frame costs what
// a still of its canvas costs, a PNG chunk claiming a gibibyte reserves nothing like it, and a
// TIFF stored as one strip decodes whatever the strip's size, within the pixel budget. Peaks are
// read from the process's own high-water mark (getrusage), taken before and after each reading:
// each test runs as a process of its own, so the mark before is the test's small start; the PNG's
// is the address space a child process reserves, which holds untouched allocations too.
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "source/ImageLoader.h"
#include "source/picture/RgbTiff.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// The process's peak resident size so far, in MiB.
int64_t peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) / 1024;
}

void putLittle(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void putBig(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// A RIFF chunk: its four-character name, its length, its bytes and a pad byte to an even length.
void putChunk(std::vector<uint8_t>& out, const char* name, const std::vector<uint8_t>& body) {
    out.insert(out.end(), name, name + 4);
    putLittle(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) out.push_back(0);
}

// The chunk named name of a RIFF file's bytes (its body), or empty.
std::vector<uint8_t> riffChunk(const std::vector<uint8_t>& file, const char* name) {
    for (size_t at = 12; at + 8 <= file.size();) {
        const size_t length =
            size_t(file[at + 4]) | size_t(file[at + 5]) << 8 | size_t(file[at + 6]) << 16 | size_t(file[at + 7]) << 24;
        if (std::equal(name, name + 4, file.begin() + static_cast<std::ptrdiff_t>(at)) &&
            at + 8 + length <= file.size())
            return {file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length)};
        at += 8 + length + (length % 2);
    }
    return {};
}

TEST(PictureMemoryTest, AnimatedWebpCanvasCostsWhatAStillOfItsSizeCosts) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    // ImageMagick's lossless 4 x 2 red picture gives the frame's bitstream.
    const std::string still = dir.file("red.webp");
    ASSERT_EQ(kytest::runCommand("convert -size 4x2 xc:red -define webp:lossless=true '" + still + "'"), 0);
    const std::vector<uint8_t> frame = riffChunk(kytest::readBytes(still), "VP8L");
    ASSERT_FALSE(frame.empty());
    // An animation of one frame at (100, 50) over a 16382 x 8192 canvas (even offsets, as WebP
    // stores them halved).
    const int canvasWidth = 16382, canvasHeight = 8192, x = 100, y = 50;
    std::vector<uint8_t> vp8x = {0x12, 0, 0, 0};  // animation and alpha
    putLittle(vp8x, canvasWidth - 1, 3);
    putLittle(vp8x, canvasHeight - 1, 3);
    std::vector<uint8_t> anim;
    putLittle(anim, 0, 4);  // background colour
    putLittle(anim, 0, 2);  // loops
    std::vector<uint8_t> anmf;
    putLittle(anmf, x / 2, 3);
    putLittle(anmf, y / 2, 3);
    putLittle(anmf, 4 - 1, 3);
    putLittle(anmf, 2 - 1, 3);
    putLittle(anmf, 100, 3);  // duration
    anmf.push_back(0);
    putChunk(anmf, "VP8L", frame);
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
    putChunk(body, "VP8X", vp8x);
    putChunk(body, "ANIM", anim);
    putChunk(body, "ANMF", anmf);
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    putLittle(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    ASSERT_LT(file.size(), 200u);

    const int64_t before = peakMiB();
    int width = 0, height = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels =
        ImageLoader::instance()->load(file.data(), unsigned(file.size()), width, height, format, bottomUp);
    const int64_t peak = peakMiB() - before;
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, canvasWidth);
    ASSERT_EQ(height, canvasHeight);
    // B, G, R, A rows bottom first: the frame red, the canvas around it transparent.
    const auto at = [&](int px, int py) { return pixels + (size_t(height - 1 - py) * size_t(width) + size_t(px)) * 4; };
    EXPECT_EQ(at(x, y)[2], 255);
    EXPECT_EQ(at(x, y)[3], 255);
    EXPECT_EQ(at(x + 3, y + 1)[2], 255);
    EXPECT_EQ(at(x - 1, y)[3], 0);
    EXPECT_EQ(at(x + 4, y + 1)[3], 0);
    EXPECT_EQ(at(0, 0)[3], 0);
    std::free(pixels);
    // The canvas itself takes 512 MiB; the animation decoder's state would take as much twice more.
    const int64_t canvasMiB = int64_t(canvasWidth) * canvasHeight * 4 >> 20;
    EXPECT_LT(peak, canvasMiB + canvasMiB / 4) << "peak " << peak << " MiB";
}

// The growth of the address space of a child process over work, in MiB: its peak (VmPeak) after
// the work over its size before (a forked child's peak starts at its size). A reader that
// allocates what a header claims shows here even when it touches none of it, which the resident
// peak never sees.
int64_t reservedGrowthMiB(const std::function<void()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(ends[0]);
        const auto field = [](const char* name) {
            std::FILE* status = std::fopen("/proc/self/status", "r");
            long kb = -1;
            char line[256];
            while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
                if (std::strncmp(line, name, std::strlen(name)) == 0) kb = std::atol(line + std::strlen(name));
            }
            if (status != nullptr) std::fclose(status);
            return kb;
        };
        const long before = field("VmSize:");
        work();
        const int64_t growth = before < 0 ? -1 : int64_t(field("VmPeak:") - before) / 1024;
        const bool sent = ::write(ends[1], &growth, sizeof growth) == ssize_t(sizeof growth);
        std::_Exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    int64_t growth = -1;
    if (::read(ends[0], &growth, sizeof growth) != ssize_t(sizeof growth)) growth = -1;
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

TEST(PictureMemoryTest, PngChunkClaimingAGibibyteReservesNothingLikeIt) {
    // An 85-byte 1 x 1 PNG whose eXIf chunk claims 1 GiB and holds 44 bytes: libpng allocates an
    // eXIf chunk's length before reading it, past its own limit on a chunk's size.
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putBig(file, 13);
    for (const char c : std::string("IHDR")) file.push_back(uint8_t(c));
    putBig(file, 1);
    putBig(file, 1);
    file.insert(file.end(), {8, 6, 0, 0, 0});
    putBig(file, 0x1F15C489);  // the header's CRC
    putBig(file, 1u << 30);
    for (const char c : std::string("eXIfMM\0*\0\0\0\x08", 12)) file.push_back(uint8_t(c));
    file.resize(85, 0);
    // The size query (how a user's file is checked before any work) and the decoding: whether the
    // size reads or the file is refused as cut short, no room for the chunk is made.
    const struct {
        const char* name;
        std::function<void()> work;
    } cases[] = {
        {"size query",
         [&] {
             int width = 0, height = 0;
             ImageLoader::instance()->getImageInfo(file.data(), unsigned(file.size()), width, height);
         }},
        {"decoding",
         [&] {
             int width = 0, height = 0;
             ColorFormat format = ColorFormatUnknown;
             bool bottomUp = false;
             std::free(
                 ImageLoader::instance()->load(file.data(), unsigned(file.size()), width, height, format, bottomUp));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t growth = reservedGrowthMiB(c.work);
        ASSERT_GE(growth, 0);
        EXPECT_LT(growth, 128) << growth << " MiB reserved";
    }
}

TEST(PictureMemoryTest, OneStripTiffWithinThePixelBudgetDecodes) {
    // 16384 x 8192 RGB, LZW, one strip of 384 MiB decoded, written by libtiff row by row: dark blue
    // with one row of white in the middle.
    kytest::TempDir dir;
    const std::string path = dir.file("strip.tif");
    const uint32_t width = 16384, height = 8192;
    {
        TIFF* tiff = kytest::openRgbTiff(path, width, height, COMPRESSION_LZW);
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        std::vector<uint8_t> row(size_t(width) * 3);
        for (uint32_t y = 0; y < height; ++y) {
            for (size_t i = 0; i < row.size(); i += 3) {
                const bool white = y == height / 2;
                row[i] = white ? 255 : 0;
                row[i + 1] = white ? 255 : 0;
                row[i + 2] = white ? 255 : 128;
            }
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
        }
        TIFFClose(tiff);
    }
    {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u);
        TIFFClose(tiff);
    }
    int w = 0, h = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, w, h, format, bottomUp);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, int(width));
    ASSERT_EQ(h, int(height));
    const auto at = [&](int px, int py) { return pixels + (size_t(h - 1 - py) * size_t(w) + size_t(px)) * 4; };
    EXPECT_EQ(at(0, 0)[0], 128);  // B, G, R, A
    EXPECT_EQ(at(0, 0)[2], 0);
    EXPECT_EQ(at(w - 1, h / 2)[2], 255);
    EXPECT_EQ(at(w - 1, h - 1)[0], 128);
    std::free(pixels);
}

}  // namespace
