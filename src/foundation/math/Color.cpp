#include "foundation/math/Color.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Orrin::Core {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned channelByte(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<unsigned>(scaled);
}

}  // namespace

Color::Color(const std::string& text) {
    if (text.empty() || text[0] != '#') return;
    const std::string digits = text.substr(1);
    const size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return;
    // Only hexadecimal digits: a text the conversion would stop inside keeps white.
    for (char c : digits) {
        if (!isHexDigit(c)) return;
    }
    const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
    if (n == 3 || n == 4) {
        if (n == 4) mA = static_cast<float>((v >> 12) & 0xf) / 15.0f;
        mR = static_cast<float>((v >> 8) & 0xf) / 15.0f;
        mG = static_cast<float>((v >> 4) & 0xf) / 15.0f;
        mB = static_cast<float>(v & 0xf) / 15.0f;
    } else {
        if (n == 8) mA = static_cast<float>((v >> 24) & 0xff) / 255.0f;
        mR = static_cast<float>((v >> 16) & 0xff) / 255.0f;
        mG = static_cast<float>((v >> 8) & 0xff) / 255.0f;
        mB = static_cast<float>(v & 0xff) / 255.0f;
    }
}

Color::Color(uint32_t v)
    : mR(static_cast<float>((v >> 16) & 0xff) / 255.0f),
      mG(static_cast<float>((v >> 8) & 0xff) / 255.0f),
      mB(static_cast<float>(v & 0xff) / 255.0f),
      mA(static_cast<float>(v >> 24) / 255.0f) {}

void Color::set(float r, float g, float b, float a) {
    mR = r;
    mG = g;
    mB = b;
    mA = a;
}

bool Color::equal(const Color& o) const {
    if (isNil() && o.isNil()) return true;
    const float eps = 1e-6f;
    return std::fabs(mR - o.mR) <= eps && std::fabs(mG - o.mG) <= eps && std::fabs(mB - o.mB) <= eps &&
           std::fabs(mA - o.mA) <= eps;
}

Color Color::lerp(const Color& c1, const Color& c2, float t) {
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    return Color(c1.mR * (1 - t) + c2.mR * t, c1.mG * (1 - t) + c2.mG * t, c1.mB * (1 - t) + c2.mB * t,
                 c1.mA * (1 - t) + c2.mA * t);
}

std::string Color::toHexString(bool alpha) const {
    char buffer[16];
    if (alpha) {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", channelByte(mA), channelByte(mR), channelByte(mG),
                      channelByte(mB));
    } else {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", channelByte(mR), channelByte(mG), channelByte(mB));
    }
    return buffer;
}

}  // namespace Orrin::Core
