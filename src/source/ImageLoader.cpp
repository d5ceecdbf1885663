#include "source/ImageLoader.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/WholeFile.h"
#include "source/PictureHeader.h"

namespace Orrin::Core {

ImageLoader* ImageLoader::mInst = nullptr;

namespace {

// The instance is first asked for on whichever thread loads a picture first: exporters and
// decoders ask on threads of their own, several at once.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// The first read of a file whose header the loader reads itself, and the most a JPEG's segments
// before its first scan may take (real files hold a few kilobytes to a few megabytes there).
constexpr size_t kHeaderRead = 256 * 1024;
constexpr size_t kLongestJpegHeader = 64 * 1024 * 1024;
constexpr size_t kBmpHeaderRead = 4096;

// libtiff reports through process-wide handlers that print to standard error unless replaced. It
// calls a tag it does not know while FreeImage asks for every EXIF tag an "Internal error", dozens
// of lines for a TIFF ImageMagick writes: those notes go to the debug log; other errors, which
// come with a file the loader then refuses, are warnings.
void tiffNote(const char* module, const char* format, va_list args, bool error) {
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    if (error && std::strstr(text, "unknown tag") == nullptr) {
        WYLogWarn("libtiff %s: %s", module != nullptr ? module : "", text);
    } else {
        WYLogDebug("libtiff %s: %s", module != nullptr ? module : "", text);
    }
}
void tiffWarning(const char* module, const char* format, va_list args) { tiffNote(module, format, args, false); }
void tiffError(const char* module, const char* format, va_list args) { tiffNote(module, format, args, true); }

void routeTiffNotes() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(tiffWarning);
        TIFFSetErrorHandler(tiffError);
    });
}

FREE_IMAGE_FORMAT formatOfFile(const std::string& path) {
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN) {
        fif = FreeImage_GetFIFFromFilename(path.c_str());
    }
    return fif;
}

// The picture formats a template or a user's photo can be. FreeImage reads many more, and some of its
// readers trust header sizes (a ten-byte icon asks for terabytes), so the rest are refused.
bool acceptedFormat(FREE_IMAGE_FORMAT fif, const char* path) {
    switch (fif) {
        case FIF_JPEG:
        case FIF_JP2:
        case FIF_PNG:
        case FIF_BMP:
        case FIF_GIF:
        case FIF_WEBP:
        case FIF_TIFF:
        case FIF_TARGA:
            return true;
        default:
            WYLogError("image(%s) format %d not accepted", path != nullptr ? path : "data", static_cast<int>(fif));
            return false;
    }
}

// An encoded picture, from a file (opened here) or from the caller's memory, read at any offset.
class EncodedPicture {
public:
    explicit EncodedPicture(const std::string& path) : mPath(path.c_str()), mFile(std::fopen(path.c_str(), "rb")) {
        if (mFile != nullptr && fseeko(mFile, 0, SEEK_END) == 0) {
            const off_t end = ftello(mFile);
            mLength = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
        mFilePosition = UINT64_MAX;
    }
    EncodedPicture(const unsigned char* bytes, unsigned int length)
        : mBytes(length > 0 ? bytes : nullptr), mLength(bytes != nullptr ? length : 0) {}
    ~EncodedPicture() {
        if (mFile != nullptr) std::fclose(mFile);
    }
    EncodedPicture(const EncodedPicture&) = delete;
    EncodedPicture& operator=(const EncodedPicture&) = delete;

    bool readable() const { return mFile != nullptr || mBytes != nullptr; }
    // The path, or null for a picture in memory: what log lines name.
    const char* path() const { return mPath; }
    uint64_t length() const { return mLength; }

    // Copies up to count bytes from offset; the number copied.
    size_t read(uint64_t offset, void* buffer, size_t count) {
        if (offset >= mLength) return 0;
        count = static_cast<size_t>(std::min<uint64_t>(count, mLength - offset));
        if (mBytes != nullptr) {
            std::memcpy(buffer, mBytes + offset, count);
            return count;
        }
        if (mFile == nullptr) return 0;
        if (mFilePosition != offset && fseeko(mFile, static_cast<off_t>(offset), SEEK_SET) != 0) {
            mFilePosition = UINT64_MAX;
            return 0;
        }
        const size_t got = std::fread(buffer, 1, count, mFile);
        mFilePosition = offset + got;
        return got;
    }

    // The first limit bytes (fewer when the picture is shorter).
    std::vector<uint8_t> prefix(uint64_t limit) {
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min(limit, mLength)));
        bytes.resize(read(0, bytes.data(), bytes.size()));
        return bytes;
    }

