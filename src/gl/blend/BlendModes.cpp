/*
 * Builds, for a blend mode number, the GLSL source of its blend function, along with the
 * function's name and a display name. Small builders wrap an expression into a whole-colour
 * function, a per-channel helper or a hue-saturation-lightness function, and defineText joins them
 * for each mode. Each text carries the helpers it calls, so it compiles alone, but the texts of
 * two modes that share a helper cannot be joined in one shader, as GLSL rejects a second
 * definition.
 */
#include "gl/blend/BlendModes.h"

#include "foundation/CoreLog.h"

namespace Orrin::Core {

// GetBlendName uses the mode as the index, so the order must follow the enum. Each name must also
// equal the function that defineText writes, or the shader would call something undefined.
const BlendNameRecord StaticBlendNames[kBlendModeCount] = {
    {0, "BlendNormal"},       {1, "BlendLighten"},     {2, "BlendDarken"},       {3, "BlendMultiply"},
    {4, "BlendAverage"},      {5, "BlendAdd"},         {6, "BlendSubtract"},     {7, "BlendDifference"},
    {8, "BlendNegation"},     {9, "BlendExclusion"},   {10, "BlendScreen"},      {11, "BlendOverlay"},
    {12, "BlendSoftLight"},   {13, "BlendHardLight"},  {14, "BlendColorDodge"},  {15, "BlendColorBurn"},
    {16, "BlendLinearDodge"}, {17, "BlendLinearBurn"}, {18, "BlendLinearLight"}, {19, "BlendVividLight"},
    {20, "BlendPinLight"},    {21, "BlendHardMix"},    {22, "BlendReflect"},     {23, "BlendGlow"},
    {24, "BlendPhoenix"},     {25, "BlendHue"},        {26, "BlendSaturation"},  {27, "BlendColor"},
    {28, "BlendLuminosity"},
};

namespace {

// Indexed by mode like the table above. An entry left out would be a null pointer, from which no
// std::string may be built.
const char* const kDisplayNames[kBlendModeCount] = {
    "Normal",       "Lighten",     "Darken",      "Multiply",   "Average",      "Add",
    "Subtract",     "Difference",  "Negation",    "Exclusion",  "Screen",       "Overlay",
    "Soft Light",   "Hard Light",  "Color Dodge", "Color Burn", "Linear Dodge", "Linear Burn",
    "Linear Light", "Vivid Light", "Pin Light",   "Hard Mix",   "Reflect",      "Glow",
    "Phoenix",      "Hue",         "Saturation",  "Color",      "Luminosity",
};

// A whole-vector mode function.
std::string vectorMode(const char* name, const char* expression) {
    return std::string("vec3 ") + name + "(vec3 base, vec3 blend) {\n    return " + expression + ";\n}\n";
}

// A per-channel helper function.
std::string channelFunction(const char* name, const char* expression) {
    return std::string("float ") + name + "(float base, float blend) {\n    return " + expression + ";\n}\n";
}

// A mode function that applies its per-channel helper (named name + "f") to r, g and b.
std::string channelMode(const char* name) {
    // The helper's text must come before this one, because GLSL needs a function declared before
    // its first call.
    const std::string f = std::string(name) + "f";
    return std::string("vec3 ") + name + "(vec3 base, vec3 blend) {\n    return vec3(" + f + "(base.r, blend.r), " + f +
           "(base.g, blend.g), " + f + "(base.b, blend.b));\n}\n";
}

const char* const kLightenf = "max(blend, base)";
const char* const kDarkenf = "min(blend, base)";
// Both arms give blend at base 0.5, so there is no jump. A blend of 0.5 leaves the base unchanged.
const char* const kOverlayf = "base < 0.5 ? (2.0 * base * blend) : (1.0 - 2.0 * (1.0 - base) * (1.0 - blend))";
const char* const kColorDodgef = "(blend == 1.0) ? blend : min(base / (1.0 - blend), 1.0)";
const char* const kColorBurnf = "(blend == 0.0) ? blend : max((1.0 - ((1.0 - base) / blend)), 0.0)";
const char* const kVividLightf =
    "(blend < 0.5) ? BlendColorBurnf(base, (2.0 * blend)) : BlendColorDodgef(base, (2.0 * (blend - 0.5)))";
// Blend 1.0 is answered separately to avoid dividing by zero. Base 0.5 with blend 0.5 gives 0.25 /
// 0.5 = 0.5.
const char* const kReflectf = "(blend == 1.0) ? blend : min(base * base / (1.0 - blend), 1.0)";

std::string overlayText() { return channelFunction("BlendOverlayf", kOverlayf) + channelMode("BlendOverlay"); }

std::string vividLightHelpers() {
    // Dodge and burn come first because the vivid light helper calls both.
    return channelFunction("BlendColorDodgef", kColorDodgef) + channelFunction("BlendColorBurnf", kColorBurnf) +
           channelFunction("BlendVividLightf", kVividLightf);
}

std::string reflectText() { return channelFunction("BlendReflectf", kReflectf) + channelMode("BlendReflect"); }

// Hue, saturation and lightness in x, y and z, all in 0..1.
const char* const kColorSpaceFunctions = R"(vec3 RGBToHSL(vec3 color) {
    vec3 hsl = vec3(0.0);
    float fmin = min(min(color.r, color.g), color.b);
    float fmax = max(max(color.r, color.g), color.b);
    float delta = fmax - fmin;
    hsl.z = (fmax + fmin) / 2.0;
    if (delta == 0.0) {
        hsl.x = 0.0;
        hsl.y = 0.0;
    } else {
        if (hsl.z < 0.5) {
            hsl.y = delta / (fmax + fmin);
        } else {
            hsl.y = delta / (2.0 - fmax - fmin);
        }
        float deltaR = (((fmax - color.r) / 6.0) + (delta / 2.0)) / delta;
        float deltaG = (((fmax - color.g) / 6.0) + (delta / 2.0)) / delta;
        float deltaB = (((fmax - color.b) / 6.0) + (delta / 2.0)) / delta;
        if (color.r == fmax) {
            hsl.x = deltaB - deltaG;
        } else if (color.g == fmax) {
            hsl.x = (1.0 / 3.0) + deltaR - deltaB;
        } else if (color.b == fmax) {
            hsl.x = (2.0 / 3.0) + deltaG - deltaR;
        }
        if (hsl.x < 0.0) {
            hsl.x += 1.0;
        } else if (hsl.x > 1.0) {
            hsl.x -= 1.0;
        }
    }
    return hsl;
}
float HueToRGB(float f1, float f2, float hue) {
    if (hue < 0.0) {
        hue += 1.0;
    } else if (hue > 1.0) {
        hue -= 1.0;
    }
    float res;
    if ((6.0 * hue) < 1.0) {
        res = f1 + (f2 - f1) * 6.0 * hue;
    } else if ((2.0 * hue) < 1.0) {
        res = f2;
    } else if ((3.0 * hue) < 2.0) {
        res = f1 + (f2 - f1) * ((2.0 / 3.0) - hue) * 6.0;
    } else {
        res = f1;
    }
    return res;
}
vec3 HSLToRGB(vec3 hsl) {
    vec3 rgb;
    if (hsl.y == 0.0) {
        rgb = vec3(hsl.z);
    } else {
        float f2;
        if (hsl.z < 0.5) {
            f2 = hsl.z * (1.0 + hsl.y);
        } else {
            f2 = (hsl.z + hsl.y) - (hsl.y * hsl.z);
        }
        float f1 = 2.0 * hsl.z - f2;
        rgb.r = HueToRGB(f1, f2, hsl.x + (1.0 / 3.0));
        rgb.g = HueToRGB(f1, f2, hsl.x);
        rgb.b = HueToRGB(f1, f2, hsl.x - (1.0 / 3.0));
    }
    return rgb;
}
)";

