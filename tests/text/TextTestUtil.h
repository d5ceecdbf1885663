#pragma once
// Fonts and helpers of the text suites. A test checks its fonts with KY_REQUIRE_TOOLS (a path is
// checked as a file): missing, it skips outside CI and fails under CI.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/TestUtil.h"
#include "text/TextBuilder.h"

namespace kytext {

inline const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";
inline const std::string kSans = kDejaVuDir + "DejaVuSans.ttf";
inline const std::string kSansBold = kDejaVuDir + "DejaVuSans-Bold.ttf";
inline const std::string kMono = kDejaVuDir + "DejaVuSansMono.ttf";
inline const std::string kDevanagari = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";

using Orrin::Core::TextBuilder;
using ImagePtr = std::unique_ptr<TextBuilder::ImageDataS>;

// A builder in load-per-call mode with a font, content and size.
inline std::unique_ptr<TextBuilder> builder(const std::string& content, float size, const std::string& font = kSans) {
    auto b = std::make_unique<TextBuilder>(content, TextBuilder::kFontCacheNone);
    b->setFontFromFile(font, "", "");
    b->setFontSize(size);
    return b;
}

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline uint32_t redOf(uint32_t p) { return (p >> 16) & 0xFF; }

// Bounds (x0, y0, x1, y1 exclusive) of the pixels whose alpha is above the threshold; all zero when none.
inline std::vector<int> alphaBounds(const TextBuilder::ImageDataS& img, uint32_t threshold = 0) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            if (alphaOf(img.pixels[y * img.width + x]) > threshold) {
                x0 = std::min(x0, static_cast<int>(x));
                y0 = std::min(y0, static_cast<int>(y));
                x1 = std::max(x1, static_cast<int>(x) + 1);
                y1 = std::max(y1, static_cast<int>(y) + 1);
            }
        }
    }
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1, y1};
}

// Glyph ids printed by hb-shape for the text, in its output order. The text goes through a file:
// hb-shape reads a file's bytes as UTF-8, but its arguments in the caller's locale.
inline std::vector<uint32_t> hbShapeIds(const std::string& font, const std::string& text) {
    kytest::TempDir dir;
    const std::string textFile = dir.file("text.txt");
    if (!kytest::writeText(textFile, text)) return {};
    std::string out;
    kytest::runCommand(
        "hb-shape --no-glyph-names --no-positions --no-clusters '" + font + "' --text-file='" + textFile + "'", &out);
    std::vector<uint32_t> ids;
    std::string digits;
    for (char c : out) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (!digits.empty()) {
            ids.push_back(static_cast<uint32_t>(std::stoul(digits)));
            digits.clear();
        }
    }
    return ids;
}

// The cluster values (byte offsets) hb-shape prints for the text, each once, in increasing order.
inline std::vector<uint32_t> hbShapeClusters(const std::string& font, const std::string& text) {
    kytest::TempDir dir;
    const std::string textFile = dir.file("text.txt");
    if (!kytest::writeText(textFile, text)) return {};
    std::string out;
    kytest::runCommand(
        "hb-shape --utf8-clusters --no-glyph-names --no-positions '" + font + "' --text-file='" + textFile + "'", &out);
    std::set<uint32_t> clusters;
    for (size_t at = out.find('='); at != std::string::npos; at = out.find('=', at + 1)) {
        clusters.insert(static_cast<uint32_t>(std::strtoul(out.c_str() + at + 1, nullptr, 10)));
    }
    return {clusters.begin(), clusters.end()};
}

}  // namespace kytext
