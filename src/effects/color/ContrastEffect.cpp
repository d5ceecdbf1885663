/*
 * Scales each colour channel's distance from 0.5 and then adds an offset, in one pass. applyRecord
 * stores the frame's pair in the units of the record, and setUniforms converts it for the shader.
 */
#include "effects/color/ContrastEffect.h"

#include "comp/RenderEffectManager.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<ContrastEffect> kRegistration("WY_Contrast");

// Colour values far past any picture's range are still finite numbers.
constexpr float kBound = 1e6f;

const char* const kShader = R"(uniform float contrast;
uniform float brightness;
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  gl_FragColor = vec4((c.rgb - 0.5) * contrast + 0.5 + brightness, c.a);
}
)";

}  // namespace

ContrastEffect::ContrastEffect(RenderLayer* layer) : ColorAdjustEffect(layer, kShader, {1.0f, 0.0f}, -kBound, kBound) {}

ContrastEffect::ContrastEffect(const ContrastEffect& other)
    : ColorAdjustEffect(other), mContrast(other.mContrast), mBrightness(other.mBrightness) {}

void ContrastEffect::applyRecord(const float* record) {
    mContrast = record[0];
    mBrightness = record[1];
}

void ContrastEffect::setUniforms(GLShader& shader) const {
    shader.setUniform1f("contrast", mContrast);
    // The record holds percent, the shader adds a fraction: with contrast 2 and brightness 10, 0.6
    // becomes 0.1 x 2 + 0.5 + 0.1 = 0.8.
    shader.setUniform1f("brightness", mBrightness / 100.0f);
}

}  // namespace Orrin::Core
