/*
 * Both overloads have ImageLoader decode into locals, then pass the pixels with their size, format
 * and row order to UploadDecodedPicture, whose answer they return.
 */
#include "source/ImageTexture.h"

#include "gl/CommonGl.h"
#include "source/ImageLoader.h"

namespace Orrin::Core {

bool UpdateImageTexture(const std::string& path, GLTexture* texture, int* width, int* height, int fitWidth,
                        int fitHeight) {
    int w = 0;
    int h = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(path, w, h, format, bottomUp, fitWidth, fitHeight);
    // The pointer is not tested here, so a failed load gets its answer from UploadDecodedPicture.
    return UploadDecodedPicture(pixels, w, h, format, bottomUp, texture, width, height);
}

bool UpdateImageTexture(unsigned char* bytes, unsigned long length, GLTexture* texture, int* width, int* height,
                        int fitWidth, int fitHeight) {
    // The loader takes a 32-bit length: without this test 4,294,967,296 bytes would reach it as 0
    // after the cast.
    if (bytes == nullptr || length == 0 || length > 0xFFFFFFFFul) {
        return false;
    }
    int w = 0;
    int h = 0;
    ColorFormat format = ColorFormatUnknown;
    bool bottomUp = false;
    unsigned char* pixels = ImageLoader::instance()->load(bytes, static_cast<unsigned int>(length), w, h, format,
                                                          bottomUp, fitWidth, fitHeight);
    return UploadDecodedPicture(pixels, w, h, format, bottomUp, texture, width, height);
}

}  // namespace Orrin::Core
