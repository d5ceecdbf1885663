#include "source/ImageLoader.h"

#include <FreeImage.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CoreLog.h"
#include "foundation/WholeFile.h"

namespace Orrin::Core {

ImageLoader* ImageLoader::mInst = nullptr;

namespace {

constexpr WORD kExifOrientationTag = 0x0112;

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

// True when the header's size is within the loader's limits; the header is read without pixels.
bool sizeWithinLimits(FIBITMAP* header, const char* path) {
    if (header == nullptr) return true;  // the full load reports the failure
    const unsigned width = FreeImage_GetWidth(header);
    const unsigned height = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    const std::string refusal = ImageLoader::sizeRefusal(width, height);
    if (!refusal.empty()) {
        WYLogError("image(%s): %s", path != nullptr ? path : "data", refusal.c_str());
        return false;
    }
    return true;
}

// A memory stream over encoded bytes, closed when it goes out of scope.
class MemoryStream {
public:
    MemoryStream(const unsigned char* bytes, unsigned int length) {
        if (bytes != nullptr && length > 0) {
            // FreeImage only reads from a stream opened over caller memory.
            mStream = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), length);
        }
    }
    ~MemoryStream() {
        if (mStream != nullptr) {
            FreeImage_CloseMemory(mStream);
        }
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    FIMEMORY* get() const { return mStream; }
    FREE_IMAGE_FORMAT format() const {
        return mStream != nullptr ? FreeImage_GetFileTypeFromMemory(mStream, 0) : FIF_UNKNOWN;
    }

private:
    FIMEMORY* mStream = nullptr;
};

// True when the picture's EXIF orientation turns it by a quarter (values 5 to 8).
bool exifTurnsQuarter(FIBITMAP* dib) {
    if (FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, dib) == 0) {
        return false;
    }
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Orientation", &tag) || tag == nullptr) {
        return false;
    }
    if (FreeImage_GetTagID(tag) != kExifOrientationTag || FreeImage_GetTagCount(tag) < 1 ||
        FreeImage_GetTagLength(tag) < sizeof(WORD) || FreeImage_GetTagValue(tag) == nullptr) {
        return false;
    }
    WORD orientation = 0;
    std::memcpy(&orientation, FreeImage_GetTagValue(tag), sizeof(orientation));
    return orientation >= 5 && orientation <= 8;
}

void sizeOf(FIBITMAP* dib, FREE_IMAGE_FORMAT fif, int& width, int& height) {
    width = static_cast<int>(FreeImage_GetWidth(dib));
    height = static_cast<int>(FreeImage_GetHeight(dib));
    if ((fif == FIF_JPEG || fif == FIF_JP2) && exifTurnsQuarter(dib)) {
        std::swap(width, height);
    }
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
    if (!ready) {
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

}  // namespace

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
    if (mInst == this) {
        mInst = nullptr;
    }
}

ImageLoader* ImageLoader::instance() {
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
    const FREE_IMAGE_FORMAT fif = formatOfFile(path);
    if (fif == FIF_UNKNOWN || !acceptedFormat(fif, path.c_str())) {
        return false;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        dib = FreeImage_Load(fif, path.c_str(), FIF_LOAD_NOPIXELS);
    }
    if (dib == nullptr) {
        WYLogError("image(%s) load failed!", path.c_str());
        return false;
    }
    sizeOf(dib, fif, width, height);
    FreeImage_Unload(dib);
    return true;
}

bool ImageLoader::getImageInfo(const unsigned char* bytes, unsigned int length, int& width, int& height) {
    MemoryStream stream(bytes, length);
    const FREE_IMAGE_FORMAT fif = stream.format();
    if (fif == FIF_UNKNOWN || !acceptedFormat(fif, nullptr)) {
        return false;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        dib = FreeImage_LoadFromMemory(fif, stream.get(), FIF_LOAD_NOPIXELS);
    }
    if (dib == nullptr) {
        WYLogError("image data load failed!");
        return false;
    }
    sizeOf(dib, fif, width, height);
    FreeImage_Unload(dib);
    return true;
}

unsigned char* ImageLoader::load(const std::string& path, int& width, int& height, ColorFormat& format,
                                 bool& bottomUp) {
    const FREE_IMAGE_FORMAT fif = formatOfFile(path);
    if (fif == FIF_UNKNOWN || !acceptedFormat(fif, path.c_str())) {
        return nullptr;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        if (!sizeWithinLimits(FreeImage_Load(fif, path.c_str(), FIF_LOAD_NOPIXELS), path.c_str())) return nullptr;
        const int flags = (fif == FIF_JPEG || fif == FIF_JP2) ? JPEG_EXIFROTATE : 0;
        dib = FreeImage_Load(fif, path.c_str(), flags);
    }
    if (dib == nullptr) {
        WYLogError("image(%s) load failed!", path.c_str());
        return nullptr;
    }
    return takePixels(dib, path.c_str(), width, height, format, bottomUp);
}

unsigned char* ImageLoader::load(const unsigned char* bytes, unsigned int length, int& width, int& height,
                                 ColorFormat& format, bool& bottomUp) {
    MemoryStream stream(bytes, length);
    const FREE_IMAGE_FORMAT fif = stream.format();
    if (fif == FIF_UNKNOWN || !acceptedFormat(fif, nullptr)) {
        return nullptr;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        if (!sizeWithinLimits(FreeImage_LoadFromMemory(fif, stream.get(), FIF_LOAD_NOPIXELS), nullptr)) return nullptr;
        FreeImage_SeekMemory(stream.get(), 0, SEEK_SET);
        const int flags = fif == FIF_JPEG ? JPEG_EXIFROTATE : 0;
        dib = FreeImage_LoadFromMemory(fif, stream.get(), flags);
    }
    if (dib == nullptr) {
        WYLogError("image load failed!");
        return nullptr;
    }
    return takePixels(dib, nullptr, width, height, format, bottomUp);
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
