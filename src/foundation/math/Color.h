#pragma once
// RGBA colour of four floats, nominally 0..1 and never clamped. The default is opaque white;
// the nil colour (-1, -1, -1, -1) means "no colour set", and any negative component counts as nil.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class Color {
public:
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    static constexpr float kTolerance = 1e-6f;

    Color() = default;
    Color(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    // "#RGB", "#ARGB", "#RRGGBB" or "#AARRGGBB" (alpha first); anything else gives opaque white.
    explicit Color(const std::string& text);
    // 0xAARRGGBB.
    explicit Color(uint32_t argb);

    void set(float nr, float ng, float nb, float na) {
        r = nr;
        g = ng;
        b = nb;
        a = na;
    }
    void setNil() { set(-1.0f, -1.0f, -1.0f, -1.0f); }
    bool isNil() const { return r < 0.0f || g < 0.0f || b < 0.0f || a < 0.0f; }
    // Two nil colours are equal; otherwise every component within 1e-6.
    bool equal(const Color& other) const;
    bool operator==(const Color& other) const { return equal(other); }
    bool operator!=(const Color& other) const { return !equal(other); }

    Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    Color operator*(float f) const { return {r * f, g * f, b * f, a * f}; }

    // t is clamped to [0, 1].
    static Color lerp(const Color& c1, const Color& c2, float t);
    // "#AARRGGBB" with alpha, else "#RRGGBB"; components are truncated to 0..255.
    std::string toHexString(bool alpha) const;
};

}  // namespace Orrin::Core
