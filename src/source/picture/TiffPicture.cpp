#include "source/picture/TiffPicture.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"

namespace Orrin::Core {

namespace {

// The most one allocation of libtiff may take while it reads a header, and at least while it
// decodes. A strip or tile may hold a whole picture, so a decoding allows what the picture's
// samples take as stored (one strip of a 16384 x 8192 RGB picture takes 384 MiB), up to what four
// 32-bit samples a pixel take: the pixels themselves are held to the loader's budget before any is
// decoded, so the allocation stays bounded by the picture's own size.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t(256) << 20;
constexpr uint64_t kMaxStoredBytesPerPixel = 16;

// libtiff reports through process-wide handlers that print to standard error unless replaced. Its
// notes go to the debug log: an error comes with a file the loader then refuses with a line of its
// own naming the file, which is the one a user reads first.
void tiffNote(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    WYLogDebug("libtiff %s: %s", module != nullptr ? module : "", text);
}
void tiffWarning(const char* module, const char* format, va_list args) { tiffNote(module, format, args); }
void tiffError(const char* module, const char* format, va_list args) { tiffNote(module, format, args); }

void routeTiffNotes() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(tiffWarning);
        TIFFSetErrorHandler(tiffError);
    });
}

// libtiff's reading calls over bytes in memory.
struct Source {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    uint64_t at = 0;
};

tmsize_t readSource(thandle_t handle, void* buffer, tmsize_t count) {
    auto* source = static_cast<Source*>(handle);
    if (count <= 0 || source->at >= source->length) return 0;
    const uint64_t got = std::min<uint64_t>(uint64_t(count), source->length - source->at);
    std::memcpy(buffer, source->bytes + source->at, static_cast<size_t>(got));
    source->at += got;
    return static_cast<tmsize_t>(got);
}
tmsize_t writeSource(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekSource(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<Source*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->at;
    if (whence == SEEK_END) base = source->length;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->at = base + offset;
    return source->at;
}
int closeSource(thandle_t) { return 0; }
toff_t sizeOfSource(thandle_t handle) { return static_cast<Source*>(handle)->length; }
int mapSource(thandle_t, void**, toff_t*) { return 0; }
void unmapSource(thandle_t, void*, toff_t) {}

// An open TIFF over bytes, closed at the end of its scope.
class OpenTiff {
public:
    OpenTiff(const uint8_t* bytes, size_t length, tmsize_t maxAllocation = kMaxTiffAllocation) {
        routeTiffNotes();
        mSource.bytes = bytes;
        mSource.length = bytes != nullptr ? length : 0;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) return;
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAllocation);
        // "m": no memory mapping (the bytes are already in memory).
        mTiff = TIFFClientOpenExt("picture", "rm", &mSource, readSource, writeSource, seekSource, closeSource,
                                  sizeOfSource, mapSource, unmapSource, options);
        TIFFOpenOptionsFree(options);
    }
    ~OpenTiff() {
        if (mTiff != nullptr) TIFFClose(mTiff);
    }
    OpenTiff(const OpenTiff&) = delete;
    OpenTiff& operator=(const OpenTiff&) = delete;
    TIFF* get() const { return mTiff; }

    // Uncompressed tiles are read through a buffer of exactly a tile's bytes: libtiff 4.5.0 refuses
    // such a tile whenever its own buffer, which it rounds up to a multiple of 1024 bytes, is not a
    // tile's size ("Invalid tile byte count"), so a valid picture of 16 x 16 RGB tiles would be
    // refused. The buffer lives as long as the TIFF, which does not free it.
    void readUncompressedTilesExactly() {
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(mTiff, TIFFTAG_COMPRESSION, &compression);
        const tmsize_t tileBytes = TIFFIsTiled(mTiff) != 0 ? TIFFTileSize(mTiff) : 0;
        if (compression != COMPRESSION_NONE || tileBytes <= 0 || tileBytes % 1024 == 0) return;
        mTileBuffer.resize(size_t(tileBytes));
        TIFFReadBufferSetup(mTiff, mTileBuffer.data(), tileBytes);
    }

private:
    Source mSource;
    std::vector<uint8_t> mTileBuffer;
    TIFF* mTiff = nullptr;
};

