#pragma once

#include <cstdint>
// Reads pictures: kind, upright size, decoding into 32-bit pixels; and PNG writing. Each kind is
// read by a maintained decoder of its own (source/picture/): JPEG by libjpeg-turbo, PNG by libpng,
// WebP by libwebp, TIFF by libtiff, BMP, TGA, GIF and JPEG 2000 by the platform's media decoders.
// FreeImage only encodes what the engine writes.
//
// Threading: stateless apart from the instance pointer; any thread may ask for the instance and
// decode.

#include <string>

#include "template/ColorFormat.h"

struct FIBITMAP;

namespace Orrin::Core {

class ImageLoader {
public:
    // Picture kinds answered by getImageType.
    enum ImageType : int {
        ImageTypeUnknown = 0,
        ImageTypeJPEG = 1,
        ImageTypeJP2 = 2,
        ImageTypeBMP = 3,
        ImageTypeGIF = 4,
        ImageTypePNG = 5,
        ImageTypeOther = 6,
    };

    // Pictures whose header claims more are refused before their pixels are decoded: a few hundred
    // bytes of header can otherwise ask for gigabytes. A side may be 16,384 pixels long (inclusive);
    // the pixels together are held to a memory budget, since the decoder cannot decode a PNG at a
    // smaller size: 2^27 pixels (512 MiB decoded, with as much again for the decoder's own copy).
    static constexpr unsigned kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 27;

    // Why a picture of width x height is refused ("" when it is not): a side over kMaxSide or more
    // pixels than kMaxPixels, each said as such.
    static std::string sizeRefusal(uint64_t width, uint64_t height);

    ImageLoader() = default;
    virtual ~ImageLoader();

    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    static ImageLoader* instance();

    // The picture kind from the file's content, else from its extension; 0 when neither tells.
    int getImageType(const std::string& path);

    // Size of the upright picture (one whose EXIF orientation - a JPEG's, a WebP's or a PNG's EXIF
    // block, a TIFF's orientation tag - turns it by a quarter reports width and height exchanged)
    // without decoding the pixels where the kind allows.
    bool getImageInfo(const std::string& path, int& width, int& height);
    bool getImageInfo(const unsigned char* bytes, unsigned int length, int& width, int& height);

    // Decodes into a new malloc'ed buffer of width * height * 4 bytes, each pixel B, G, R, A, rows
    // bottom to top (bottomUp is set true, format 2), turned upright by its EXIF orientation.
    // The caller frees it with free(). Null on failure, logged with the file named.
    // fitWidth x fitHeight (upright) smaller than the picture asks for the picture as it is drawn
    // that small: the pixels come at exactly that size, each the average of the area it covers (a
    // JPEG is first decoded scaled down by libjpeg, to no less than that). 0 x 0: the picture's
    // own size.
    unsigned char* load(const std::string& path, int& width, int& height, ColorFormat& format, bool& bottomUp,
                        int fitWidth = 0, int fitHeight = 0);
    unsigned char* load(const unsigned char* bytes, unsigned int length, int& width, int& height, ColorFormat& format,
                        bool& bottomUp, int fitWidth = 0, int fitHeight = 0);

    // Shrinks B, G, R, A pixels (either row order) to width x height, no larger than they are, each
    // the average of the area it covers weighted by alpha (a transparent pixel's colour adds
    // nothing). Frees pixels and returns a new malloc'ed buffer; pixels themselves when the size
    // stays; null when memory runs out.
    static unsigned char* shrinkPixels(unsigned char* pixels, int fromWidth, int fromHeight, int width, int height);

    // Writes R, G, B, A pixels given top row first, rows pitch bytes apart, as a PNG file. Fast
    // compression gives the same pixels in a larger file for a fraction of the deflate time. The
    // file appears whole or not at all (WholeFile); false, with an error line naming the path and
    // the system's reason, when it could not be written.
    bool saveToPng(const unsigned char* pixels, int width, int height, int pitch, const std::string& path,
                   bool fastCompression = false);
    // Encodes a FreeImage bitmap in format (a FREE_IMAGE_FORMAT) with FreeImage's flags and writes
    // it to path as saveToPng does: every picture file the engine writes goes through here.
    static bool saveBitmap(FIBITMAP* bitmap, int format, int flags, const std::string& path);

    // Why the calling thread's last size query or decoding failed ("PNG: the file ends early");
    // empty when it succeeded, or when a size query found no picture kind it reads.
    static std::string lastFailure();

    // Copies width * 4 * height bytes (bytesPerPixel is not used).
    void convertPixel(unsigned char* destination, const unsigned char* source, int width, int height,
                      int bytesPerPixel);

    static ImageLoader* mInst;
};

}  // namespace Orrin::Core