private:
    const char* mPath = nullptr;
    FILE* mFile = nullptr;
    uint64_t mFilePosition = 0;
    const unsigned char* mBytes = nullptr;
    uint64_t mLength = 0;
};

// What FreeImage reads of a picture: a rewritten start (the loader's own copy of the first bytes
// with what FreeImage must not parse taken out), then the picture's own bytes from tailFrom on. An
// empty start with tailFrom 0 is the picture as it is.
struct PictureReading {
    std::vector<uint8_t> head;
    uint64_t tailFrom = 0;
    // JPEG only: the size and orientation read by the loader itself.
    int width = 0;
    int height = 0;
    int orientation = 1;
};

// FreeImage's reading calls over a PictureReading and its EncodedPicture.
class SplicedStream {
public:
    SplicedStream(EncodedPicture& picture, const PictureReading& reading)
        : mPicture(picture),
          mHead(reading.head),
          mTailFrom(reading.tailFrom),
          mLength(reading.head.size() + (picture.length() - std::min(picture.length(), reading.tailFrom))) {
        mIo.read_proc = &SplicedStream::read;
        mIo.write_proc = nullptr;
        mIo.seek_proc = &SplicedStream::seek;
        mIo.tell_proc = &SplicedStream::tell;
    }
    FREE_IMAGE_FORMAT format() {
        mPosition = 0;
        return FreeImage_GetFileTypeFromHandle(&mIo, this, 0);
    }
    FIBITMAP* load(FREE_IMAGE_FORMAT fif, int flags) {
        mPosition = 0;
        return FreeImage_LoadFromHandle(fif, &mIo, this, flags);
    }

private:
    static unsigned DLL_CALLCONV read(void* buffer, unsigned size, unsigned count, fi_handle handle) {
        auto* self = static_cast<SplicedStream*>(handle);
        if (size == 0 || count == 0) return 0;
        const uint64_t wanted = uint64_t(size) * count;
        auto* out = static_cast<uint8_t*>(buffer);
        uint64_t done = 0;
        while (done < wanted && self->mPosition < self->mLength) {
            size_t got = 0;
            const uint64_t want = wanted - done;
            if (self->mPosition < self->mHead.size()) {
                got = static_cast<size_t>(std::min<uint64_t>(want, self->mHead.size() - self->mPosition));
                std::memcpy(out + done, self->mHead.data() + self->mPosition, got);
            } else {
                got = self->mPicture.read(self->mTailFrom + (self->mPosition - self->mHead.size()), out + done,
                                          static_cast<size_t>(want));
                if (got == 0) break;
            }
            done += got;
            self->mPosition += got;
        }
        return static_cast<unsigned>(done / size);
    }
    static int DLL_CALLCONV seek(fi_handle handle, long offset, int origin) {
        auto* self = static_cast<SplicedStream*>(handle);
        int64_t base = 0;
        if (origin == SEEK_CUR) {
            base = static_cast<int64_t>(self->mPosition);
        } else if (origin == SEEK_END) {
            base = static_cast<int64_t>(self->mLength);
        } else if (origin != SEEK_SET) {
            return -1;
        }
        if (offset < 0 && -static_cast<int64_t>(offset) > base) return -1;
        self->mPosition = static_cast<uint64_t>(base + offset);
        return 0;
    }
    static long DLL_CALLCONV tell(fi_handle handle) {
        return static_cast<long>(static_cast<SplicedStream*>(handle)->mPosition);
    }

    EncodedPicture& mPicture;
    const std::vector<uint8_t>& mHead;
    uint64_t mTailFrom;
    uint64_t mLength;
    uint64_t mPosition = 0;
    FreeImageIO mIo{};
};

void logRefusal(const char* path, const std::string& why) {
    WYLogError("image(%s): %s", path != nullptr ? path : "data", why.c_str());
}