bool readHeader(TIFF* tiff, DecodedPicture& out, std::string& why) {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (tiff == nullptr || TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0 || width > INT32_MAX ||
        height > INT32_MAX) {
        why = "not a TIFF picture that can be read";
        return false;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    return true;
}

// The most one allocation of libtiff may take while decoding the picture: what its samples take
// as stored, within kMaxStoredBytesPerPixel a pixel, and never less than for a header.
tmsize_t decodingAllocation(const uint8_t* bytes, size_t length) {
    const OpenTiff header(bytes, length);
    DecodedPicture size;
    std::string why;
    if (!readHeader(header.get(), size, why)) return kMaxTiffAllocation;
    uint16_t samples = 1;
    uint16_t bits = 8;
    TIFFGetFieldDefaulted(header.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(header.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    const uint64_t perPixel =
        std::min<uint64_t>(uint64_t(samples) * ((uint64_t(bits) + 7) / 8), kMaxStoredBytesPerPixel);
    // A row's worth more for padding and a strip's last rows.
    const uint64_t stored = uint64_t(size.width) * (uint64_t(size.height) + 1) * perPixel;
    return std::max(kMaxTiffAllocation, static_cast<tmsize_t>(std::min<uint64_t>(stored, uint64_t(INT64_MAX))));
}

// The rows read between two questions whether the decoding is to stop: a strip's, or a row of
// tiles'.
uint32_t rowsPerBand(TIFF* tiff, uint32_t height) {
    uint32_t rows = height;
    if (TIFFIsTiled(tiff) != 0) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return std::clamp<uint32_t>(rows, 1, height);
}

// The rows of a picture stored as one strip read between two questions whether the decoding is to
// stop: libtiff decodes such a strip's rows in order, one scanline after another, compressed or not.
constexpr uint32_t kScanlinesBetweenStopChecks = 16;

// Whether the picture is one strip that libtiff reads by scanlines and converts with the routine
// of its RGBA reading: samples interleaved, and no YCbCr subsampled in blocks of rows.
bool readsByScanlines(TIFF* tiff, const TIFFRGBAImage& image) {
    if (TIFFIsTiled(tiff) != 0 || TIFFNumberOfStrips(tiff) != 1 || image.isContig == 0 || image.put.contig == nullptr ||
        image.height <= kScanlinesBetweenStopChecks)
        return false;
    if (image.photometric != PHOTOMETRIC_YCBCR) return true;
    uint16_t across = 1;
    uint16_t down = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
    return across == 1 && down == 1;
}

// libtiff's pixels (R, G, B, A in memory, colour multiplied by any associated alpha) as straight
// B, G, R, A in place.
void toStraightBgra(unsigned char* pixels, size_t count, bool premultiplied) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + i * 4;
        std::swap(p[0], p[2]);
        const unsigned a = p[3];
        if (premultiplied && a != 0 && a != 255) {
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
}

}  // namespace

bool TiffPicture::readSize(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    const OpenTiff tiff(bytes, length);
    return readHeader(tiff.get(), out, why);
}

bool TiffPicture::decode(const uint8_t* bytes, size_t length, DecodedPicture& out, std::string& why) {
    OpenTiff tiff(bytes, length, decodingAllocation(bytes, length));
    if (!readHeader(tiff.get(), out, why)) return false;
    // libtiff's RGBA reading multiplies unassociated (straight) alpha into the colour, which costs
    // precision where alpha is low: such alpha is called associated for the reading, so that the
    // samples come as stored.
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    bool straight = false;
    if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 && extraCount >= 1 &&
        extraKinds != nullptr && extraKinds[0] == EXTRASAMPLE_UNASSALPHA) {
        std::vector<uint16_t> kinds(extraKinds, extraKinds + extraCount);
        kinds[0] = EXTRASAMPLE_ASSOCALPHA;
        straight = TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, extraCount, kinds.data()) == 1;
    }
    tiff.readUncompressedTilesExactly();
    char message[1024] = {};
    TIFFRGBAImage image{};
    // Stop on error: a strip or tile that cannot be read or decoded fails the reading, where
    // libtiff would otherwise go on and leave its rows as the buffer held them (another tile's
    // pixels, or black).
    if (TIFFRGBAImageOK(tiff.get(), message) != 1 || TIFFRGBAImageBegin(&image, tiff.get(), 1, message) != 1) {
        why = std::string("the picture's kind cannot be read: ") + message;
        return false;
    }
    // The rows as stored, top first: the loader applies the orientation, turns included.
    image.req_orientation = ORIENTATION_TOPLEFT;
    image.orientation = ORIENTATION_TOPLEFT;
    const bool premultiplied = image.alpha != 0 && !straight;
    if (!out.allocate(out.width, out.height)) {
        TIFFRGBAImageEnd(&image);
        why = "out of memory";
        return false;
    }
    // The picture is read a band of whole strips or tiles at a time (a band within a strip would
    // decode the strip again from its start), asking between bands whether the decoding is to
    // stop. Each band reads as the same rows of one reading of the whole picture.
    // A picture of one strip is read by scanlines instead, a band of them at a time, each band
    // converted by the routine the RGBA reading would convert it with.
    const bool byScanlines = readsByScanlines(tiff.get(), image);
    const uint32_t band = byScanlines ? kScanlinesBetweenStopChecks : rowsPerBand(tiff.get(), image.height);
    std::vector<unsigned char> scanlines;
    const tmsize_t scanlineBytes = byScanlines ? TIFFScanlineSize(tiff.get()) : 0;
    bool read = !byScanlines || scanlineBytes > 0;
    if (read && byScanlines) scanlines.resize(size_t(scanlineBytes) * band);
    bool stopped = false;
    for (uint32_t row = 0; row < image.height && read; row += band) {
        if (DecodeStop::requested()) {
            stopped = true;
            break;
        }
        const uint32_t rows = std::min(band, image.height - row);
        unsigned char* first = out.pixels + size_t(row) * size_t(out.width) * 4;
        if (byScanlines) {
            for (uint32_t i = 0; i < rows && read; ++i) {
                read =
                    TIFFReadScanline(tiff.get(), scanlines.data() + size_t(i) * size_t(scanlineBytes), row + i, 0) == 1;
            }
            // Rows top first, each following the one before in both buffers (no skew).
            if (read) {
                image.put.contig(&image, reinterpret_cast<uint32_t*>(first), 0, row, image.width, rows, 0, 0,
                                 scanlines.data());
            }
        } else {
            image.row_offset = static_cast<int>(row);
            read = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(first), image.width, rows) == 1;
        }
        if (read) toStraightBgra(first, size_t(out.width) * rows, premultiplied);
    }
    TIFFRGBAImageEnd(&image);
    if (stopped || !read) {
        why = stopped ? "stopped" : "the picture's data cannot be decoded";
        return false;
    }
    return true;
}

}  // namespace Orrin::Core
