/*
 * Recolours a picture along a three-colour ramp: ColorAdjustEffect is given the shader and
 * thirteen default numbers, applyRecord splits a record into members and setUniforms passes them
 * to the shader.
 */
#include "effects/color/TritoneEffect.h"

#include "comp/RenderEffectManager.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<TritoneEffect> kRegistration("ADBE Tritone");

// Colour values far past any picture's range are still finite numbers.
constexpr float kBound = 1e6f;

// The middle colour sits at luminance 0.5: 0.25 gives 0.25 / 0.5 = 0.5, halfway from black to
// middle, and 0.75 lies halfway from middle to white. The halves meet, since 0.5 itself takes the
// second branch with a share of 0.
const char* const kShader = R"(uniform vec4 black;
uniform vec4 middleColor;
uniform vec4 white;
uniform float factor;
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  float l = luma(c.rgb);
  vec3 tone = l < 0.5 ? mix(black.rgb, middleColor.rgb, l / 0.5) : mix(middleColor.rgb, white.rgb, (l - 0.5) / 0.5);
  gl_FragColor = vec4(mix(tone, c.rgb, factor), c.a);
}
)";

}  // namespace

TritoneEffect::TritoneEffect(RenderLayer* layer)
    : ColorAdjustEffect(layer, kShader, {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                        -kBound, kBound) {}

TritoneEffect::TritoneEffect(const TritoneEffect& other)
    : ColorAdjustEffect(other),
      mBlack(other.mBlack),
      mMiddle(other.mMiddle),
      mWhite(other.mWhite),
      mFactor(other.mFactor) {}

// Four numbers a colour, then the factor, in the order of the constructor's defaults.
void TritoneEffect::applyRecord(const float* record) {
    mBlack = Color(record[0], record[1], record[2], record[3]);
    mMiddle = Color(record[4], record[5], record[6], record[7]);
    mWhite = Color(record[8], record[9], record[10], record[11]);
    mFactor = record[12];
}

void TritoneEffect::setUniforms(GLShader& shader) const {
    shader.setUniform4f("black", mBlack);
    shader.setUniform4f("middleColor", mMiddle);
    shader.setUniform4f("white", mWhite);
    shader.setUniform1f("factor", mFactor);
}

}  // namespace Orrin::Core
