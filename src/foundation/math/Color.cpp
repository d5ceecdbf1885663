/*
 * Converts colours between float components, packed 32-bit values and hexadecimal text, and
 * compares and blends them. Text parsing packs the digits into one integer and then cuts the
 * channels out of it. It relies on the members' opaque white defaults, which each early return
 * leaves in place.
 */
#include "foundation/math/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that isHexDigit accepted; the last branch takes whatever remains as A to F.
unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Component times 255, truncated into 0..255 (negative and NaN give 0, above 1 gives 255).
unsigned toByte(float component) {
    const float v = component * 255.0f;
    // Written as a negated test so that NaN lands here too, since converting NaN to an integer is
    // undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<unsigned>(v);
}
}  // namespace

Color::Color(const std::string& text) {
    if (text.empty() || text[0] != '#') return;
    const std::string digits = text.substr(1);
    const size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return;
    uint32_t v = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) {
            WYLogWarn("Color: \"%s\" is not a hexadecimal colour, using white", text.c_str());
            return;
        }
        // Eight digits fill the 32 bits exactly. Channels are assigned only after the loop, so a
        // bad digit halfway leaves no partly set colour.
        v = (v << 4) | hexValue(c);
    }
    if (n <= 4) {
        // Dividing by 15 matches doubling the digit: 8 gives 8 / 15, the same as 0x88 / 255.
        if (n == 4) a = static_cast<float>((v >> 12) & 0xf) / 15.0f;
        r = static_cast<float>((v >> 8) & 0xf) / 15.0f;
        g = static_cast<float>((v >> 4) & 0xf) / 15.0f;
        b = static_cast<float>(v & 0xf) / 15.0f;
    } else {
        if (n == 8) a = static_cast<float>((v >> 24) & 0xff) / 255.0f;
        r = static_cast<float>((v >> 16) & 0xff) / 255.0f;
        g = static_cast<float>((v >> 8) & 0xff) / 255.0f;
        b = static_cast<float>(v & 0xff) / 255.0f;
    }
}

Color::Color(uint32_t argb)
    : r(static_cast<float>((argb >> 16) & 0xff) / 255.0f),
      g(static_cast<float>((argb >> 8) & 0xff) / 255.0f),
      b(static_cast<float>(argb & 0xff) / 255.0f),
      a(static_cast<float>(argb >> 24) / 255.0f) {}

bool Color::equal(const Color& other) const {
    if (isNil() && other.isNil()) return true;
    return std::fabs(r - other.r) <= kTolerance && std::fabs(g - other.g) <= kTolerance &&
           std::fabs(b - other.b) <= kTolerance && std::fabs(a - other.a) <= kTolerance;
}

Color Color::lerp(const Color& c1, const Color& c2, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return c1 * (1.0f - t) + c2 * t;
}

std::string Color::toHexString(bool alpha) const {
    char buffer[16];
    if (alpha) {
        // The longest text takes 10 bytes with its terminator. A component of 0.5 becomes 127.5
        // and is truncated to 7F.
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", toByte(a), toByte(r), toByte(g), toByte(b));
    } else {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", toByte(r), toByte(g), toByte(b));
    }
    return buffer;
}

}  // namespace Orrin::Core
