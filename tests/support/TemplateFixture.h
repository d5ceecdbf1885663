#pragma once
// A small template folder made by ImageMagick for whole-frame checks, and ImageMagick's own count
// of differing pixels between two pictures.

#include <string>

namespace kytest {

// Writes into folder a normal template of 320x240 at 25 fps, 50 frames: a solid "#336699" (a
// type-4 asset) beneath a half-transparent, lopsided PNG (assets/asset.png), both whole-frame
// layers; and beside it reference.png, ImageMagick's composite of the two
// (convert -size 320x240 xc:'#336699' asset.png -composite). False when a tool failed.
bool writeSolidUnderPictureTemplate(const std::string& folder);

// "compare -metric AE -fuzz <fuzz>": the number of pixels that differ by more than fuzz (a
// percentage such as "1%"); -1 when compare could not compare the two (a size mismatch, a file
// that is not a picture).
long magickDifferingPixels(const std::string& a, const std::string& b, const std::string& fuzz = "1%");

}  // namespace kytest
