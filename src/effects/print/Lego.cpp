#include "effects/print/Lego.h"

#include <algorithm>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectParamAt.h"
#include "foundation/CoreLog.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<Lego> kRegistration("WY_Lego");

constexpr int kBrickIndex = 1;

// In brick units centred on the brick: the stud (radius 0.3) is lit from above with a thin ring
// at 0.285; the right and bottom 0.03 of the brick are its shadowed edges. Grey 0.5 leaves the
// brick's colour as it is (the colour is doubled). The bricks (brick: their size in pixels of the
// full-size output) are laid from the layer's source (its bottom-left corner), not from the
// canvas; drawn at a fraction of that size, a pixel is the mean of the full-size pattern at the
// full-size pixels it stands for (samples a side, spread over it), each brick reading the reduced
// input at its corner's place.
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 viewPort;
uniform highp vec4 sourceRect;
uniform highp float drawing;
uniform int samples;
uniform lowp float flip;
uniform highp vec2 brick;
vec4 brickAt(highp vec2 p, float ppg) {
  highp vec2 g = p / brick;
  highp vec2 cell = floor(g);
  highp vec2 at = (cell * brick * drawing + sourceRect.xy) / viewPort;
  vec4 base = texture2D(texture_v1e, vec2(at.x, flip < 0.0 ? 1.0 - at.y : at.y));
  highp vec2 local = g - cell - vec2(0.5);
  float rad = length(local);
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
  return vec4(base.rgb * 2.0 * f.rgb, base.a);
}
void main() {
  highp vec2 corner = (gl_FragCoord.xy - 0.5 - sourceRect.xy) / drawing;
  highp float spacing = 1.0 / (drawing * float(samples));
  float ppg = brick.x / max(spacing, 1.0);
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 8; j++) {
    if (j >= samples) break;
    for (int i = 0; i < 8; i++) {
      if (i >= samples) break;
      sum += brickAt(corner + (vec2(float(i), float(j)) + 0.5) * spacing, ppg);
    }
  }
  gl_FragColor = sum / float(samples * samples);
}
)";

}  // namespace

Lego::Lego(RenderLayer* layer) : FixedStyleEffect(layer, kFragment) { declareParams(); }

Lego::Lego(RenderRoot* manager, bool useNewDestination) : FixedStyleEffect(manager, useNewDestination, kFragment) {
    declareParams();
}

Lego::Lego(const Lego& other) : FixedStyleEffect(other) { declareParams(); }

Lego::~Lego() = default;

void Lego::declareParams() { declareInt(kBrickIndex, &mBrickSize); }

Vec2i Lego::gridOf(int brick, const Vec2i& viewPort) const {
    // The grid divides the source by the brick: a brick of no pixels is one pixel.
    const int pixels = std::max(convertWhole(brick), 1);
    return Vec2i(std::max(viewPort.x / pixels, 1), std::max(viewPort.y / pixels, 1));
}

Vec2i Lego::gridFor(const Vec2i& viewPort) {
    const int brick = convertWhole(mBrickSize);
    if (brick < 1 && !mSizeWarned) {
        WYLogWarn("Lego: brick size %d is %d output pixels; 1 used", mBrickSize, brick);
        mSizeWarned = true;
    }
    return gridOf(mBrickSize, viewPort);
}

int Lego::chainReach(const TimeUnit& time) const {
    RenderLayer* layer = parent();
    if (layer == nullptr) return -1;
    const Vec2i source = layer->layerSizeExtendData().sourceSize;
    const Vec2i drawn(static_cast<int>(std::lround(convertFull(static_cast<float>(source.x)))),
                      static_cast<int>(std::lround(convertFull(static_cast<float>(source.y)))));
    if (drawn.x < 1 || drawn.y < 1) return -1;
    const Vec2i grid = gridOf(EffectParamAt::intAt(*this, kBrickIndex, time.frame(false), mBrickSize), drawn);
    // The brick in template pixels: the source divided by the grid.
    const double brick = std::max(static_cast<double>(source.x) / grid.x, static_cast<double>(source.y) / grid.y);
    return static_cast<int>(std::ceil(brick)) + 1;
}

void Lego::setUniforms(GLShader& shader, const Vec2&) {
    // The bricks divide the layer's source, on whatever canvas it lies, as at full size.
    const Rect& source = sourceRect();
    const float width = source.width / drawingScale();
    const float height = source.height / drawingScale();
    const Vec2i grid = gridFor(Vec2i(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))));
    shader.setUniform2f("brick", width / static_cast<float>(grid.x), height / static_cast<float>(grid.y));
}

}  // namespace Orrin::Core
