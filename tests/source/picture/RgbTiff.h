#pragma once
// A TIFF file opened by libtiff for writing 8-bit RGB pixels, for the tests that write their own
// TIFF pictures (strips, tiles, sizes the tools do not make).

#include <tiffio.h>

#include <cstdint>
#include <string>

namespace kytest {

// path opened for writing a width x height picture of 8-bit R, G, B samples side by side with the
// given compression; the caller sets the strip or tile layout, writes and closes it. Null when it
// cannot be opened.
inline TIFF* openRgbTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t compression) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return nullptr;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    return tiff;
}

}  // namespace kytest
