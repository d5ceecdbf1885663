#include "source/ImageLoader.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/DecodeStop.h"
#include "foundation/DrawFailure.h"
#include "foundation/WholeFile.h"
#include "source/PictureHeader.h"
#include "source/picture/DecodedPicture.h"
#include "source/picture/GifPicture.h"
#include "source/picture/Jpeg2000Picture.h"
#include "source/picture/JpegPicture.h"
#include "source/picture/PictureCodec.h"
#include "source/picture/PictureKind.h"
#include "source/picture/PngPicture.h"
#include "source/picture/TiffPicture.h"
#include "source/picture/WebpPicture.h"

namespace Orrin::Core {

ImageLoader* ImageLoader::mInst = nullptr;

namespace {

// The instance is first asked for on whichever thread loads a picture first: exporters and
// decoders ask on threads of their own, several at once.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// A picture file is read whole before it is decoded; one longer than this is refused (a picture
// the loader accepts takes 512 MiB decoded: its encoding is not longer).
constexpr uint64_t kLongestFile = uint64_t(512) << 20;
// The bytes that tell a picture's kind.
constexpr size_t kKindBytes = 32;
// Bytes of a file read between two questions whether the decoding is to stop: a file of the
// largest picture is hundreds of MiB.
constexpr size_t kBytesBetweenStopChecks = size_t(1) << 20;
// Rows turned over between two such questions.
constexpr int kRowsBetweenStopChecks = 16;

// An encoded picture's bytes: a file read whole, or the caller's memory.
class EncodedPicture {
public:
    explicit EncodedPicture(const std::string& path) : mPath(path.c_str()) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            mWhy = "the file cannot be read";
            return;
        }
        off_t end = -1;
        if (fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
        if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) {
            mWhy = "the file cannot be read";
        } else if (static_cast<uint64_t>(end) > kLongestFile) {
            mWhy = "a file of " + std::to_string(end >> 20) + " MiB is longer than a picture the loader accepts";
        } else if (isGif(file, static_cast<size_t>(end))) {
            // A GIF is read from its file a piece at a time (its check that it is whole, then its
            // first frame): its animation's frames after the first can make it long.
            mGifFile = true;
            mLength = static_cast<size_t>(end);
            mReadable = true;
        } else {
            // Left unwritten until read, and read a band at a time: the room is taken as it is read.
            mFileBytes.reset(new (std::nothrow) uint8_t[std::max<size_t>(static_cast<size_t>(end), 1)]);
            const size_t length = static_cast<size_t>(end);
            size_t read = 0;
            while (mFileBytes != nullptr && read < length && !DecodeStop::requested()) {
                const size_t band = std::min(kBytesBetweenStopChecks, length - read);
                if (std::fread(mFileBytes.get() + read, 1, band, file) != band) break;
                read += band;
            }
            if (mFileBytes != nullptr && read == length) {
                mBytes = mFileBytes.get();
                mLength = length;
                mReadable = true;
            } else {
                mWhy = mFileBytes == nullptr ? "out of memory" : "the file cannot be read";
                mFileBytes.reset();
            }
        }
        std::fclose(file);
    }
    EncodedPicture(const unsigned char* bytes, unsigned int length)
        : mBytes(bytes), mLength(bytes != nullptr ? length : 0), mReadable(bytes != nullptr && length > 0) {}
    EncodedPicture(const EncodedPicture&) = delete;
    EncodedPicture& operator=(const EncodedPicture&) = delete;

    bool readable() const { return mReadable; }
    // Why the file could not be read.
    const std::string& why() const { return mWhy; }
    // The path, or null for a picture in memory: what log lines name.
    const char* path() const { return mPath; }
    const uint8_t* bytes() const { return mBytes; }
    size_t length() const { return mLength; }

    // A GIF file, read from the file rather than from bytes (bytes() is null).
    bool gifFile() const { return mGifFile; }

