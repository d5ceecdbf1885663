/*
 * Turns the chroma of each pixel with the shared hueRotate step, then mixes the result with its
 * own luma by the saturation. The angle stays in degrees in the record and in mHue; only
 * setUniforms turns it into radians.
 */
#include "effects/color/HueAndSaturationEffect.h"

#include <cmath>

#include "comp/RenderEffectManager.h"
#include "effects/color/ColorShaderSteps.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<HueAndSaturationEffect> kRegistration("WY_Hue_And_Saturation");

// Colour values far past any picture's range are still finite numbers.
constexpr float kBound = 1e6f;

// The shared step comes first in the text.
const std::string kShader = std::string(ColorShaderSteps::kHueRotate) + R"(uniform float hueAdjust;
uniform float saturation;
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  vec3 rgb = hueRotate(c.rgb, hueAdjust);
  gl_FragColor = vec4(mix(vec3(luma(rgb)), rgb, saturation), c.a);
}
)";

}  // namespace

// The base is given a pointer into kShader's buffer, so that string must stay unchanged and alive
// as long as the effects do.
HueAndSaturationEffect::HueAndSaturationEffect(RenderLayer* layer)
    : ColorAdjustEffect(layer, kShader.c_str(), {0.0f, 1.0f}, -kBound, kBound) {}

HueAndSaturationEffect::HueAndSaturationEffect(const HueAndSaturationEffect& other)
    : ColorAdjustEffect(other), mHue(other.mHue), mSaturation(other.mSaturation) {}

void HueAndSaturationEffect::applyRecord(const float* record) {
    mHue = record[0];
    mSaturation = record[1];
}

void HueAndSaturationEffect::setUniforms(GLShader& shader) const {
    // Whole turns come off before the conversion, so sin and cos get a small angle; the sign is
    // kept. 450 degrees becomes 90, about 1.571 radians, and -450 becomes -90.
    shader.setUniform1f("hueAdjust", static_cast<float>(std::fmod(mHue, 360.0f) * 0.017453292f));
    shader.setUniform1f("saturation", mSaturation);
}

}  // namespace Orrin::Core
