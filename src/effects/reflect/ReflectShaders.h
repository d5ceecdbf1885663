#pragma once
// The GLSL of the reflection's passes. Positions are pixels of the layer's source (y down, its
// top-left the origin): every pass works where the layer's pixels are, whatever part of the canvas
// its target holds. Vertices come in template pixels (times "ratio" to output pixels); "box" is the
// canvas part being drawn (x, y, width, height in output pixels).

namespace Orrin::Core::ReflectShaders {

// The reflection and the layer itself: the position relative to the box's centre, y up.
inline constexpr const char* kVertex = R"(attribute vec2 position;
attribute vec2 inCoords;
uniform vec4 box;
uniform vec2 sourceSize;
uniform float ratio;
uniform mat4 projection;
uniform lowp float flip;
varying vec2 uv;
varying vec2 pos;
void main() {
  uv = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));
  vec2 at = position * ratio;
  pos = at / sourceSize;
  vec2 vertex = vec2(at.x - box.x - box.z * 0.5, box.w * 0.5 - (at.y - box.y));
  gl_Position = projection * vec4(vertex, 0.0, 1.0);
}
)";

// The mirrored copy, faded from the floor over the reflection's length and tinted. Where the ramp
// has no length the reflection is left out rather than divided by zero.
inline constexpr const char* kReflectionFragment = R"(precision highp float;
uniform vec2 floor;
uniform vec2 sourceSize;
uniform float opacity;
uniform float distance;
uniform float max_dist;
uniform float falloff;
uniform float angle;
uniform vec4 tintColor;
uniform sampler2D texture_v1e;
varying vec2 uv;
varying vec2 pos;
void main() {
  vec2 n = vec2(cos(radians(angle + 90.0)), sin(radians(angle + 90.0)));
  float dist = dot(sourceSize * pos - floor, n);
  if (dist < -0.1) discard;
  float len = max_dist * distance;
  if (dist > len) discard;
  float o = abs(falloff - 0.5) / 0.5 * len;
  float span = len - o;
  if (abs(span) < 1e-6) discard;
  float a = 1.0 - (dist - o * step(0.5, falloff)) / span;
  vec4 c = texture2D(texture_v1e, uv);
  gl_FragColor = vec4(c.rgb * tintColor.rgb, c.a * opacity * clamp(a, 0.0, 1.0));
}
)";

// The layer itself, cut at the floor unless drawn whole.
inline constexpr const char* kSourceFragment = R"(precision highp float;
uniform vec2 floor;
uniform vec2 sourceSize;
uniform float angle;
uniform int full;
uniform sampler2D texture_v1e;
varying vec2 uv;
varying vec2 pos;
void main() {
  vec2 n = vec2(cos(radians(angle - 90.0)), sin(radians(angle - 90.0)));
  float dist = dot(sourceSize * pos - floor, n);
  if (full == 0 && dist < -0.1) discard;
  gl_FragColor = texture2D(texture_v1e, uv);
}
)";

// The blur of the reflection over the box (the effect quad), reading the reflection drawn over
// "region" (a canvas part around the box, same units; regionScale its size's reciprocal, exact
// where the shader's division is not): stronger with the distance from the floor,
// one-sided along the floor's normal (style 1) or two-sided along the floor. At most 40 steps a
// side, spread over the blur's length. Fully transparent footprints stay transparent.
inline constexpr const char* kBlurFragment = R"(precision highp float;
uniform vec4 box;
uniform vec4 region;
uniform vec2 regionScale;
uniform vec2 floor_pos;
uniform float max_dist;
uniform float angle;
uniform float amount;
uniform float offset;
uniform float falloff;
uniform int style;
uniform sampler2D texture_v1e;
varying vec2 textureCoords;
vec2 regionCoords(vec2 q) {
  return vec2((q.x - region.x) * regionScale.x, 1.0 - (q.y - region.y) * regionScale.y);
}
void main() {
  vec2 q = box.xy + vec2(textureCoords.x, 1.0 - textureCoords.y) * box.zw;
  vec2 n = vec2(cos(radians(angle + 90.0)), sin(radians(angle + 90.0)));
  float dist = dot(q - floor_pos, n);
  if (dist < -0.1) discard;
  float o = abs(falloff - 0.5) / 0.5 * max_dist;
  float span = max_dist - o;
  float r = abs(span) < 1e-6 ? 0.0 : (dist - o * step(0.5, falloff)) / span;
  r = r + offset;
  float m = falloff > 0.5 ? 1.0 : 2.5;
  r = amount * step(0.0, r) * m * r;
  vec2 d = style == 1 ? n : vec2(cos(radians(angle)), -sin(radians(angle)));
  float len = floor(r * max_dist);
  float size = min(len, 40.0);
  if (size <= 0.0) {
    gl_FragColor = texture2D(texture_v1e, regionCoords(q));
    return;
  }
  vec3 rgb = vec3(0.0);
  float alpha = 0.0;
  float w = 0.0;
  float count = 0.0;
  vec2 step1 = d * len / size;
  for (int i = 0; i < 40; ++i) {
    if (float(i) >= size) break;
    vec4 c = texture2D(texture_v1e, regionCoords(q + step1 * float(i)));
    rgb += c.rgb * c.a;
    alpha += c.a;
    w += c.a;
    count += 1.0;
    if (style != 1) {
      c = texture2D(texture_v1e, regionCoords(q - step1 * float(i)));
      rgb += c.rgb * c.a;
      alpha += c.a;
      w += c.a;
      count += 1.0;
    }
  }
  gl_FragColor = vec4(w > 0.0 ? rgb / w : vec3(0.0), alpha / count);
}
)";

}  // namespace Orrin::Core::ReflectShaders
