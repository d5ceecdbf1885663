/*
 * Draws text with PIL in a separate Python process, reads the picture back as pixels and measures
 * how well the ink of two pictures agrees; it also turns ICU's line and grapheme boundaries into
 * UTF-8 byte offsets. A drawing passes through scratch files: script and text go in, a PNG and a
 * printed size come out. The alpha and colour functions reduce such pixels to planes, counts or
 * means that can be compared. Failures come back as empty pictures or sets, so callers have to
 * check for emptiness.
 */
#include "support/TextReference.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <sstream>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace kytest {

namespace {

// Debian's interpreter, whose PIL is Debian's python3-pil (linked with libraqm).
const std::string kPython = "/usr/bin/python3";

// Takes its arguments in the order pilText passes them. The text's box is moved to (10, 10), which
// leaves 10 pixels on every side: a box from (2, 5) to (42, 25) gives a 60x40 picture with the
// text drawn at (8, 5). The last line prints the size that pilText parses.
const char* kDrawScript = R"(import sys
from PIL import Image, ImageDraw, ImageFont
font, index, size, source, out, engine = sys.argv[1:7]
text = open(source, encoding='utf-8').read()
layout = ImageFont.Layout.RAQM if engine == 'raqm' else ImageFont.Layout.BASIC
face = ImageFont.truetype(font, int(size), index=int(index), layout_engine=layout)
l, t, r, b = face.getbbox(text)
picture = Image.new('RGBA', (r - l + 20, b - t + 20), (0, 0, 0, 0))
ImageDraw.Draw(picture).text((10 - l, 10 - t), text, font=face, fill=(255, 255, 255, 255), embedded_color=True)
picture.save(out)
print(picture.size[0], picture.size[1])
)";

// Cuts a plane to the smallest box holding its non-zero pixels. The right and bottom edges are
// exclusive: a lone pixel at (5, 2) gives x0 = 5, x1 = 6 and a width of 1. Without ink x1 keeps
// its -1 and the result is an empty plane.
Plane crop(const Plane& p) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.pixels[static_cast<size_t>(y) * p.width + x] == 0) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    }
    Plane out;
    if (x1 < 0) return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    for (int y = y0; y < y1; ++y) {
        const auto row = p.pixels.begin() + static_cast<ptrdiff_t>(y) * p.width;
        out.pixels.insert(out.pixels.end(), row + x0, row + x1);
    }
    return out;
}

}  // namespace

bool havePilRaqm() {
    return runCommand("'" + kPython +
                      "' -c \"from PIL import features; import sys; sys.exit(0 if features.check('raqm') else 1)\" "
                      ">/dev/null 2>&1") == 0;
}

ColourPicture pilText(const std::string& font, int index, int size, const std::string& text, bool shaped) {
    TempDir dir;
    const std::string script = dir.file("draw.py");
    const std::string source = dir.file("text.txt");
    const std::string out = dir.file("text.png");
    ColourPicture picture;
    // The text travels in a file, so quotes or newlines in it need no escaping in the shell
    // command.
    if (!writeText(script, kDrawScript) || !writeText(source, text)) return picture;
    std::string sizeLine;
    if (runCommand("'" + kPython + "' '" + script + "' '" + font + "' " + std::to_string(index) + " " +
                       std::to_string(size) + " '" + source + "' '" + out + "' " + (shaped ? "raqm" : "basic"),
                   &sizeLine) != 0) {
        return picture;
    }
    std::istringstream in(sizeLine);
    int width = 0, height = 0;
    if (!(in >> width >> height) || width <= 0 || height <= 0) return picture;
    std::vector<uint8_t> rgba = magickRGBA(out);
    // The raw pixels carry no dimensions; the size the script printed gives them their shape, and
    // a byte count that does not fit it counts as a failure.
    if (rgba.size() != static_cast<size_t>(width) * height * 4) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgba = std::move(rgba);
    return picture;
}

Plane pilTextAlpha(const std::string& font, int index, int size, const std::string& text, bool shaped) {
    const ColourPicture picture = pilText(font, index, size, text, shaped);
    if (picture.rgba.empty()) return {};
    return alphaOf(picture.rgba, picture.width, picture.height);
}

Plane alphaOf(const std::vector<uint8_t>& rgba, int width, int height) {
    Plane p;
    if (rgba.size() < static_cast<size_t>(width) * height * 4) return p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = rgba[i * 4 + 3];
    return p;
}

Plane alphaOfWords(const std::vector<uint32_t>& argb, int width, int height) {
    Plane p;
    if (argb.size() < static_cast<size_t>(width) * height) return p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(argb[i] >> 24);
    return p;
}