// The failure line of a size query or a decoding, naming the file when there is one.
void logFailure(const char* path, bool sizeQuery) {
    if (path != nullptr) {
        WYLogError("image(%s) load failed!", path);
    } else if (sizeQuery) {
        WYLogError("image data load failed!");
    } else {
        WYLogError("image load failed!");
    }
}

// Reads what the loader reads of a picture's header itself and the start FreeImage is to be given
// instead of the picture's own. headerOnly: for a size query (a JPEG's size then needs no more).
// False (the reason logged) when the picture is refused before FreeImage sees it.
bool prepareReading(EncodedPicture& picture, FREE_IMAGE_FORMAT fif, bool headerOnly, PictureReading& reading) {
    if (!picture.readable()) {
        logRefusal(picture.path(), "the file cannot be read");
        return false;
    }
    if (fif == FIF_JPEG) {
        // FreeImage's JPEG reader parses the metadata segments (its EXIF reader trusts a
        // directory's entry count), so the loader reads the size and orientation itself and
        // gives the decoder the picture without those segments.
        std::vector<uint8_t> prefix;
        PictureHeader::Jpeg jpeg;
        std::string why;
        PictureHeader::Scan scan = PictureHeader::Scan::Truncated;
        for (const size_t limit : {kHeaderRead, kLongestJpegHeader}) {
            prefix = picture.prefix(limit);
            scan = PictureHeader::scanJpeg(prefix.data(), prefix.size(), jpeg, why);
            if (scan != PictureHeader::Scan::Truncated || prefix.size() == picture.length()) break;
        }
        if (scan == PictureHeader::Scan::Truncated) {
            why = prefix.size() == picture.length()
                      ? "the file ends before the picture's first scan"
                      : "more than " + std::to_string(kLongestJpegHeader >> 20) + " MiB before the first scan";
        }
        // A frame header that claims too large a picture is the reason given, read or not.
        if (const std::string refusal = ImageLoader::sizeRefusal(jpeg.width, jpeg.height);
            jpeg.width > 0 && !headerOnly && !refusal.empty()) {
            why = refusal;
        } else if (scan != PictureHeader::Scan::Read) {
            why = "not a JPEG that can be read: " + why;
        }
        if (scan != PictureHeader::Scan::Read) {
            logRefusal(picture.path(), why);
            return false;
        }
        reading.width = jpeg.width;
        reading.height = jpeg.height;
        reading.orientation = jpeg.orientation;
        if (!headerOnly) {
            reading.tailFrom = prefix.size();
            if (!PictureHeader::jpegWithoutMetadata(prefix.data(), prefix.size(), reading.head)) {
                reading.head = std::move(prefix);
            }
        }
        return true;
    }
    if (fif == FIF_WEBP) {
        // FreeImage's WebP reader gives an EXIF chunk to the same EXIF reader; the reader takes
        // the whole file into memory itself.
        std::vector<uint8_t> bytes = picture.prefix(picture.length());
        if (PictureHeader::webpWithoutExif(bytes.data(), bytes.size(), reading.head)) {
            reading.tailFrom = bytes.size();
        }
        return true;
    }
    if (fif == FIF_BMP) {
        const std::vector<uint8_t> header = picture.prefix(kBmpHeaderRead);
        if (PictureHeader::bmpWithClassicHeader(header.data(), header.size(), reading.head)) {
            reading.tailFrom = header.size();
        }
        return true;
    }
    return true;
}

// The turn and mirror of an EXIF orientation applied to B, G, R, A rows stored bottom first:
// width and height become the upright picture's.
unsigned char* orientPixels(unsigned char* pixels, int& width, int& height, int orientation) {
    if (orientation <= 1 || orientation > 8) return pixels;
    const int w = width;
    const int h = height;
    const bool quarter = PictureHeader::turnsQuarter(orientation);
    const int outWidth = quarter ? h : w;
    const int outHeight = quarter ? w : h;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (out == nullptr) {
        std::free(pixels);
        return nullptr;
    }
    for (int y = 0; y < outHeight; ++y) {
        unsigned char* row = out + size_t(outHeight - 1 - y) * size_t(outWidth) * 4;
        for (int x = 0; x < outWidth; ++x) {
            // The stored pixel shown at (x, y) of the upright picture, both counted from the top left.
            int sx = x;
            int sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                default:
                    sx = w - 1 - y;
                    sy = x;
                    break;  // 8
            }
            std::memcpy(row + size_t(x) * 4, pixels + (size_t(h - 1 - sy) * size_t(w) + size_t(sx)) * 4, 4);
        }
    }
    std::free(pixels);
    width = outWidth;
    height = outHeight;
    return out;
}

