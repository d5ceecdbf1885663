/*
 * Registers the tint and hands its shader, its nine default numbers and their bounds to
 * ColorAdjustEffect; applyRecord unpacks a record into the members, which setUniforms then passes
 * to the shader.
 */
#include "effects/color/TintEffect.h"

#include "comp/RenderEffectManager.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<TintEffect> kRegistration("ADBE Tint");

// Colour values far past any picture's range are still finite numbers.
constexpr float kBound = 1e6f;

// Keeps the input's alpha; the alphas of black and white do not reach the result.
const char* const kShader = R"(uniform vec4 black;
uniform vec4 white;
uniform float factor;
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  gl_FragColor = vec4(mix(c.rgb, mix(black.rgb, white.rgb, luma(c.rgb)), factor), c.a);
}
)";

}  // namespace

TintEffect::TintEffect(RenderLayer* layer)
    : ColorAdjustEffect(layer, kShader, {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, -kBound, kBound) {}

TintEffect::TintEffect(const TintEffect& other)
    : ColorAdjustEffect(other), mBlack(other.mBlack), mWhite(other.mWhite), mFactor(other.mFactor) {}

// The indices follow the nine-number default list in the constructor, so the two must change
// together.
void TintEffect::applyRecord(const float* record) {
    mBlack = Color(record[0], record[1], record[2], record[3]);
    mWhite = Color(record[4], record[5], record[6], record[7]);
    mFactor = record[8];
}

void TintEffect::setUniforms(GLShader& shader) const {
    shader.setUniform4f("black", mBlack);
    shader.setUniform4f("white", mWhite);
    shader.setUniform1f("factor", mFactor);
}

}  // namespace Orrin::Core
