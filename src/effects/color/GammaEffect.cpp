/*
 * Applies one power curve to red, green and blue in a single pass. applyRecord and setUniforms
 * pass the exponent on unchanged, so the range given to the base constructor is what bounds a
 * loaded one.
 */
#include "effects/color/GammaEffect.h"

#include "comp/RenderEffectManager.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<GammaEffect> kRegistration("WY_Gamma");

// pow(0, gamma) is only defined for a positive gamma.
constexpr float kMinGamma = 1e-3f;
constexpr float kMaxGamma = 1e3f;

// Negative input is cut to 0 first, because pow is undefined for a negative base. A gamma of 2
// takes 0.5 to 0.25.
const char* const kShader = R"(uniform float gamma;
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  gl_FragColor = vec4(pow(max(c.rgb, 0.0), vec3(gamma)), c.a);
}
)";

}  // namespace

GammaEffect::GammaEffect(RenderLayer* layer) : ColorAdjustEffect(layer, kShader, {1.0f}, kMinGamma, kMaxGamma) {}

GammaEffect::GammaEffect(const GammaEffect& other) : ColorAdjustEffect(other), mGamma(other.mGamma) {}

void GammaEffect::applyRecord(const float* record) { mGamma = record[0]; }

void GammaEffect::setUniforms(GLShader& shader) const { shader.setUniform1f("gamma", mGamma); }

}  // namespace Orrin::Core