// A 16-bit grey picture (what FreeImage makes of a 16-bit grey PNG or TIFF, which its 32-bit
// conversion does not take) as 8-bit grey, each value rounded to the nearest of 256 levels.
FIBITMAP* greyTo8Bits(FIBITMAP* dib) {
    const unsigned w = FreeImage_GetWidth(dib);
    const unsigned h = FreeImage_GetHeight(dib);
    FIBITMAP* grey = FreeImage_Allocate(static_cast<int>(w), static_cast<int>(h), 8);
    if (grey == nullptr) return nullptr;
    RGBQUAD* palette = FreeImage_GetPalette(grey);
    for (unsigned i = 0; i < 256; ++i) {
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
        palette[i].rgbReserved = 0;
    }
    for (unsigned y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(dib, static_cast<int>(y)));
        BYTE* out = FreeImage_GetScanLine(grey, static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) out[x] = static_cast<BYTE>((uint32_t(in[x]) * 255 + 32767) / 65535);
    }
    return grey;
}

// Copies a decoded picture into a new B, G, R, A bottom-up buffer; unloads dib. Null (with the
// size message logged) for an empty picture.
unsigned char* takePixels(FIBITMAP* dib, const char* path, int& width, int& height, ColorFormat& format,
                          bool& bottomUp) {
    const unsigned int w = FreeImage_GetWidth(dib);
    const unsigned int h = FreeImage_GetHeight(dib);
    if (w == 0 || h == 0) {
        FreeImage_Unload(dib);
        if (path != nullptr) {
            WYLogError("image(%s) size = 0 !", path);
        } else {
            WYLogError("image size = 0 !");
        }
        return nullptr;
    }
    FIBITMAP* bits32 = dib;
    const FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(dib);
    const bool ready = FreeImage_GetImageType(dib) == FIT_BITMAP && FreeImage_GetBPP(dib) == 32 &&
                       (colorType == FIC_RGB || colorType == FIC_RGBALPHA);
    if (FreeImage_GetImageType(dib) == FIT_UINT16) {
        FIBITMAP* grey = greyTo8Bits(dib);
        bits32 = grey != nullptr ? FreeImage_ConvertTo32Bits(grey) : nullptr;
        if (grey != nullptr) FreeImage_Unload(grey);
    } else if (!ready) {
        bits32 = FreeImage_ConvertTo32Bits(dib);
    }
    unsigned char* pixels = nullptr;
    if (bits32 != nullptr) {
        const size_t rowBytes = static_cast<size_t>(w) * 4;
        pixels = static_cast<unsigned char*>(std::malloc(rowBytes * h));
        if (pixels != nullptr) {
            // Rows are copied one by one: FreeImage's scan lines may be padded.
            for (unsigned int y = 0; y < h; ++y) {
                std::memcpy(pixels + rowBytes * y, FreeImage_GetScanLine(bits32, static_cast<int>(y)), rowBytes);
            }
        }
    }
    if (bits32 != nullptr && bits32 != dib) {
        FreeImage_Unload(bits32);
    }
    FreeImage_Unload(dib);
    if (pixels == nullptr) {
        if (path != nullptr) {
            WYLogError("image(%s) load failed!", path);
        } else {
            WYLogError("image load failed!");
        }
        return nullptr;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = ColorFormatRGBA;
    bottomUp = true;
    return pixels;
}

// The format of a picture in memory, from its content.
FREE_IMAGE_FORMAT formatOfBytes(EncodedPicture& picture) {
    const PictureReading whole;
    return SplicedStream(picture, whole).format();
}

enum class Start {
    Unrecognised,  // a format not recognised or not accepted: nothing more is said
    Failed,        // refused before FreeImage reads it, or a format it cannot read
    Ready,
};

// The start of a size query or a decoding: the format accepted and the reading prepared.
Start startReading(EncodedPicture& picture, FREE_IMAGE_FORMAT fif, bool headerOnly, PictureReading& reading) {
    if (fif == FIF_UNKNOWN || !acceptedFormat(fif, picture.path())) return Start::Unrecognised;
    routeTiffNotes();
    return prepareReading(picture, fif, headerOnly, reading) && FreeImage_FIFSupportsReading(fif) ? Start::Ready
                                                                                                  : Start::Failed;
}

// The upright size; false (logged) when the picture cannot be read.
bool pictureInfo(EncodedPicture& picture, FREE_IMAGE_FORMAT fif, int& width, int& height) {
    PictureReading reading;
    const Start start = startReading(picture, fif, true, reading);
    if (start == Start::Unrecognised) return false;
    FIBITMAP* dib = nullptr;
    if (start == Start::Ready) {
        if (reading.width > 0) {
            const bool quarter = PictureHeader::turnsQuarter(reading.orientation);
            width = quarter ? reading.height : reading.width;
            height = quarter ? reading.width : reading.height;
            return true;
        }
        dib = SplicedStream(picture, reading).load(fif, FIF_LOAD_NOPIXELS);
    }
    if (dib == nullptr) {
        logFailure(picture.path(), true);
        return false;
    }
    width = static_cast<int>(FreeImage_GetWidth(dib));
    height = static_cast<int>(FreeImage_GetHeight(dib));
    FreeImage_Unload(dib);
    return true;
}

// FreeImage's JPEG load flags for a picture drawn at fitWidth x fitHeight: the size libjpeg may
// scale to on decoding (by 1/2, 1/4 or 1/8, the longer side no shorter than asked), chosen so that
// both sides stay at least as long as drawn. 0 (the whole picture) when it is not drawn smaller.
int jpegScaleFlags(const PictureReading& reading, int fitWidth, int fitHeight) {
    if (fitWidth <= 0 || fitHeight <= 0 || reading.width <= 0 || reading.height <= 0) return 0;
    const bool quarter = PictureHeader::turnsQuarter(reading.orientation);
    const double uprightWidth = quarter ? reading.height : reading.width;
    const double uprightHeight = quarter ? reading.width : reading.height;
    const double ratio = std::max(fitWidth / uprightWidth, fitHeight / uprightHeight);
    if (ratio >= 0.5) return 0;
    const double longer = std::max(uprightWidth, uprightHeight);
    const int asked = static_cast<int>(std::min(std::ceil(longer * ratio), 32767.0));
    return std::max(asked, 1) << 16;
}

// Decodes into a new B, G, R, A bottom-up buffer; null (logged) when it cannot. A fit smaller than
// the picture gives it at that size (ImageLoader::load).
unsigned char* decodePicture(EncodedPicture& picture, FREE_IMAGE_FORMAT fif, int& width, int& height,
                             ColorFormat& format, bool& bottomUp, int fitWidth, int fitHeight) {
    PictureReading reading;
    const Start start = startReading(picture, fif, false, reading);
    if (start == Start::Unrecognised) return nullptr;
    FIBITMAP* dib = nullptr;
    if (start == Start::Ready) {
        SplicedStream stream(picture, reading);
        // The size the header claims is checked before any pixel is decoded.
        uint64_t claimedWidth = static_cast<uint64_t>(reading.width);
        uint64_t claimedHeight = static_cast<uint64_t>(reading.height);
        bool header = reading.width > 0;
        if (!header) {
            if (FIBITMAP* sizes = stream.load(fif, FIF_LOAD_NOPIXELS)) {
                claimedWidth = FreeImage_GetWidth(sizes);
                claimedHeight = FreeImage_GetHeight(sizes);
                FreeImage_Unload(sizes);
                header = true;
            }
        }
        if (const std::string refusal = ImageLoader::sizeRefusal(claimedWidth, claimedHeight);
            header && !refusal.empty()) {
            logRefusal(picture.path(), refusal);
            return nullptr;
        }
        dib = stream.load(fif, fif == FIF_JPEG ? jpegScaleFlags(reading, fitWidth, fitHeight) : 0);
    }
    if (dib == nullptr) {
        logFailure(picture.path(), false);
        return nullptr;
    }
    unsigned char* pixels = takePixels(dib, picture.path(), width, height, format, bottomUp);
    if (pixels != nullptr) pixels = orientPixels(pixels, width, height, reading.orientation);
    if (pixels == nullptr || fitWidth <= 0 || fitHeight <= 0 || (fitWidth >= width && fitHeight >= height)) {
        return pixels;
    }
    const int toWidth = std::min(fitWidth, width);
    const int toHeight = std::min(fitHeight, height);
    pixels = ImageLoader::shrinkPixels(pixels, width, height, toWidth, toHeight);
    if (pixels == nullptr) {
        logFailure(picture.path(), false);
        return nullptr;
    }
    width = toWidth;
    height = toHeight;
    return pixels;
}

// The source pixels each of `to` pixels along a side of `from` covers, with the share of each:
// pixel i covers [i * from / to, (i + 1) * from / to), its weights summing to 1.
struct Coverage {
    std::vector<int> first;    // the first source pixel of each, and
    std::vector<int> count;    // how many it covers,
    std::vector<float> share;  // their shares, each pixel's after the one before's
    std::vector<size_t> at;    // where each pixel's shares start
};

Coverage coverageOf(int from, int to) {
    Coverage made;
    made.first.resize(static_cast<size_t>(to));
    made.count.resize(static_cast<size_t>(to));
    made.at.resize(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = i + 1 == to ? from : (i + 1) * step;
        const int first = static_cast<int>(std::floor(begin));
        const int last = std::min(static_cast<int>(std::ceil(end)), from);
        made.first[static_cast<size_t>(i)] = first;
        made.count[static_cast<size_t>(i)] = last - first;
        made.at[static_cast<size_t>(i)] = made.share.size();
        for (int j = first; j < last; ++j) {
            const double covered = std::min(end, j + 1.0) - std::max(begin, static_cast<double>(j));
            made.share.push_back(static_cast<float>(covered / (end - begin)));
        }
    }
    return made;
}

}  // namespace

