#pragma once
// Test pictures made and decoded by ImageMagick, and row-order helpers for RGBA read-backs.

#include <cstdint>
#include <string>
#include <vector>

namespace kytest {

// Distinct R, G, B, A bytes for every pixel, rows top first; alpha never 0 so that colour survives.
std::vector<uint8_t> rgbaPattern(int width, int height);
// ImageMagick's decoding of a picture as R, G, B, A rows, top first; options go before the
// output (for example "-rotate 90").
std::vector<uint8_t> magickRGBA(const std::string& path, const std::string& options = "");
// Writes rgba (width x height, rows top first) as a picture file of the given ImageMagick kind.
bool writeMagickPicture(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height,
                        const std::string& kind = "PNG32");
// Writes a white 1-bit grey PNG of width x height (python3 makes it): pictures of any size, even
// 16384 x 16384, in a few hundred kilobytes.
bool writeWhitePng(const std::string& path, int width, int height);
// An EXIF block's TIFF structure (what follows "Exif\0\0"), big-endian, whose first directory
// holds only the orientation.
std::vector<uint8_t> exifWithOrientation(uint8_t orientation);
// An EXIF block whose first directory says it holds `entries` entries and ends there (none
// follow): what crashed FreeImage's EXIF reader with 65535.
std::vector<uint8_t> exifClaimingEntries(uint16_t entries);
// The JPEG with an APP1 segment of "Exif\0\0" and exif inserted after its start-of-image marker.
std::vector<uint8_t> jpegWithExif(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& exif);
// A simple (VP8 or VP8L) WebP of width x height in the extended layout with an EXIF chunk of
// "Exif\0\0" and exif after the picture, the header's EXIF flag set. Empty when webp is not simple.
std::vector<uint8_t> webpWithExif(const std::vector<uint8_t>& webp, int width, int height,
                                  const std::vector<uint8_t>& exif);
// Writes the hostile JPEG: ImageMagick's 64x64 red JPEG whose EXIF block claims 65535 entries and
// holds none (ImageMagick and ffmpeg read it as the red picture). False when it cannot be made.
bool writeHostileExifJpeg(const std::string& path);
// A picture loader's buffer (B, G, R, A rows bottom first) as R, G, B, A rows top first.
std::vector<uint8_t> loaderToTopDownRGBA(const unsigned char* pixels, int width, int height);
// The largest difference between two equally long byte rows (255 when their lengths differ).
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The same RGBA rows in the opposite order.
std::vector<uint8_t> reverseRows(const std::vector<uint8_t>& rows, int width, int height);
// PSNR in dB of two equally sized pictures of channels bytes a pixel (3: R, G, B; 4: R, G, B, A),
// over R, G and B only; 0 when the sizes differ or are empty, 99 when the pictures are equal.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels = 4);
// The box x0, y0, x1, y1 (exclusive) of the RGBA pixels whose alpha is above threshold; x0 is
// INT_MAX (and x1 -1) when there are none.
std::vector<int> alphaBox(const std::vector<uint8_t>& rgba, int width, int height, uint8_t threshold = 0);

// An edit project of 64 x 64 showing one picture file over the whole frame for a second.
std::string onePictureProject(const std::string& picture);

// A copy of the template folder `from` at `to` whose own photo (assets/photo.jpg, ImageMagick's
// plasma written as a PNG) is cut in half: its header reads, its pixels do not all. The photo's
// path, or empty when it cannot be made.
std::string templateWithCutPhoto(const std::string& from, const std::string& to);

}  // namespace kytest
