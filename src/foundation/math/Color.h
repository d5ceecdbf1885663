#pragma once
// RGBA colour of four floats, nominally 0..1 and never clamped. Default opaque white; the nil
// colour (any component negative) means that no colour is set. A plain value; any thread.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class Color {
public:
    Color() = default;
    Color(float r, float g, float b, float a) : mR(r), mG(g), mB(b), mA(a) {}
    // "#RGB", "#ARGB", "#RRGGBB" or "#AARRGGBB"; anything else gives opaque white.
    explicit Color(const std::string& text);
    // 0xAARRGGBB.
    explicit Color(uint32_t argb);

    float r() const { return mR; }
    float g() const { return mG; }
    float b() const { return mB; }
    float a() const { return mA; }
    void set(float r, float g, float b, float a);
    void setNil() { set(-1, -1, -1, -1); }
    bool isNil() const { return mR < 0 || mG < 0 || mB < 0 || mA < 0; }

    // Two nil colours are equal; otherwise every component within 1e-6.
    bool equal(const Color& other) const;
    bool operator==(const Color& other) const { return equal(other); }
    bool operator!=(const Color& other) const { return !equal(other); }
    Color operator+(const Color& o) const { return Color(mR + o.mR, mG + o.mG, mB + o.mB, mA + o.mA); }
    Color operator-(const Color& o) const { return Color(mR - o.mR, mG - o.mG, mB - o.mB, mA - o.mA); }
    Color operator*(const Color& o) const { return Color(mR * o.mR, mG * o.mG, mB * o.mB, mA * o.mA); }
    Color operator*(float f) const { return Color(mR * f, mG * f, mB * f, mA * f); }

    // t clamped to 0..1.
    static Color lerp(const Color& c1, const Color& c2, float t);
    // "#AARRGGBB" with alpha, else "#RRGGBB"; each component x 255 truncated and limited to 0..255.
    std::string toHexString(bool alpha) const;

private:
    float mR = 1.0f;
    float mG = 1.0f;
    float mB = 1.0f;
    float mA = 1.0f;
};

}  // namespace Orrin::Core