unsigned char* ImageLoader::shrinkPixels(unsigned char* pixels, int fromWidth, int fromHeight, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > fromWidth || height > fromHeight) return pixels;
    if (width == fromWidth && height == fromHeight) return pixels;
    const Coverage across = coverageOf(fromWidth, width);
    const Coverage down = coverageOf(fromHeight, height);
    // Rows shrunk across first, colours weighted by alpha (B*a, G*a, R*a, a), then columns.
    std::vector<float> rows(static_cast<size_t>(width) * static_cast<size_t>(fromHeight) * 4);
    for (int y = 0; y < fromHeight; ++y) {
        const unsigned char* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(fromWidth) * 4;
        float* out = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            const size_t ux = static_cast<size_t>(x);
            const float* share = across.share.data() + across.at[ux];
            float b = 0, g = 0, r = 0, a = 0;
            for (int k = 0; k < across.count[ux]; ++k) {
                const unsigned char* p = in + static_cast<size_t>(across.first[ux] + k) * 4;
                const float weight = share[k] * p[3];
                b += weight * p[0];
                g += weight * p[1];
                r += weight * p[2];
                a += weight;
            }
            out[ux * 4] = b;
            out[ux * 4 + 1] = g;
            out[ux * 4 + 2] = r;
            out[ux * 4 + 3] = a;
        }
    }
    auto* shrunk =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (shrunk == nullptr) {
        std::free(pixels);
        return nullptr;
    }
    std::vector<float> sum(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        const size_t uy = static_cast<size_t>(y);
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* share = down.share.data() + down.at[uy];
        for (int k = 0; k < down.count[uy]; ++k) {
            const float* row = rows.data() + static_cast<size_t>(down.first[uy] + k) * static_cast<size_t>(width) * 4;
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += share[k] * row[i];
        }
        unsigned char* out = shrunk + uy * static_cast<size_t>(width) * 4;
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            const float a = sum[x * 4 + 3];
            const auto byte = [](float value) {
                return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
            };
            for (size_t c = 0; c < 3; ++c) out[x * 4 + c] = a > 0.0f ? byte(sum[x * 4 + c] / a) : 0;
            out[x * 4 + 3] = byte(a);
        }
    }
    std::free(pixels);
    return shrunk;
}

