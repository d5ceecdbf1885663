#include "effects/print/HalfTone.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderEffectManager.h"
#include "effects/EffectParamAt.h"
#include "foundation/CoreLog.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<HalfTone> kRegistration("WY_Half_Tone");

// The dot of a cell has radius 0.6 x the cell at full weight, so dots of the four neighbouring
// cells can spill into this one: the darkest of the five is kept. The grid is placed from the
// layer's source (its bottom-left corner, rows up), not from the canvas, and measured in pixels
// of the full-size output (size, origin): drawn at a fraction of that size, a cell reads the
// reduced input at its centre's place and a pixel is the mean of the full-size dots at the
// full-size pixels it stands for (samples a side, spread over it).
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 viewPort;
uniform highp vec4 sourceRect;
uniform highp float drawing;
uniform int samples;
uniform lowp float flip;
uniform highp float size;
uniform float bgAlpha;
uniform int affectType;
uniform float affectRange;
uniform float invertAffect;
uniform highp vec2 origin;
uniform vec4 foreground;
uniform vec4 background;
uniform float rotation;
float channelValue(vec4 c) {
  float v = c.b;
  if (affectType == 0) {
    v = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
  } else if (affectType == 1) {
    v = c.r;
  } else if (affectType == 2) {
    v = c.g;
  }
  return v * c.a;
}
float weight(vec4 c) {
  float value = channelValue(c);
  float w = invertAffect > 0.5 ? value : 1.0 - value;
  if (w < affectRange || w == 1.0) w = 0.0;
  return w * (1.0 - affectRange);
}
float dotAlpha(highp vec2 p, highp vec2 o, highp mat2 m, float edge) {
  highp vec2 q = m * p;
  highp vec2 k = q - mod(q, size) + 0.5 * size;
  k = (k + o) * m;
  highp vec2 at = ((k + origin) * drawing + sourceRect.xy) / viewPort;
  vec4 c = texture2D(texture_v1e, vec2(at.x, flip < 0.0 ? 1.0 - at.y : at.y));
  highp float d = weight(c) * 0.6 * size;
  if (d < 0.5) return 1.0;
  return smoothstep(d - edge, d + edge, length(k - p));
}
void main() {
  highp vec2 corner = (gl_FragCoord.xy - 0.5 - sourceRect.xy) / drawing - origin;
  highp float spacing = 1.0 / (drawing * float(samples));
  float edge = 0.5 * max(spacing, 1.0);
  highp mat2 m = mat2(cos(rotation), -sin(rotation), sin(rotation), cos(rotation));
  float sum = 0.0;
  for (int j = 0; j < 8; j++) {
    if (j >= samples) break;
    for (int i = 0; i < 8; i++) {
      if (i >= samples) break;
      highp vec2 p = corner + (vec2(float(i), float(j)) + 0.5) * spacing;
      float b = dotAlpha(p, vec2(0.0), m, edge);
      b = min(b, dotAlpha(p, vec2(-size, 0.0), m, edge));
      b = min(b, dotAlpha(p, vec2(size, 0.0), m, edge));
      b = min(b, dotAlpha(p, vec2(0.0, -size), m, edge));
      b = min(b, dotAlpha(p, vec2(0.0, size), m, edge));
      sum += b;
    }
  }
  float a = sum / float(samples * samples);
  // Cells of under two drawn pixels, which the composition shows no finer than a drawn pixel,
  // take the dots' mean over a cell instead (a dot of this pixel's tone, clipped to its cell):
  // their samples would leave a moire of the cells against the drawn pixels.
  if (drawing < 1.0) {
    float t = smoothstep(0.5, 1.0, 1.0 / (drawing * size));
    highp vec2 at = gl_FragCoord.xy / viewPort;
    float d = weight(texture2D(texture_v1e, vec2(at.x, flip < 0.0 ? 1.0 - at.y : at.y))) * 0.6 * size;
    highp float h = 0.5 * size;
    highp float area = 3.14159265 * d * d;
    if (d > h) area -= 4.0 * (d * d * acos(h / d) - h * sqrt(d * d - h * h));
    float covered = d < 0.5 ? 0.0 : clamp(area / (size * size), 0.0, 1.0);
    a = mix(a, 1.0 - covered, t);
  }
  vec4 colour = mix(foreground, mix(foreground, background, a), bgAlpha);
  gl_FragColor = vec4(colour.rgb, mix(1.0 - a, 1.0, bgAlpha));
}
)";

