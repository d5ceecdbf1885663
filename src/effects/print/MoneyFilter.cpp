#include "effects/print/MoneyFilter.h"

#include <cmath>

#include "comp/RenderEffectManager.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<MoneyFilter> kRegistration("WY_Money_Filter");

// The tone is the picture's colour with saturation and value posterised to sixths. Each layer
// (angle, tone level, ink fade, line thickness; lines every 6 pixels) engraves where the tone is
// at most 1 - mix(1.01, level, threshold), so a threshold of 0 engraves nothing. The lines are
// placed from the layer's source (its bottom-left corner), not from the canvas, in pixels of the
// full-size output. Drawn at a fraction of that size, a pixel is the mean of the full-size
// pattern at the full-size pixels it stands for (samples a side, spread over it), inked by the
// reduced input's colour.
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 viewPort;
uniform highp vec4 sourceRect;
uniform highp float drawing;
uniform int samples;
uniform highp float waveWidth;
uniform highp float waveHeight;
uniform float threshold;
uniform highp vec2 origin;
uniform float bgAlpha;
uniform float layerAlpha;
uniform vec4 bgColor;
vec3 rgbToHsv(vec3 c) {
  vec4 k = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.bg, k.wz), vec4(c.gb, k.xy), step(c.b, c.g));
  vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  float e = 1.0e-10;
  return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}
vec3 hsvToRgb(vec3 c) {
  vec4 k = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
  vec3 p = abs(fract(c.xxx + k.xyz) * 6.0 - k.www);
  return c.z * mix(k.xxx, clamp(p - k.xxx, 0.0, 1.0), c.y);
}
vec4 engrave(vec4 o, highp vec2 p, float degrees, float level, float fade, float thickness, vec4 ink, vec4 paper,
             float luma, float edge) {
  if (luma > 1.0 - mix(1.01, level, threshold)) return o;
  highp float a = radians(degrees);
  highp vec2 q = vec2(p.x * cos(a) - p.y * sin(a), p.x * sin(a) + p.y * cos(a));
  float t = thickness / 2.0;
  highp float dist = mod(q.y - sin(q.x / waveWidth) * waveHeight, 6.0) - 2.0 * t;
  float line = smoothstep(t - edge, t + edge, abs(dist));
  return mix(mix(ink, paper, fade), o, line);
}
void main() {
  vec4 c = texture2D(texture_v1e, textureCoords);
  vec4 ink = mix(bgColor, vec4(c.rgb, 1.0), layerAlpha);
  vec3 hsv = rgbToHsv(c.rgb);
  hsv.yz = floor(hsv.yz * 6.0) / 6.0;
  float luma = dot(hsvToRgb(hsv), vec3(0.2125, 0.7154, 0.0721));
  vec4 paper = mix(vec4(ink.rgb, 0.0), vec4(1.0), bgAlpha);
  highp vec2 corner = (gl_FragCoord.xy - 0.5 - sourceRect.xy) / drawing - origin;
  highp float spacing = 1.0 / (drawing * float(samples));
  float edge = 0.5 * max(spacing, 1.0);
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 8; j++) {
    if (j >= samples) break;
    for (int i = 0; i < 8; i++) {
      if (i >= samples) break;
      highp vec2 p = corner + (vec2(float(i), float(j)) + 0.5) * spacing;
      vec4 o = paper;
      o = engrave(o, p, -45.0, 0.0, 0.9, 0.5, ink, paper, luma, edge);
      o = engrave(o, p, 0.0, 0.3, 0.3, 1.0, ink, paper, luma, edge);
      o = engrave(o, p, 0.0, 0.5, 0.3, 1.8, ink, paper, luma, edge);
      o = engrave(o, p, 90.0, 0.6, 0.2, 3.0, ink, paper, luma, edge);
      o = engrave(o, p, 90.0, 0.7, 0.0, 4.0, ink, paper, luma, edge);
      o = engrave(o, p, 0.0, 0.8, 0.0, 5.0, ink, paper, luma, edge);
      sum += o;
    }
  }
  vec4 o = sum / float(samples * samples);
  gl_FragColor = vec4(o.rgb, o.a * c.a);
}
)";

constexpr float kMinWaveWidth = 1.0e-3f;

}  // namespace

MoneyFilter::MoneyFilter(RenderLayer* layer) : FixedStyleEffect(layer, kFragment) { declareParams(); }

MoneyFilter::MoneyFilter(RenderRoot* manager, bool useNewDestination)
    : FixedStyleEffect(manager, useNewDestination, kFragment) {
    declareParams();
}

MoneyFilter::MoneyFilter(const MoneyFilter& other) : FixedStyleEffect(other) { declareParams(); }

MoneyFilter::~MoneyFilter() = default;

void MoneyFilter::declareParams() {
    declareFloat(1, &mWaveWidth);
    declareFloat(2, &mWaveHeight);
    declareFloat(3, &mThresholdPercent).clamp(0.0f, 100.0f);
    declareColor(4, &mBackgroundColor);
    declareBool(5, &mUseLayerColor);
    declarePoint(6, &mOrigin);
    declareBool(7, &mTransparentBackground);
}

void MoneyFilter::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    mThreshold = mThresholdPercent / 100.0f;
}

float MoneyFilter::waveWidth() const {
    const float width = convertFull(mWaveWidth);
    if (std::fabs(width) >= kMinWaveWidth) return width;
    return width < 0.0f ? -kMinWaveWidth : kMinWaveWidth;
}

void MoneyFilter::setUniforms(GLShader& shader, const Vec2&) {
    shader.setUniform1f("waveWidth", waveWidth());
    shader.setUniform1f("waveHeight", convertFull(mWaveHeight));
    shader.setUniform1f("threshold", mThreshold);
    shader.setUniform2f("origin", mOrigin);
    shader.setUniform1f("bgAlpha", mTransparentBackground ? 0.0f : 1.0f);
    shader.setUniform1f("layerAlpha", mUseLayerColor ? 1.0f : 0.0f);
    shader.setUniform4f("bgColor", mBackgroundColor);
}

}  // namespace Orrin::Core