std::string ImageLoader::sizeRefusal(uint64_t width, uint64_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width > kMaxSide || height > kMaxSide) {
        return "a picture of " + size + " is larger than the loader accepts (at most " + std::to_string(kMaxSide) +
               " pixels a side)";
    }
    if (width * height > kMaxPixels) {
        const uint64_t mebibytes = (width * height * 4) >> 20;
        return "a picture of " + size + " is larger than the loader accepts: decoded it takes " +
               std::to_string(mebibytes) + " MiB, over the budget of " + std::to_string((kMaxPixels * 4) >> 20) +
               " MiB a picture";
    }
    return {};
}

ImageLoader::~ImageLoader() {
    const std::lock_guard<std::mutex> lock(instanceMutex());
    if (mInst == this) {
        mInst = nullptr;
    }
}

ImageLoader* ImageLoader::instance() {
    const std::lock_guard<std::mutex> lock(instanceMutex());
    if (mInst == nullptr) {
        mInst = new ImageLoader();
    }
    return mInst;
}

int ImageLoader::getImageType(const std::string& path) {
    switch (formatOfFile(path)) {
        case FIF_UNKNOWN:
            return ImageTypeUnknown;
        case FIF_JPEG:
            return ImageTypeJPEG;
        case FIF_JP2:
            return ImageTypeJP2;
        case FIF_BMP:
            return ImageTypeBMP;
        case FIF_GIF:
            return ImageTypeGIF;
        case FIF_PNG:
            return ImageTypePNG;
        default:
            return ImageTypeOther;
    }
}

