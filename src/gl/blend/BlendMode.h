#pragma once

namespace Orrin::Core {

// How a layer is composited onto what lies beneath it; layers, passes and effects hold it as this
// number (0..28).
enum BlendMode : int {
    BlendModeNormal = 0,
    BlendModeLighten = 1,
    BlendModeDarken = 2,
    BlendModeMultiply = 3,
    BlendModeAverage = 4,
    BlendModeAdd = 5,
    BlendModeSubtract = 6,
    BlendModeDifference = 7,
    BlendModeNegation = 8,
    BlendModeExclusion = 9,
    BlendModeScreen = 10,
    BlendModeOverlay = 11,
    BlendModeSoftLight = 12,
    BlendModeHardLight = 13,
    BlendModeColorDodge = 14,
    BlendModeColorBurn = 15,
    BlendModeLinearDodge = 16,
    BlendModeLinearBurn = 17,
    BlendModeLinearLight = 18,
    BlendModeVividLight = 19,
    BlendModePinLight = 20,
    BlendModeHardMix = 21,
    BlendModeReflect = 22,
    BlendModeGlow = 23,
    BlendModePhoenix = 24,
    BlendModeHue = 25,
    BlendModeSaturation = 26,
    BlendModeColor = 27,
    BlendModeLuminosity = 28,
};

constexpr int kBlendModeCount = 29;

}  // namespace Orrin::Core
