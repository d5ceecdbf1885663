#pragma once
// What the picture loader reads of a picture's header itself, every read bounds-checked and within
// the bytes given: a JPEG's size and EXIF orientation, whether a GIF's blocks are whole, and the EXIF orientation a WebP or PNG
// carries in a chunk of its own (the decoders read pixels only).
//
// Threading: stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace Orrin::Core {

class PictureHeader {
public:
    // A JPEG's header up to the start of its first scan.
    struct Jpeg {
        // The stored size, before any turn.
        int width = 0;
        int height = 0;
        // EXIF orientation 1 to 8; 1 when there is none or it cannot be read.
        int orientation = 1;
    };
    enum class Scan {
        Read,       // size (and orientation) read
        Truncated,  // the bytes end before the first scan: more of the file may read
        Invalid,    // no JPEG header to read a size from; why says what is wrong
    };

    // Walks a JPEG's markers up to its first scan.
    static Scan scanJpeg(const uint8_t* bytes, size_t length, Jpeg& jpeg, std::string& why);
    // The orientation in an EXIF block's TIFF structure (what follows "Exif\0\0"): 1 to 8, else 1.
    // Only entries that lie within the block are read.
    static int exifOrientation(const uint8_t* tiff, size_t length);
    // Orientations 5 to 8 turn the picture by a quarter: width and height exchange.
    static bool turnsQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

    // Whether a GIF's blocks (its pictures and extensions) are all there, walked to its trailer
    // without decoding a pixel: a decoder draws a GIF cut short as far as it reads, without a word.
    // False with why ("the file ends early", a block of no GIF kind) otherwise.
    static bool gifWhole(const uint8_t* bytes, size_t length, std::string& why);
    // The same walk over an open file, read a window of 64 KiB at a time (the file rewound after):
    // a GIF is checked in that memory whatever its length. Gives up ("stopped") when stop, asked
    // before each window is read, says so.
    static bool gifWhole(std::FILE* file, const std::function<bool()>& stop, std::string& why);

    // The EXIF orientation of a WebP (its EXIF chunk) and of a PNG (its eXIf chunk): 1 to 8, else 1.
    // Chunks are walked within the bytes given; a chunk cut short is not read.
    static int webpOrientation(const uint8_t* bytes, size_t length);
    static int pngOrientation(const uint8_t* bytes, size_t length);
};

}  // namespace Orrin::Core
