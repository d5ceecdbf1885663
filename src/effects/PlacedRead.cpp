/*
 * Holds the shader text that blends four neighbouring texels by hand, each fetched at its centre.
 */
#include "effects/PlacedRead.h"

namespace Orrin::Core {

// At p.x = 3.0, q.x is 2.5, so texels 2 and 3 count half each; at 2.5 texel 2 counts alone. With
// clearOutside 1, p.x = 0.0 mixes texel 0 with a transparent texel -1.
const char* const PlacedRead::kGLSL =
    R"(vec4 placedTexel(sampler2D picture, vec2 size, float flip, float clearOutside, vec2 t) {
  float inside = step(0.0, t.x) * step(0.0, t.y) * step(t.x, size.x - 1.0) * step(t.y, size.y - 1.0);
  vec2 uv = (t + 0.5) / size;
  uv.y = flip < 0.0 ? 1.0 - uv.y : uv.y;
  return texture2D(picture, uv) * mix(1.0, inside, clearOutside);
}
vec4 placedRead(sampler2D picture, vec2 size, float flip, float clearOutside, vec2 p) {
  vec2 q = p - 0.5;
  vec2 i = floor(q);
  vec2 f = q - i;
  vec4 a = mix(placedTexel(picture, size, flip, clearOutside, i),
               placedTexel(picture, size, flip, clearOutside, i + vec2(1.0, 0.0)), f.x);
  vec4 b = mix(placedTexel(picture, size, flip, clearOutside, i + vec2(0.0, 1.0)),
               placedTexel(picture, size, flip, clearOutside, i + vec2(1.0, 1.0)), f.x);
  return mix(a, b, f.y);
}
)";

}  // namespace Orrin::Core
