/*
 * Computes the high-pass signal in a single quad draw from two textures. The picture sits on unit
 * 0 and is read through the coordinate map and flip rule, while the blur sits on unit 1 and is
 * read straight. The owner has to set the blur texture before drawing, since it starts at 0 and a
 * copy does not take it over.
 */
#include "face/BeautyHighPassFilter.h"

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const char* const kFragment = R"(varying vec2 textureCoords;
uniform sampler2D inputTexture;
uniform sampler2D blurTexture;
uniform lowp float inputFlip;
uniform float intensity;
uniform vec4 coordinateMap;
void main() {
  vec2 at = textureCoords * coordinateMap.xy + coordinateMap.zw;
  vec4 src = texture2D(inputTexture, vec2(at.x, at.y * sign(inputFlip) + step(inputFlip, 0.0)));
  vec4 blur = texture2D(blurTexture, textureCoords);
  highp vec3 hp = src.rgb - blur.rgb;
  hp = clamp(2.0 * hp * hp * intensity, 0.0, 1.0);
  gl_FragColor = vec4(hp, src.a);
}
)";

}  // namespace

BeautyHighPassFilter::BeautyHighPassFilter(RenderLayer* layer) : BeautyFilterPass(layer) {}

BeautyHighPassFilter::BeautyHighPassFilter(RenderRoot* manager, bool useNewDestination)
    : BeautyFilterPass(manager, useNewDestination) {}

BeautyHighPassFilter::BeautyHighPassFilter(const BeautyHighPassFilter& other)
    : BeautyFilterPass(other), mHighPassIntensity(other.mHighPassIntensity) {}

BeautyHighPassFilter::~BeautyHighPassFilter() = default;

void BeautyHighPassFilter::drawSelf(GLTexture texture, const TimeUnit&) {
    GLShader* shader = useShader(EffectQuad::kPlainVertexShader, kFragment);
    shader->setUniformTexture("inputTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    setMapUniform(shader);
    shader->setUniform1f("inputFlip", flipSign(texture));
    shader->setUniformTexture("blurTexture", GL_TEXTURE_2D, static_cast<int>(mBlurTexture), 1);
    shader->setUniform1f("intensity", static_cast<float>(mHighPassIntensity));
    drawQuad();
}

}  // namespace Orrin::Core
