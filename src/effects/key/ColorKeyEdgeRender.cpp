/*
 * Thins a matte in one full pass that lowers each pixel's alpha by the lowest alpha on a circle
 * around it. The program is compiled in the constructor and serves every width and size through
 * uniforms, so draw needs no setup call before it.
 */
#include "effects/key/ColorKeyEdgeRender.h"

#include "effects/key/ColorKeyPasses.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// Sixteen steps of PI / 8 close the circle, and dividing by viewPort turns pixels into texture
// coordinates: width 2 on a 1000-pixel side moves 0.002. The result is a product: alpha 0.5 among
// opaque samples becomes 0.25, and an opaque pixel with one clear sample becomes 0.
const char* const kFragmentShader = R"(varying highp vec2 textureCoords;
uniform sampler2D videoTexture;
uniform vec2 viewPort;
uniform float edgeWidth;
const float PI = 3.14159265359;
void main() {
  vec4 color = texture2D(videoTexture, textureCoords);
  float outline = color.a;
  for (int k = 0; k < 16; ++k) {
    float angle = float(k) * PI / 8.0;
    vec2 at = clamp(textureCoords + edgeWidth * vec2(cos(angle), sin(angle)) / viewPort, 0.0, 1.0);
    outline = min(outline, texture2D(videoTexture, at).a);
  }
  gl_FragColor = vec4(color.rgb, color.a * outline);
}
)";

}  // namespace

ColorKeyEdgeRender::ColorKeyEdgeRender()
    : mShader(GLQuad::createShader(ColorKeyPasses::kVertexShader, kFragmentShader)) {}

ColorKeyEdgeRender::~ColorKeyEdgeRender() { delete mShader; }

void ColorKeyEdgeRender::draw(uint32_t vertexBuffer, const Vec2i& size, float edgeWidth, GLTexture texture,
                              GLRenderDestination* target, GLFrameBufferManager* frameBuffers) {
    // Remembered so that the pop matches the push; otherwise the draw goes to the destination
    // already bound.
    const bool pushed = target != nullptr && frameBuffers != nullptr;
    if (pushed) frameBuffers->pushDestination(target);
    mShader->useProgram();
    mShader->setUniform1f("flip", 1.0f);
    mShader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniform1f("edgeWidth", edgeWidth);
    mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    GLQuad::draw(mShader, vertexBuffer, GL_TRIANGLE_FAN);
    if (pushed) frameBuffers->popDestination(false);
}

}  // namespace Orrin::Core