    // From the content; a file whose content does not tell is judged by its extension.
    PictureKind::Kind kind() const {
        if (mGifFile) return PictureKind::Gif;
        const PictureKind::Kind kind = PictureKind::fromContent(mBytes, mLength);
        if (kind != PictureKind::Unknown || mPath == nullptr) return kind;
        return PictureKind::fromExtension(mPath);
    }

private:
    // Whether the file's first bytes are a GIF's; the file rewound after.
    static bool isGif(FILE* file, size_t length) {
        uint8_t head[kKindBytes] = {};
        const size_t read = std::fread(head, 1, std::min(length, kKindBytes), file);
        std::rewind(file);
        return PictureKind::fromContent(head, read) == PictureKind::Gif;
    }

    const char* mPath = nullptr;
    bool mGifFile = false;
    std::unique_ptr<uint8_t[]> mFileBytes;
    const uint8_t* mBytes = nullptr;
    size_t mLength = 0;
    bool mReadable = false;
    std::string mWhy;
};

// Why the calling thread's last size query or decoding failed.
std::string& lastFailureOfThread() {
    thread_local std::string why;
    return why;
}

void logRefusal(const char* path, const std::string& why) {
    lastFailureOfThread() = why;
    WYLogError("image(%s): %s", path != nullptr ? path : "data", why.c_str());
}

// A file's picture that a drawing needed and could not have fails that drawing's job (when one
// collects its failures), named with why.
void reportDecodeFailure(const char* path, const std::string& why) {
    if (path != nullptr) DrawFailure::report(path, "cannot be drawn (" + why + ")");
}

// A reading that ended because the thread's decoding was asked to stop: nothing failed, nothing
// is said.
bool givenUp() {
    if (!DecodeStop::requested()) return false;
    DecodeStop::noteAbandoned();
    return true;
}

// The failure line of a size query or a decoding, naming the file when there is one.
void logFailure(const char* path, bool sizeQuery, const std::string& why) {
    lastFailureOfThread() = why;
    const char* detail = why.empty() ? "" : why.c_str();
    if (path != nullptr) {
        WYLogError("image(%s) load failed! %s", path, detail);
    } else if (sizeQuery) {
        WYLogError("image data load failed! %s", detail);
    } else {
        WYLogError("image load failed! %s", detail);
    }
}

// How much libjpeg may divide each side while decoding (1, 2, 4 or 8) for a picture drawn at
// fitWidth x fitHeight: the most that leaves both upright sides at least as long as drawn.
int jpegShrink(const DecodedPicture& stored, int fitWidth, int fitHeight) {
    if (fitWidth <= 0 || fitHeight <= 0) return 1;
    const bool quarter = PictureHeader::turnsQuarter(stored.orientation);
    const int uprightWidth = quarter ? stored.height : stored.width;
    const int uprightHeight = quarter ? stored.width : stored.height;
    for (const int shrink : {8, 4, 2}) {
        if ((uprightWidth + shrink - 1) / shrink >= fitWidth && (uprightHeight + shrink - 1) / shrink >= fitHeight)
            return shrink;
    }
    return 1;
}

// Whether a GIF file's blocks are all there (PictureHeader::gifWhole), walked a window at a time.
bool gifFileWhole(const char* path, std::string& why) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        why = "the file cannot be read";
        return false;
    }
    const bool whole = PictureHeader::gifWhole(
        file, [] { return DecodeStop::requested(); }, why);
    std::fclose(file);
    return whole;
}

