#pragma once
// CPU reference of the blend-mode formulas and of the rule that lays a blended colour over what
// lies beneath, in float as the shaders compute them. Colours are non-premultiplied, 0..1.

#include <array>

namespace blendref {

using RGB = std::array<float, 3>;
using RGBA = std::array<float, 4>;

// Per-channel functions of the modes that have them (b beneath, s the layer's channel).
float lightenf(float b, float s);
float darkenf(float b, float s);
float screenf(float b, float s);
float overlayf(float b, float s);
float softLightf(float b, float s);
float colorDodgef(float b, float s);
float colorBurnf(float b, float s);
float linearBurnf(float b, float s);
float linearDodgef(float b, float s);
float linearLightf(float b, float s);
float vividLightf(float b, float s);
float pinLightf(float b, float s);
float hardMixf(float b, float s);
float reflectf(float b, float s);
float phoenixf(float b, float s);

// The mode function of mode 0..28 applied to base b and layer colour s; black for other values.
RGB reference(int mode, const RGB& b, const RGB& s);

// A source colour whose alpha already holds the opacity, laid over the previous colour:
// alpha = as + ap (1 - as); rgb = (1 - as / alpha) prev + as / alpha ((1 - ap) src + ap M(prev, src)).
// Where both alphas are 0 the colour is the previous colour.
RGBA over(int mode, const RGBA& previous, const RGBA& source);

}  // namespace blendref
