#pragma once
// A picture as a format's reader gives it to the loader: its stored size, the EXIF orientation its
// file carries, and (when decoded) its pixels, B, G, R, A each, rows top first, in a malloc'ed
// buffer the holder frees unless it takes it.
//
// Threading: a value of the thread that reads the picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace Orrin::Core {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    // EXIF orientation 1 to 8 (1: as stored).
    int orientation = 1;
    unsigned char* pixels = nullptr;
    // What the reader drew otherwise than the file meant (a file cut short, drawn as far as it
    // reads); empty when nothing.
    std::string warning;

    DecodedPicture() = default;
    ~DecodedPicture() { std::free(pixels); }
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;

    // Room for width x height pixels (the size set); false when memory runs out.
    bool allocate(int pictureWidth, int pictureHeight) {
        std::free(pixels);
        width = pictureWidth;
        height = pictureHeight;
        pixels = static_cast<unsigned char*>(std::malloc(size_t(width) * size_t(height) * 4));
        return pixels != nullptr;
    }
    // The pixels, now the caller's to free.
    unsigned char* release() {
        unsigned char* taken = pixels;
        pixels = nullptr;
        return taken;
    }
};

}  // namespace Orrin::Core
