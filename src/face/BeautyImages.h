#pragma once
// The two pictures of the complexion pass, kept as standard Base64 text of PNG files so the
// library needs no file of its own (written by scripts/make-beauty-images):
// - the tone curve, 256 x 1 RGBA with R = G = B: a gentle brightening, monotone, the identity up
//   to input 15 and at 255, at most 6 levels above it in the mid-tones;
// - the complexion grade, 64 x 64 RGBA: a cube of 16 levels per channel in 4 x 4 tiles of 16 x 16
//   pixels, pixel (x, y) from the top-left holding red level x mod 16, green level y mod 16 and
//   blue level 4 (y div 16) + (x div 16).
//
// Threading: constant data; any thread.

#include <cstddef>

namespace Orrin::Core {

// Nul-terminated; the lengths do not count the zero.
extern const char kBeautyCurveBase64[];
extern const size_t kBeautyCurveBase64Length;
extern const char kBeautyLookupBase64[];
extern const size_t kBeautyLookupBase64Length;

constexpr int kBeautyCurveWidth = 256;
constexpr int kBeautyLookupSize = 64;

}  // namespace Orrin::Core
