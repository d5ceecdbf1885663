/*
 * Fills the current target with a rectangle of a texture, shrunk or enlarged. draw() turns the
 * window and target size into a span, the stretch of input under one target pixel, and a tap
 * count; the fragment shader averages that many reads along each axis. The program is built once,
 * in the constructor.
 */
#include "effects/blur/ResizeRender.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/EffectQuad.h"
#include "effects/PlacedRead.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// The loops run to a constant 4 and skip by taps, since GLSL ES 1.00 need not accept a uniform as
// loop bound. With taps 2 the offsets are -0.25 and 0.25 of the span.
const char* const kResizeFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 inputSize;
uniform highp vec4 window;
uniform float flip;
uniform float clearOutside;
uniform vec2 span;
uniform float taps;
void main() {
  vec2 p = window.xy + textureCoords * window.zw;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      if (float(i) < taps && float(j) < taps) {
        vec2 o = (vec2(float(i), float(j)) + 0.5) / taps - 0.5;
        sum += placedRead(texture_v1e, inputSize, flip, clearOutside, p + o * span);
      }
    }
  }
  gl_FragColor = sum / (taps * taps);
}
)";

}  // namespace

ResizeRender::ResizeRender()
    : mShader(GLQuad::createShader(EffectQuad::kPlainVertexShader,
                                   (std::string(PlacedRead::kGLSL) + kResizeFragment).c_str())) {}

ResizeRender::~ResizeRender() = default;

void ResizeRender::draw(GLTexture input, const Vec2i& inputSize, const Rect& window, bool clearOutside,
                        const Vec2i& size, uint32_t buffer) {
    if (size.x <= 0 || size.y <= 0) return;
    mShader->useProgram();
    // The input a target pixel covers, read as the mean of up to 4 x 4 points on it.
    const float spanX = window.width / static_cast<float>(size.x);
    const float spanY = window.height / static_cast<float>(size.y);
    mShader->setUniform2f("span", spanX, spanY);
    // The wider axis decides for both. The small subtraction keeps rounding noise from adding a
    // tap: a span of 3.0002 gives 3, not 4. Enlarging (span 0.5) gives 1; a span of 10 stops at 4.
    mShader->setUniform1f("taps", std::clamp(std::ceil(std::max(spanX, spanY) - 1.0e-3f), 1.0f, 4.0f));
    mShader->setUniform2f("inputSize", static_cast<float>(inputSize.x), static_cast<float>(inputSize.y));
    mShader->setUniform4f("window", window.x, window.y, window.width, window.height);
    mShader->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    mShader->setUniform1f("clearOutside", clearOutside ? 1.0f : 0.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(mShader.get(), buffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
