#include "effects/blur/ResizeRender.h"

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const char* const kResizeFragment = R"(varying highp vec2 textureCoords;
uniform highp vec2 viewPort;
uniform sampler2D texture_v1e;
vec4 smoothTexel(highp vec2 uv) {
  highp vec2 s = 2.0 * viewPort;
  highp vec2 p = uv * s + 0.5;
  highp vec2 i = floor(p);
  highp vec2 f = fract(p);
  p = i + f * f * (3.0 - 2.0 * f);
  return texture2D(texture_v1e, (p - 0.5) / s);
}
void main() {
  gl_FragColor = smoothTexel(textureCoords);
}
)";

}  // namespace

ResizeRender::ResizeRender() : mShader(GLQuad::createShader(EffectQuad::kFlipVertexShader, kResizeFragment)) {}

ResizeRender::~ResizeRender() = default;

void ResizeRender::draw(GLTexture input, const Vec2i& size, uint32_t buffer) {
    mSize = size;
    mShader->useProgram();
    mShader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(mShader.get(), buffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
