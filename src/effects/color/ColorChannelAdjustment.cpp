/*
 * Runs one shader pass that pushes each colour channel and then mixes the result with its own
 * luma, so the saturation acts on the pushed colour. The base class hands each frame's record to
 * applyRecord and calls setUniforms once the program is in use.
 */
#include "effects/color/ColorChannelAdjustment.h"

#include "comp/RenderEffectManager.h"
#include "effects/color/ColorShaderSteps.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<ColorChannelAdjustment> kRegistration("WY_Color_Channel_Adjustment");

// Colour values far past any picture's range are still finite numbers.
constexpr float kBound = 1e6f;

// The shared step comes first in the text.
const std::string kShader = std::string(ColorShaderSteps::kChannelPush) + R"(uniform vec3 channel;
uniform float saturation;
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  vec3 rgb = channelPush(c.rgb, channel);
  gl_FragColor = vec4(mix(vec3(luma(rgb)), rgb, saturation), c.a);
}
)";

}  // namespace

// The base takes a bare pointer to the text, so kShader has to outlive the effects. The default
// record changes nothing: pushes of 0, saturation 1.
ColorChannelAdjustment::ColorChannelAdjustment(RenderLayer* layer)
    : ColorAdjustEffect(layer, kShader.c_str(), {0.0f, 0.0f, 0.0f, 1.0f}, -kBound, kBound) {}

ColorChannelAdjustment::ColorChannelAdjustment(const ColorChannelAdjustment& other)
    : ColorAdjustEffect(other), mChannel(other.mChannel), mSaturation(other.mSaturation) {}

void ColorChannelAdjustment::applyRecord(const float* record) {
    mChannel = Vec3(record[0], record[1], record[2]);
    mSaturation = record[3];
}

void ColorChannelAdjustment::setUniforms(GLShader& shader) const {
    // A push of 0.5 takes a channel from 0.4 to 0.7; a push of -0.5 takes it to 0.2.
    shader.setUniform3f("channel", mChannel);
    shader.setUniform1f("saturation", mSaturation);
}

}  // namespace Orrin::Core
