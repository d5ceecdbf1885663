#pragma once
// What the picture loader reads of a picture's header itself, every read bounds-checked, rather than
// leave it to FreeImage's metadata readers (its EXIF reader walks a directory's entries past the end
// of their block: a few hundred bytes crash the process): a JPEG's size and EXIF orientation. And
// the encoded bytes FreeImage is given in place of the file's: a JPEG without the segments only
// metadata readers look at, a WebP without its EXIF chunk, and a BMP whose newer info header
// (what ImageMagick writes by default) is given as the 40-byte one FreeImage's reader takes.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

    // Each returns true and fills out when the picture needs other bytes for FreeImage, false when
    // its own bytes do (or the rewrite does not apply: the reader then judges them).
    // A JPEG without its comments and APPn segments other than APP0 (JFIF) and APP14 (Adobe's
    // colour transform), the only ones the decoder itself uses. Segments after the first scan stay.
    static bool jpegWithoutMetadata(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);
    // A WebP without its EXIF chunk (whole or cut), the extended header's EXIF flag cleared.
    static bool webpWithoutExif(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);
    // A Windows BMP with a 52, 56, 108 or 124-byte info header given the 40-byte one (its colour
    // masks kept after it for bit-field pixels); the colour table and pixels move with it.
    static bool bmpWithClassicHeader(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out);
};

}  // namespace Orrin::Core