bool ImageLoader::getImageInfo(const std::string& path, int& width, int& height) {
    EncodedPicture picture(path);
    return pictureInfo(picture, formatOfFile(path), width, height);
}

bool ImageLoader::getImageInfo(const unsigned char* bytes, unsigned int length, int& width, int& height) {
    EncodedPicture picture(bytes, length);
    return pictureInfo(picture, formatOfBytes(picture), width, height);
}

unsigned char* ImageLoader::load(const std::string& path, int& width, int& height, ColorFormat& format, bool& bottomUp,
                                 int fitWidth, int fitHeight) {
    EncodedPicture picture(path);
    return decodePicture(picture, formatOfFile(path), width, height, format, bottomUp, fitWidth, fitHeight);
}

unsigned char* ImageLoader::load(const unsigned char* bytes, unsigned int length, int& width, int& height,
                                 ColorFormat& format, bool& bottomUp, int fitWidth, int fitHeight) {
    EncodedPicture picture(bytes, length);
    return decodePicture(picture, formatOfBytes(picture), width, height, format, bottomUp, fitWidth, fitHeight);
}

bool ImageLoader::saveToPng(const unsigned char* pixels, int width, int height, int pitch, const std::string& path,
                            bool fastCompression) {
    if (pixels == nullptr || width <= 0 || height <= 0 || pitch < width * 4) {
        return false;
    }
    // FreeImage reads the caller's rows without writing them.
    FIBITMAP* dib =
        FreeImage_ConvertFromRawBits(const_cast<BYTE*>(pixels), width, height, pitch, 32, 0xFF0000, 0xFF00, 0xFF, TRUE);
    if (dib == nullptr) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < width; ++x) {
            std::swap(row[x * 4], row[x * 4 + 2]);
        }
    }
    const bool saved = saveBitmap(dib, FIF_PNG, fastCompression ? PNG_Z_BEST_SPEED : PNG_DEFAULT, path);
    FreeImage_Unload(dib);
    return saved;
}

bool ImageLoader::saveBitmap(FIBITMAP* bitmap, int format, int flags, const std::string& path) {
    if (bitmap == nullptr || path.empty()) return false;
    // FreeImage's own file writer ignores failed writes and never closes with a check: the picture
    // is encoded in memory and written by WholeFile.
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (memory == nullptr) return false;
    BYTE* bytes = nullptr;
    DWORD size = 0;
    const bool encoded = FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(format), bitmap, memory, flags) &&
                         FreeImage_AcquireMemory(memory, &bytes, &size) && size > 0;
    if (!encoded) WYLogError("ImageLoader: the picture for %s could not be encoded", path.c_str());
    const bool saved = encoded && WholeFile::write(path, bytes, size);
    FreeImage_CloseMemory(memory);
    return saved;
}

void ImageLoader::convertPixel(unsigned char* destination, const unsigned char* source, int width, int height, int) {
    if (destination == nullptr || source == nullptr || width <= 0 || height <= 0) {
        return;
    }
    std::memcpy(destination, source, static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
}

}  // namespace Orrin::Core
