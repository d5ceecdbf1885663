/*
 * Stretches, bends and remaps each colour channel with its own five numbers in one shader pass.
 * Unlike an effect driven by records, it hands the base an empty default record, so its values
 * come from the setters alone. The setters all end in setChannel, which spreads one channel's
 * numbers over five vectors, and setUniforms sends those vectors whole.
 */
#include "effects/color/LevelAdjustment.h"

#include "comp/RenderEffectManager.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<LevelAdjustment> kRegistration("WY_Level_Adjustment");

// An empty input range (maximum equal to minimum) becomes a hard step at the minimum instead of
// a division by zero; a middle of 0 keeps the exponent finite the same way.
const char* const kShader = R"(uniform vec3 levelMinimum;
uniform vec3 levelMiddle;
uniform vec3 levelMaximum;
uniform vec3 minOutput;
uniform vec3 maxOutput;
vec3 nonZero(vec3 v) {
  return mix(v, vec3(1e-5), vec3(lessThan(abs(v), vec3(1e-5))));
}
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  vec3 t = min(max(c.rgb - levelMinimum, 0.0) / nonZero(levelMaximum - levelMinimum), 1.0);
  t = pow(t, 1.0 / nonZero(levelMiddle));
  gl_FragColor = vec4(mix(minOutput, maxOutput, t), c.a);
}
)";

}  // namespace

// set() gives the five vectors their neutral values, the output range 0 .. 1 coming from its
// default arguments. The number range of 0 .. 0 has nothing to apply to without records.
LevelAdjustment::LevelAdjustment(RenderLayer* layer) : ColorAdjustEffect(layer, kShader, {}, 0.0f, 0.0f) {
    set(0.0f, 1.0f, 1.0f);
}

LevelAdjustment::LevelAdjustment(const LevelAdjustment& other)
    : ColorAdjustEffect(other),
      mMinimum(other.mMinimum),
      mMiddle(other.mMiddle),
      mMaximum(other.mMaximum),
      mMinOutput(other.mMinOutput),
      mMaxOutput(other.mMaxOutput) {}

// Each vector holds one kind of value for all three channels, so one channel's settings are a
// column across the five. Channel 0 is x, 1 is y, and any other number writes z.
void LevelAdjustment::setChannel(int channel, float minimum, float middle, float maximum, float minOutput,
                                 float maxOutput) {
    Vec3* fields[5] = {&mMinimum, &mMiddle, &mMaximum, &mMinOutput, &mMaxOutput};
    const float values[5] = {minimum, middle, maximum, minOutput, maxOutput};
    for (int i = 0; i < 5; ++i) {
        Vec3& field = *fields[i];
        (channel == 0 ? field.x : channel == 1 ? field.y : field.z) = values[i];
    }
}

void LevelAdjustment::setRed(float minimum, float middle, float maximum, float minOutput, float maxOutput) {
    setChannel(0, minimum, middle, maximum, minOutput, maxOutput);
}

void LevelAdjustment::setGreen(float minimum, float middle, float maximum, float minOutput, float maxOutput) {
    setChannel(1, minimum, middle, maximum, minOutput, maxOutput);
}

void LevelAdjustment::setBlue(float minimum, float middle, float maximum, float minOutput, float maxOutput) {
    setChannel(2, minimum, middle, maximum, minOutput, maxOutput);
}

void LevelAdjustment::set(float minimum, float middle, float maximum, float minOutput, float maxOutput) {
    for (int channel = 0; channel < 3; ++channel) setChannel(channel, minimum, middle, maximum, minOutput, maxOutput);
}

// The base declares this pure virtual, so it needs a body; there is no record here to take values
// from.
void LevelAdjustment::applyRecord(const float*) {}

// With minimum 0.2, maximum 0.7 and middle 2, an input of 0.45 becomes 0.5 and then 0.5 to the
// power 1/2, about 0.707; an output range of 0 .. 0.5 makes that about 0.354.
void LevelAdjustment::setUniforms(GLShader& shader) const {
    shader.setUniform3f("levelMinimum", mMinimum);
    shader.setUniform3f("levelMiddle", mMiddle);
    shader.setUniform3f("levelMaximum", mMaximum);
    shader.setUniform3f("minOutput", mMinOutput);
    shader.setUniform3f("maxOutput", mMaxOutput);
}

}  // namespace Orrin::Core
