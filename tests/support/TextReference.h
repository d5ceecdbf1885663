#pragma once
// Text drawn by an outside reference, PIL with its HarfBuzz layout (raqm: bidi, script runs,
// shaping), and the comparison of two pictures' ink; where ICU lets lines break.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/TestUtil.h"

namespace kytest {

// Whether Debian's python3 has PIL with the raqm layout.
bool havePilRaqm();
// Skips the test without PIL and raqm outside CI; fails under CI.
#define KY_REQUIRE_PIL_RAQM() KY_REQUIRE_OUTSIDE(kytest::havePilRaqm(), "PIL with raqm")

// A grey picture: one byte a pixel, rows top first.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// R, G, B, A rows (straight alpha), top first.
struct ColourPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The text drawn by PIL in white on transparent (colour glyphs in their own colours) with the face
// at index of the font file at size pixels, with raqm's layout (shaped) or PIL's basic one (one
// glyph per character, left to right), with a margin around the ink; empty when PIL fails. The
// second gives its alpha plane.
ColourPicture pilText(const std::string& font, int index, int size, const std::string& text, bool shaped);
Plane pilTextAlpha(const std::string& font, int index, int size, const std::string& text, bool shaped);
// The alpha plane of R, G, B, A rows.
Plane alphaOf(const std::vector<uint8_t>& rgba, int width, int height);
// The alpha plane of 0xAARRGGBB words.
Plane alphaOfWords(const std::vector<uint32_t>& argb, int width, int height);
// Opaque pixels (alpha above 200) whose channels spread by more than 80: coloured, not grey, ink.
// R, G, B, A rows, and 0xAARRGGBB words.
int colouredPixels(const std::vector<uint8_t>& rgba);
// The mean R, G, B of those coloured pixels of R, G, B, A rows (zeros when there are none).
std::array<double, 3> meanColour(const std::vector<uint8_t>& rgba);
int colouredWords(const std::vector<uint32_t>& argb);
// Pearson correlation of two planes' ink, each cut to its ink box and laid over the other with
// the best shift of up to 3 pixels either way; 0 when either has no ink.
double inkCorrelation(const Plane& a, const Plane& b);

// The byte offsets inside the UTF-8 text (past 0, before its end) where ICU's line-break iterator
// for the locale, over UTF-16, lets a line end; empty when ICU fails.
std::set<size_t> icuLineBreaks(const std::string& utf8, const char* locale);
// The byte offsets inside the UTF-8 text (past 0, before its end) where ICU's character iterator,
// over UTF-16, starts a grapheme cluster; empty when ICU fails or the text is one cluster.
std::set<size_t> icuGraphemeBreaks(const std::string& utf8);

}  // namespace kytest
