#include "effects/print/Lego.h"

#include <algorithm>

#include "comp/RenderEffectManager.h"
#include "foundation/CoreLog.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<Lego> kRegistration("WY_Lego");

// In brick units centred on the brick: the stud (radius 0.3) is lit from above with a thin ring
// at 0.285; the right and bottom 0.03 of the brick are its shadowed edges. Grey 0.5 leaves the
// brick's colour as it is (the colour is doubled).
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 viewPort;
uniform highp vec2 gridRes;
void main() {
  highp vec2 g = textureCoords * gridRes;
  highp vec2 cell = floor(g);
  vec4 base = texture2D(texture_v1e, cell / gridRes);
  highp vec2 local = g - cell - vec2(0.5);
  float rad = length(local);
  float ppg = viewPort.x / gridRes.x;
  float light = smoothstep(-0.3, 0.3, local.y);
  float ringDistance = abs(rad - 0.285);
  vec4 ring = ringDistance <= 0.015 ? vec4(vec3(light), 0.5 * clamp(ppg * (0.015 - ringDistance), 0.0, 1.0))
                                    : vec4(0.0);
  vec4 rightEdge = 0.5 - local.x <= 0.03 ? vec4(0.3) : vec4(0.0);
  vec4 bottomEdge = 0.5 + local.y <= 0.03 ? vec4(0.3) : vec4(0.0);
  vec4 f = vec4(0.5, 0.5, 0.5, 1.0);
  f = mix(f, ring, ring.a);
  if (abs(local.x) <= 0.3 - 1.0 / ppg && local.y <= 0.0) {
    float yInt = -sin(acos(local.x / 0.3)) * 0.3;
    float v = 0.5 * smoothstep(0.0, 0.2, (yInt - local.y) * 1.5 * exp(-local.x * local.x));
    vec4 shade = vec4(vec3(v), local.y <= yInt ? 1.0 : clamp(1.0 - ppg * abs(rad - 0.3), 0.0, 1.0));
    f = mix(f, shade, 0.5 * shade.a);
  }
  f = mix(f, rightEdge, rightEdge.a);
  f = mix(f, bottomEdge, bottomEdge.a);
  gl_FragColor = vec4(base.rgb * 2.0 * f.rgb, base.a);
}
)";

}  // namespace

Lego::Lego(RenderLayer* layer) : FixedStyleEffect(layer, kFragment) { declareParams(); }

Lego::Lego(RenderRoot* manager, bool useNewDestination) : FixedStyleEffect(manager, useNewDestination, kFragment) {
    declareParams();
}

Lego::Lego(const Lego& other) : FixedStyleEffect(other) { declareParams(); }

Lego::~Lego() = default;

void Lego::declareParams() { declareInt(1, &mBrickSize); }

Vec2i Lego::gridFor(const Vec2i& viewPort) {
    int brick = convertWhole(mBrickSize);
    if (brick < 1) {
        // The grid divides the canvas by the brick: a brick of no pixels is one pixel.
        if (!mSizeWarned) {
            WYLogWarn("Lego: brick size %d is %d output pixels; 1 used", mBrickSize, brick);
            mSizeWarned = true;
        }
        brick = 1;
    }
    return Vec2i(std::max(viewPort.x / brick, 1), std::max(viewPort.y / brick, 1));
}

void Lego::setUniforms(GLShader& shader, const Vec2& viewPort) {
    const Vec2i grid = gridFor(Vec2i(static_cast<int>(viewPort.x), static_cast<int>(viewPort.y)));
    shader.setUniform2f("gridRes", static_cast<float>(grid.x), static_cast<float>(grid.y));
}

}  // namespace Orrin::Core