// Reads a picture's stored size and orientation and, with pixels, decodes it (a JPEG drawn smaller
// than it is already scaled by its decoder). False, the reason logged, when it cannot be read or
// is refused; a size the loader does not accept is refused before any pixel is decoded.
bool readPicture(const EncodedPicture& picture, bool pixels, int fitWidth, int fitHeight, DecodedPicture& out) {
    lastFailureOfThread().clear();
    if (!picture.readable()) {
        if (givenUp()) return false;
        if (picture.path() != nullptr) logRefusal(picture.path(), picture.why());
        if (pixels) reportDecodeFailure(picture.path(), picture.why());
        return false;
    }
    const PictureKind::Kind kind = picture.kind();
    const uint8_t* bytes = picture.bytes();
    const size_t length = picture.length();
    std::string why;
    bool read = false;
    switch (kind) {
        case PictureKind::Unknown:
            // A size query is how callers ask whether a file is a picture at all (a video in a
            // slot, music): only a decoding, which needed a picture, says why it is refused.
            if (pixels) {
                const std::string why =
                    "not a picture the loader reads (it reads JPEG, PNG, WebP, TIFF, BMP, GIF, TGA and JPEG 2000)";
                logRefusal(picture.path(), why);
                reportDecodeFailure(picture.path(), why);
            }
            return false;
        case PictureKind::Jpeg:
            read = JpegPicture::readSize(bytes, length, out, why);
            break;
        case PictureKind::Png:
            read = PngPicture::readSize(bytes, length, out, why);
            break;
        case PictureKind::Webp:
            read = WebpPicture::readSize(bytes, length, out, why);
            break;
        case PictureKind::Tiff:
            read = TiffPicture::readSize(bytes, length, out, why);
            break;
        case PictureKind::Jpeg2000:
            read = Jpeg2000Picture::readSize(bytes, length, out, why);
            break;
        case PictureKind::Gif:
            // Decoded whole for its size as for its pixels, as the platform's kinds are. A GIF cut
            // short is refused before any work, as wherever a GIF is read.
            if (picture.gifFile()) {
                read = gifFileWhole(picture.path(), why) && GifPicture::decodeFile(picture.path(), out, why);
            } else {
                read = PictureHeader::gifWhole(bytes, length, why) && GifPicture::decode(bytes, length, out, why);
            }
            break;
        case PictureKind::Bmp:
        case PictureKind::Tga: {
            // The platform's decoders read these whole; the pixel budget holds before decoding.
            const PictureCodec::Kind codecKind =
                kind == PictureKind::Bmp ? PictureCodec::Kind::Bmp : PictureCodec::Kind::Tga;
            read = PictureCodec::decodeWith(codecKind, bytes, length, ImageLoader::kMaxPixels, out, why);
            if (read && out.pixels == nullptr) {
                why = "no pixels decoded";
                read = false;
            }
            break;
        }
    }
    if (!read) {
        if (givenUp()) return false;
        logFailure(picture.path(), !pixels, std::string(PictureKind::name(kind)) + ": " + why);
        if (pixels) reportDecodeFailure(picture.path(), std::string(PictureKind::name(kind)) + ": " + why);
        return false;
    }
    if (out.width <= 0 || out.height <= 0) {
        logRefusal(picture.path(), "a picture without pixels");
        if (pixels) reportDecodeFailure(picture.path(), "a picture without pixels");
        return false;
    }
    // A size query answers any size (its callers say why a picture is too large themselves); a
    // decoding refuses one the loader does not accept before any pixel is decoded.
    if (const std::string refusal = ImageLoader::sizeRefusal(uint64_t(out.width), uint64_t(out.height));
        pixels && !refusal.empty()) {
        logRefusal(picture.path(), refusal);
        reportDecodeFailure(picture.path(), refusal);
        return false;
    }
    if (!pixels || out.pixels != nullptr) return true;
    switch (kind) {
        case PictureKind::Jpeg:
            read = JpegPicture::decode(bytes, length, jpegShrink(out, fitWidth, fitHeight), out, why);
            break;
        case PictureKind::Png:
            read = PngPicture::decode(bytes, length, out, why);
            break;
        case PictureKind::Webp:
            read = WebpPicture::decode(bytes, length, out, why);
            break;
        case PictureKind::Tiff:
            read = TiffPicture::decode(bytes, length, out, why);
            break;
        case PictureKind::Jpeg2000:
            read = Jpeg2000Picture::decode(bytes, length, out, why);
            break;
        default:
            break;
    }
    if (!read || out.pixels == nullptr) {
        if (givenUp()) return false;
        logFailure(picture.path(), false, std::string(PictureKind::name(kind)) + ": " + why);
        reportDecodeFailure(picture.path(), std::string(PictureKind::name(kind)) + ": " + why);
        return false;
    }
    if (!out.warning.empty()) {
        WYLogWarn("image(%s): %s: %s", picture.path() != nullptr ? picture.path() : "data", PictureKind::name(kind),
                  out.warning.c_str());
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

// The upright size; false (logged) when the picture cannot be read.
bool pictureInfo(const EncodedPicture& picture, int& width, int& height) {
    DecodedPicture stored;
    if (!readPicture(picture, false, 0, 0, stored)) return false;
    const bool quarter = PictureHeader::turnsQuarter(stored.orientation);
    width = quarter ? stored.height : stored.width;
    height = quarter ? stored.width : stored.height;
    return true;
}

// Decodes into a new B, G, R, A bottom-up buffer, turned upright; null (logged) when it cannot. A
// fit smaller than the picture gives it at that size (ImageLoader::load).
unsigned char* decodePicture(const EncodedPicture& picture, int& width, int& height, ColorFormat& format,
                             bool& bottomUp, int fitWidth, int fitHeight) {
    DecodedPicture decoded;
    if (!readPicture(picture, true, fitWidth, fitHeight, decoded)) return nullptr;
    // The decoders give rows top first; the loader's buffers hold them bottom first.
    const size_t rowBytes = size_t(decoded.width) * 4;
    std::vector<unsigned char> row(rowBytes);
    for (int top = 0, bottom = decoded.height - 1; top < bottom; ++top, --bottom) {
        if (top % kRowsBetweenStopChecks == 0 && givenUp()) return nullptr;
        unsigned char* a = decoded.pixels + size_t(top) * rowBytes;
        unsigned char* b = decoded.pixels + size_t(bottom) * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    width = decoded.width;
    height = decoded.height;
    unsigned char* pixels = orientPixels(decoded.release(), width, height, decoded.orientation);
    if (pixels != nullptr && fitWidth > 0 && fitHeight > 0 && (fitWidth < width || fitHeight < height)) {
        const int toWidth = std::min(fitWidth, width);
        const int toHeight = std::min(fitHeight, height);
        pixels = ImageLoader::shrinkPixels(pixels, width, height, toWidth, toHeight);
        width = toWidth;
        height = toHeight;
    }
    if (pixels == nullptr) {
        logFailure(picture.path(), false, "out of memory");
        reportDecodeFailure(picture.path(), "out of memory");
        return nullptr;
    }
    format = ColorFormatRGBA;
    bottomUp = true;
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

std::string ImageLoader::lastFailure() { return lastFailureOfThread(); }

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
    std::vector<uint8_t> first(kKindBytes);
    size_t got = 0;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        got = std::fread(first.data(), 1, first.size(), file);
        std::fclose(file);
    }
    PictureKind::Kind kind = PictureKind::fromContent(first.data(), got);
    if (kind == PictureKind::Unknown) kind = PictureKind::fromExtension(path);
    switch (kind) {
        case PictureKind::Unknown:
            return ImageTypeUnknown;
        case PictureKind::Jpeg:
            return ImageTypeJPEG;
        case PictureKind::Jpeg2000:
            return ImageTypeJP2;
        case PictureKind::Bmp:
            return ImageTypeBMP;
        case PictureKind::Gif:
            return ImageTypeGIF;
        case PictureKind::Png:
            return ImageTypePNG;
        default:
            return ImageTypeOther;
    }
}

bool ImageLoader::getImageInfo(const std::string& path, int& width, int& height) {
    const EncodedPicture picture(path);
    return pictureInfo(picture, width, height);
}

bool ImageLoader::getImageInfo(const unsigned char* bytes, unsigned int length, int& width, int& height) {
    const EncodedPicture picture(bytes, length);
    return pictureInfo(picture, width, height);
}

unsigned char* ImageLoader::load(const std::string& path, int& width, int& height, ColorFormat& format, bool& bottomUp,
                                 int fitWidth, int fitHeight) {
    const EncodedPicture picture(path);
    return decodePicture(picture, width, height, format, bottomUp, fitWidth, fitHeight);
}

unsigned char* ImageLoader::load(const unsigned char* bytes, unsigned int length, int& width, int& height,
                                 ColorFormat& format, bool& bottomUp, int fitWidth, int fitHeight) {
    const EncodedPicture picture(bytes, length);
    return decodePicture(picture, width, height, format, bottomUp, fitWidth, fitHeight);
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
