/*
 * Blends a picture towards a blurred copy of itself in one draw, with the weight worked out per
 * pixel in the fragment shader. The owner sets both borrowed textures and the intensity before
 * drawSelf, which binds them and draws the quad. Intensity 0 still draws, and gives the picture's
 * own colours.
 */
#include "face/BeautyAdjustFilter.h"

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// With blues of 0.3 and 0.5, value is (0.3 - 0.2) x 5 = 0.5; with m = 0.2 the detail factor is
// 0.5, so intensity 1 gives k = 0.25.
const char* const kFragment = R"(varying vec2 textureCoords;
uniform sampler2D inputTexture;
uniform sampler2D blurTexture;
uniform sampler2D highPassBlurTexture;
uniform lowp float inputFlip;
uniform float intensity;
uniform vec4 coordinateMap;
void main() {
  vec4 src = texture2D(inputTexture, vec2(textureCoords.x, textureCoords.y * sign(inputFlip) + step(inputFlip, 0.0)));
  vec2 grid = textureCoords * coordinateMap.xy + coordinateMap.zw;
  vec4 blur = texture2D(blurTexture, grid);
  vec4 hpb = texture2D(highPassBlurTexture, grid);
  float value = clamp((min(src.b, blur.b) - 0.2) * 5.0, 0.0, 1.0);
  float m = max(max(hpb.r, hpb.g), hpb.b);
  float k = (1.0 - m / (m + 0.2)) * value * intensity;
  gl_FragColor = vec4(mix(src.rgb, blur.rgb, k), src.a);
}
)";

}  // namespace

BeautyAdjustFilter::BeautyAdjustFilter(RenderLayer* layer) : BeautyFilterPass(layer) {}

BeautyAdjustFilter::BeautyAdjustFilter(RenderRoot* manager, bool useNewDestination)
    : BeautyFilterPass(manager, useNewDestination) {}

BeautyAdjustFilter::BeautyAdjustFilter(const BeautyAdjustFilter& other)
    : BeautyFilterPass(other), mAdjustIntensity(other.mAdjustIntensity) {}

BeautyAdjustFilter::~BeautyAdjustFilter() = default;

void BeautyAdjustFilter::drawSelf(GLTexture texture, const TimeUnit&) {
    GLShader* shader = useShader(EffectQuad::kPlainVertexShader, kFragment);
    shader->setUniformTexture("inputTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    setMapUniform(shader);
    // A negative sign makes the shader read the picture at 1 - y; the two blur textures are
    // sampled with no such turn.
    shader->setUniform1f("inputFlip", flipSign(texture));
    shader->setUniformTexture("blurTexture", GL_TEXTURE_2D, static_cast<int>(mBlurTexture), 1);
    shader->setUniformTexture("highPassBlurTexture", GL_TEXTURE_2D, static_cast<int>(mHighPassBlurTexture), 2);
    shader->setUniform1f("intensity", static_cast<float>(mAdjustIntensity) / 100.0f);
    drawQuad();
}

}  // namespace Orrin::Core