int colouredPixels(const std::vector<uint8_t>& rgba) {
    int coloured = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        // Both limits are strict: (255, 200, 170) at alpha 255 spreads by 85 and counts, (250,
        // 250, 180) spreads by 70 and does not.
        if (rgba[i + 3] > 200 && std::max({r, g, b}) - std::min({r, g, b}) > 80) ++coloured;
    }
    return coloured;
}

std::array<double, 3> meanColour(const std::vector<uint8_t>& rgba) {
    std::array<double, 3> sum = {0, 0, 0};
    int coloured = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        // The negation of the test in colouredPixels; the two must change together, or the mean
        // would cover other pixels than the count.
        if (rgba[i + 3] <= 200 || std::max({r, g, b}) - std::min({r, g, b}) <= 80) continue;
        for (size_t c = 0; c < 3; ++c) sum[c] += rgba[i + c];
        ++coloured;
    }
    for (double& c : sum) c = coloured > 0 ? c / coloured : 0.0;
    return sum;
}

int colouredWords(const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgba;
    rgba.reserve(argb.size() * 4);
    for (uint32_t p : argb) {
        // Gives the order R, G, B, A that colouredPixels expects: 0xFF102030 becomes 10 20 30 FF.
        for (int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<uint8_t>(p >> shift));
    }
    return colouredPixels(rgba);
}

double inkCorrelation(const Plane& first, const Plane& second) {
    const Plane a = crop(first), b = crop(second);
    if (a.pixels.empty() || b.pixels.empty()) return 0.0;
    constexpr int kShift = 3;
    // Room for the larger plane and 3 pixels on each side. The first plane stays at (3, 3) while
    // the second's corner moves between 0 and 6, so no shift pushes ink off the canvas and every
    // shift is measured over the same n.
    const int width = std::max(a.width, b.width) + 2 * kShift;
    const int height = std::max(a.height, b.height) + 2 * kShift;
    auto at = [](const Plane& p, int x, int y) -> double {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0.0;
        return p.pixels[static_cast<size_t>(y) * p.width + x];
    };
    // Starting at 0 means that planes which correlate only negatively also give 0.
    double best = 0.0;
    for (int dy = -kShift; dy <= kShift; ++dy) {
        for (int dx = -kShift; dx <= kShift; ++dx) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            const double n = static_cast<double>(width) * height;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const double va = at(a, x - kShift, y - kShift);
                    const double vb = at(b, x - kShift - dx, y - kShift - dy);
                    sa += va;
                    sb += vb;
                    saa += va * va;
                    sbb += vb * vb;
                    sab += va * vb;
                }
            }
            // Covariance and variances are both left multiplied by n, which cancels in the
            // quotient.
            const double cov = sab - sa * sb / n;
            const double den = std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
            if (den > 0) best = std::max(best, cov / den);
        }
    }
    return best;
}

namespace {

// The boundaries of an ICU break iterator of kind over UTF-16, as byte offsets of the UTF-8 text
// (past 0, before its end); empty when ICU fails.
std::set<size_t> icuBoundaries(UBreakIteratorType kind, const std::string& utf8, const char* locale) {
    std::set<size_t> breaks;
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 needs bytes (a 4-byte character takes 2 units), so
    // this holds the whole text and a terminator.
    std::vector<UChar> units(utf8.size() + 1);
    int32_t length = 0;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return breaks;
    // The iterator reads the units in place, so the vector has to outlive it.
    UBreakIterator* iterator = ubrk_open(kind, locale, units.data(), length, &status);
    if (U_FAILURE(status)) return breaks;
    for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
        if (at == 0 || at == length) continue;
        int32_t bytes = 0;
        // Measuring without a buffer reports an overflow error yet still gives the length, so it
        // gets a status of its own, which is not checked. In "é b" the break at unit 2 becomes
        // byte 3, as é is one unit but two bytes.
        UErrorCode convert = U_ZERO_ERROR;
        u_strToUTF8(nullptr, 0, &bytes, units.data(), at, &convert);
        breaks.insert(static_cast<size_t>(bytes));
    }
    ubrk_close(iterator);
    return breaks;
}

}  // namespace

std::set<size_t> icuLineBreaks(const std::string& utf8, const char* locale) {
    return icuBoundaries(UBRK_LINE, utf8, locale);
}

std::set<size_t> icuGraphemeBreaks(const std::string& utf8) { return icuBoundaries(UBRK_CHARACTER, utf8, ""); }

}  // namespace kytest
