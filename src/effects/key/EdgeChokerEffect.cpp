#include "effects/key/EdgeChokerEffect.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderEffectManager.h"
#include "effects/EffectPassSize.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<EdgeChokerEffect> kRegistration("WY_EdgeChokerEffect");

// The choke starts from the pixel's own alpha and multiplies it by the smallest alpha found, so
// the pixel counts twice: soft alpha is squared even with no width and no inset. Templates are
// designed against that look, so it is kept.
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 iResolution;
uniform highp float WIDTH;
uniform highp vec4 rect;
const int SAMPLES = 64;
const highp float PI = 3.14159265359;
void main() {
  highp vec2 uv = textureCoords;
  lowp vec4 c = texture2D(texture_v1e, uv);
  highp float outline = c.a;
  if (uv.x < rect.z || uv.x > 1.0 - rect.w || uv.y < rect.x || uv.y > 1.0 - rect.y) {
    outline = 0.0;
  } else if (WIDTH > 0.0) {
    for (int i = 1; i <= SAMPLES; ++i) {
      highp float angle = float(i) * PI / 32.0;
      highp vec2 p = clamp(uv + WIDTH * vec2(cos(angle), sin(angle)) / iResolution, 0.0, 1.0);
      outline = min(outline, texture2D(texture_v1e, p).a);
    }
  }
  gl_FragColor = vec4(c.rgb, c.a * outline);
}
)";

}  // namespace

EdgeChokerEffect::EdgeChokerEffect(RenderLayer* layer) : RenderEffect(layer), mPass(kFragment) {}

EdgeChokerEffect::EdgeChokerEffect(const EdgeChokerEffect& other)
    : RenderEffect(other), mPass(kFragment), mEdgeWidth(other.mEdgeWidth), mClip(other.mClip) {}

EdgeChokerEffect::~EdgeChokerEffect() = default;

void EdgeChokerEffect::unprepare() {
    mPass.release();
    RenderEffect::unprepare();
}

namespace {

// Pixels of the circle of width and the linear read's texel beyond it; 0 without a width. (A width
// far past any canvas reads as far as the canvas does.)
int reachOf(float width) { return width > 0.0f ? static_cast<int>(std::ceil(std::min(width, 1048576.0f))) + 1 : 0; }

}  // namespace

int EdgeChokerEffect::inputReach() const { return reachOf(convertByResolutionRatio(mEdgeWidth)); }

int EdgeChokerEffect::chainReach(const TimeUnit&) const {
    const bool inset = mClip.x != 0.0f || mClip.y != 0.0f || mClip.z != 0.0f || mClip.w != 0.0f;
    return inset ? -1 : reachOf(mEdgeWidth);
}

void EdgeChokerEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    // A canvas of 0 x 0 falls back to the layer's size, so the sample offsets stay finite.
    const Vec2i size = EffectPassSize::of(this);
    if (size.x <= 0 || size.y <= 0) return;
    GLShader* shader = mPass.begin(texture);
    shader->setUniform2f("iResolution", static_cast<float>(size.x), static_cast<float>(size.y));
    shader->setUniform1f("WIDTH", convertByResolutionRatio(mEdgeWidth));
    // The clip is a fraction of the canvas whatever the resolution ratio.
    shader->setUniform4f("rect", mClip);
    mPass.draw();
}

}  // namespace Orrin::Core