// A colour-space mode: the three colour-space functions, then name returning HSLToRGB(hsl), where
// hsl is built from baseHSL and blendHSL.
std::string colorSpaceMode(const char* name, const char* hsl) {
    // The hsl argument is GLSL pasted into the return line, so it may use the locals baseHSL and
    // blendHSL. A grey converts to hue 0 and saturation 0.
    return std::string(kColorSpaceFunctions) + "vec3 " + name +
           "(vec3 base, vec3 blend) {\n    vec3 baseHSL = RGBToHSL(base);\n    vec3 blendHSL = RGBToHSL(blend);\n"
           "    return HSLToRGB(" +
           hsl + ");\n}\n";
}

// The helpers are joined in calling order, with the function named in StaticBlendNames last.
std::string defineText(BlendMode mode) {
    switch (mode) {
        case BlendModeNormal:
            return vectorMode("BlendNormal", "blend");
        case BlendModeLighten:
            return channelFunction("BlendLightenf", kLightenf) + channelMode("BlendLighten");
        case BlendModeDarken:
            return channelFunction("BlendDarkenf", kDarkenf) + channelMode("BlendDarken");
        case BlendModeMultiply:
            return vectorMode("BlendMultiply", "base * blend");
        case BlendModeAverage:
            return vectorMode("BlendAverage", "(base + blend) / 2.0");
        case BlendModeAdd:
            return vectorMode("BlendAdd", "min(base + blend, vec3(1.0))");
        // Takes away the layer's distance from white: base 0.75 with blend 0.5 gives 0.25, and a
        // white layer changes nothing.
        case BlendModeSubtract:
            return vectorMode("BlendSubtract", "max(base + blend - vec3(1.0), vec3(0.0))");
        case BlendModeDifference:
            return vectorMode("BlendDifference", "abs(base - blend)");
        // Sums up to 1 are kept and larger ones fold back: 0.25 and 0.5 give 0.75, and so do 0.75
        // and 0.5.
        case BlendModeNegation:
            return vectorMode("BlendNegation", "vec3(1.0) - abs(vec3(1.0) - base - blend)");
        // A black layer keeps the base and a white one inverts it. Inputs in 0..1 stay in range
        // without a clamp.
        case BlendModeExclusion:
            return vectorMode("BlendExclusion", "base + blend - 2.0 * base * blend");
        case BlendModeScreen:
            return channelFunction("BlendScreenf", "1.0 - ((1.0 - base) * (1.0 - blend))") + channelMode("BlendScreen");
        case BlendModeOverlay:
            return overlayText();
        // Both arms return the base at blend 0.5. For base 0.25, blend 0 gives 0.0625 and blend 1
        // gives 0.5.
        case BlendModeSoftLight:
            return channelFunction("BlendSoftLightf",
                                   "(blend < 0.5) ? (2.0 * base * blend + base * base * (1.0 - 2.0 * blend)) : "
                                   "(sqrt(base) * (2.0 * blend - 1.0) + 2.0 * base * (1.0 - blend))") +
                   channelMode("BlendSoftLight");
        // Overlay with its arguments swapped, so the layer picks the arm: base 0.75 with blend
        // 0.25 gives 0.375, where Overlay gives 0.625.
        case BlendModeHardLight:
            return overlayText() + vectorMode("BlendHardLight", "BlendOverlay(blend, base)");
        case BlendModeColorDodge:
            return channelFunction("BlendColorDodgef", kColorDodgef) + channelMode("BlendColorDodge");
        case BlendModeColorBurn:
            return channelFunction("BlendColorBurnf", kColorBurnf) + channelMode("BlendColorBurn");
        case BlendModeLinearDodge:
            return vectorMode("BlendLinearDodge", "min(base + blend, vec3(1.0))");
        case BlendModeLinearBurn:
            return vectorMode("BlendLinearBurn", "max(base + blend - vec3(1.0), vec3(0.0))");
        // Both arms amount to base + 2 * blend - 1. The lower one can only fall below 0 and the
        // upper one only exceed 1, so each clamps one side.
        case BlendModeLinearLight:
            return channelFunction("BlendLinearBurnf", "max(base + blend - 1.0, 0.0)") +
                   channelFunction("BlendLinearDodgef", "min(base + blend, 1.0)") +
                   channelFunction("BlendLinearLightf",
                                   "blend < 0.5 ? BlendLinearBurnf(base, (2.0 * blend)) : "
                                   "BlendLinearDodgef(base, (2.0 * (blend - 0.5)))") +
                   channelMode("BlendLinearLight");
        case BlendModeVividLight:
            return vividLightHelpers() + channelMode("BlendVividLight");
        // A dark layer caps the base and a light one lifts it: blend 0.25 limits it to at most
        // 0.5, and blend 0.75 raises it to at least 0.5.
        case BlendModePinLight:
            return channelFunction("BlendLightenf", kLightenf) + channelFunction("BlendDarkenf", kDarkenf) +
                   channelFunction("BlendPinLightf",
                                   "(blend < 0.5) ? BlendDarkenf(base, (2.0 * blend)) : "
                                   "BlendLightenf(base, (2.0 * (blend - 0.5)))") +
                   channelMode("BlendPinLight");
        // Thresholds vivid light, so each channel ends as 0 or 1. With blend 0.25, base 0.75 gives
        // 0.5 and becomes 1, while base 0.625 gives 0.25 and becomes 0.
        case BlendModeHardMix:
            return vividLightHelpers() +
                   channelFunction("BlendHardMixf", "(BlendVividLightf(base, blend) < 0.5) ? 0.0 : 1.0") +
                   channelMode("BlendHardMix");
        case BlendModeReflect:
            return reflectText();
        // Reflect with its arguments swapped, so a white base channel gives 1. Base 0.75 with
        // blend 0.25 gives 0.0625 / 0.25 = 0.25.
        case BlendModeGlow:
            return reflectText() + vectorMode("BlendGlow", "BlendReflect(blend, base)");
        // Equals 1 minus the absolute difference: 0.75 and 0.25 give 0.5, and equal channels give
        // 1.
        case BlendModePhoenix:
            return channelFunction("BlendPhoenixf", "min(base, blend) - max(base, blend) + 1.0") +
                   channelMode("BlendPhoenix");
        case BlendModeHue:
            // A grey layer has no real hue, only the placeholder 0, which is red. The sign factors
            // turn the saturation to 0 then, so the result is a grey of the base's lightness.
            return colorSpaceMode("BlendHue",
                                  "vec3(blendHSL.x, baseHSL.y * sign(blendHSL.y) * sign(blendHSL.z), baseHSL.z)");
        case BlendModeSaturation:
            return colorSpaceMode("BlendSaturation", "vec3(baseHSL.x, blendHSL.y, baseHSL.z)");
        // The layer's own saturation is used, so a grey layer gives grey without a sign factor.
        // Pure green over mid-grey gives pure green.
        case BlendModeColor:
            return colorSpaceMode("BlendColor", "vec3(blendHSL.x, blendHSL.y, baseHSL.z)");
        // A grey of 0.25 over pure red keeps hue and saturation and gives (0.5, 0, 0).
        case BlendModeLuminosity:
            return colorSpaceMode("BlendLuminosity", "vec3(baseHSL.x, baseHSL.y, blendHSL.z)");
    }
    // Reached only for a value that matches no case.
    return {};
}

}  // namespace

bool BlendModes::IsValidBlendMode(int mode) { return mode >= 0 && mode < kBlendModeCount; }

// Takes an int so that a raw number is checked before it is cast to the enum.
BlendMode BlendModes::ValidBlendMode(int mode) {
    if (IsValidBlendMode(mode)) {
        return static_cast<BlendMode>(mode);
    }
    WYLogWarn("blend mode %d is out of range, using Normal", mode);
    return BlendModeNormal;
}

// For 40 this gives "BlendNormal" while GetBlendDefineStr gives empty text, so settle a doubtful
// mode with ValidBlendMode before asking for both.
std::string BlendModes::GetBlendName(BlendMode mode) { return StaticBlendNames[ValidBlendMode(mode)].name; }

std::string BlendModes::GetBlendDefineStr(BlendMode mode) {
    return IsValidBlendMode(mode) ? defineText(mode) : std::string();
}

std::string BlendModes::GetBlendDisplayName(BlendMode mode) {
    return IsValidBlendMode(mode) ? std::string(kDisplayNames[mode]) : std::string();
}

}  // namespace Orrin::Core
