#pragma once
// GLSL functions that more than one colour effect applies: the YIQ hue rotation and the push of
// each colour channel towards 1 or 0.

namespace Orrin::Core {

struct ColorShaderSteps {
    // hueRotate(rgb, angle): the chroma of rgb in YIQ turned by -angle radians (a positive angle
    // subtracts from the YIQ hue), luma kept. Written as a rotation so that a grey (no chroma) has
    // no undefined angle.
    static constexpr const char* kHueRotate = R"(vec3 hueRotate(vec3 rgb, float angle) {
  float y = dot(rgb, vec3(0.299, 0.587, 0.114));
  float i = dot(rgb, vec3(0.595716, -0.274453, -0.321263));
  float q = dot(rgb, vec3(0.211456, -0.522591, 0.31135));
  float ca = cos(angle);
  float sa = sin(angle);
  float ri = i * ca + q * sa;
  float rq = q * ca - i * sa;
  return vec3(y + 0.9563 * ri + 0.6210 * rq, y - 0.2721 * ri - 0.6474 * rq, y - 1.1070 * ri + 1.7046 * rq);
}
)";
    // push(x, a): x towards 1 by a when a >= 0, towards 0 by -a otherwise.
    static constexpr const char* kChannelPush = R"(float push(float x, float a) {
  return a >= 0.0 ? mix(x, 1.0, a) : mix(x, 0.0, -a);
}
vec3 channelPush(vec3 rgb, vec3 a) {
  return vec3(push(rgb.r, a.r), push(rgb.g, a.g), push(rgb.b, a.b));
}
)";
};

}  // namespace Orrin::Core
