/*
 * Picks the canvas corner where a sweep starts, and the corner pair that measures its length, from
 * the quadrant of the angle; the shader text supplies the matching distance to an unbounded line.
 */
#include "effects/stylize/LineTransition.h"

#include <cmath>

namespace Orrin::Core {

const char* const LineTransition::kGlsl = R"(highp float pointToLineLength(highp vec2 q, highp vec2 q0, highp vec2 q1) {
  highp vec2 d = q1 - q0;
  highp float len2 = dot(d, d);
  if (len2 <= 0.0) return distance(q, q0);
  return distance(q, q0 + d * (dot(q - q0, d) / len2));
}
)";

bool LineTransition::corner(float degrees, float width, float height, Vec2& start, Vec4& corner) {
    if (std::isnan(degrees) || std::isinf(degrees)) return false;
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f) a += 360.0f;
    // Adding 360 to a tiny negative angle such as -1.0e-10 rounds to exactly 360, which would
    // otherwise fall into the last quadrant.
    if (a >= 360.0f) a = 0.0f;
    if (a < 90.0f) {
        start = Vec2(0.0f, 0.0f);
        corner = Vec4(0.0f, 0.0f, width, height);
    } else if (a < 180.0f) {
        start = Vec2(width, 0.0f);
        corner = Vec4(width, 0.0f, 0.0f, height);
    } else if (a < 270.0f) {
        start = Vec2(width, height);
        corner = Vec4(0.0f, 0.0f, width, height);
    } else {
        start = Vec2(0.0f, height);
        corner = Vec4(width, 0.0f, 0.0f, height);
    }
    return true;
}

}  // namespace Orrin::Core