constexpr int kSizeIndex = 1;

// A cell below one output pixel has no dot to draw and would divide by zero in the grid.
constexpr float kMinCell = 1.0f;

}  // namespace

HalfTone::HalfTone(RenderLayer* layer) : FixedStyleEffect(layer, kFragment) { declareParams(); }

HalfTone::HalfTone(RenderRoot* manager, bool useNewDestination)
    : FixedStyleEffect(manager, useNewDestination, kFragment) {
    declareParams();
}

HalfTone::HalfTone(const HalfTone& other) : FixedStyleEffect(other) { declareParams(); }

HalfTone::~HalfTone() = default;

void HalfTone::declareParams() {
    declareFloat(kSizeIndex, &mSize);
    declareFloat(2, &mRotation);
    declarePoint(3, &mOrigin);
    declareColor(4, &mForeground);
    declareColor(5, &mBackground);
    declareBool(6, &mTransparentBackground);
    declareFloat(7, &mAffectChannelValue);
    declareFloat(8, &mAffectRangePercent).clamp(0.0f, 100.0f);
    declareBool(9, &mInvertAffect);
}

void HalfTone::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    mAffectRange = mAffectRangePercent / 100.0f;
    // The channel indexes four values in the program: anything else would read past them.
    const float channel = mAffectChannelValue - 1.0f;
    const bool inRange = channel >= 0.0f && channel < 4.0f;
    const int clamped = inRange ? static_cast<int>(channel) : (channel >= 4.0f ? 3 : 0);
    if (!inRange && !mChannelWarned) {
        WYLogWarn("HalfTone: channel %g is none of 1 to 4; %d used", mAffectChannelValue, clamped + 1);
        mChannelWarned = true;
    }
    mAffectChannel = clamped;
}

int HalfTone::chainReach(const TimeUnit& time) const {
    float size = 0.0f;
    if (!EffectParamAt::floatAt(*this, kSizeIndex, time.frame(false), mSize, size)) return -1;
    // The cell as cellSize keeps it, at least an output pixel, in template pixels.
    const float ratio = convertByResolutionRatio(1.0f);
    const double cell = std::max(static_cast<double>(std::min(size, 1.0e6f)), ratio > 0.0f ? 1.0 / ratio : 1.0);
    // 1 + sqrt(2) / 2 cells from the pixel to the farthest centre read, and the linear read's texel.
    return static_cast<int>(std::ceil(cell * 1.7072)) + 1;
}

float HalfTone::cellSize() const { return std::max(convertByResolutionRatio(mSize), kMinCell); }

void HalfTone::setUniforms(GLShader& shader, const Vec2&) {
    // The cell as the full-size output draws it.
    shader.setUniform1f("size", std::max(convertFull(mSize), kMinCell));
    shader.setUniform1f("bgAlpha", mTransparentBackground ? 0.0f : 1.0f);
    shader.setUniform1i("affectType", mAffectChannel);
    shader.setUniform1f("affectRange", 1.0f - mAffectRange);
    shader.setUniform1f("invertAffect", mInvertAffect ? 1.0f : 0.0f);
    const Vec2 origin(convertFull(mOrigin.x), convertFull(mOrigin.y));
    shader.setUniform2f("origin", origin);
    shader.setUniform4f("foreground", mForeground);
    shader.setUniform4f("background", mBackground);
    shader.setUniform1f("rotation", mRotation * 0.017453292f);
}

}  // namespace Orrin::Core
