#include "effects/blur/ResizeRender.h"

#include <string>

#include "effects/EffectQuad.h"
#include "effects/PlacedRead.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const char* const kResizeFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec2 inputSize;
uniform highp vec4 window;
uniform float flip;
uniform float clearOutside;
void main() {
  gl_FragColor = placedRead(texture_v1e, inputSize, flip, clearOutside, window.xy + textureCoords * window.zw);
}
)";

}  // namespace

ResizeRender::ResizeRender()
    : mShader(GLQuad::createShader(EffectQuad::kPlainVertexShader,
                                   (std::string(PlacedRead::kGLSL) + kResizeFragment).c_str())) {}

ResizeRender::~ResizeRender() = default;

void ResizeRender::draw(GLTexture input, const Vec2i& inputSize, const Rect& window, bool clearOutside,
                        uint32_t buffer) {
    mShader->useProgram();
    mShader->setUniform2f("inputSize", static_cast<float>(inputSize.x), static_cast<float>(inputSize.y));
    mShader->setUniform4f("window", window.x, window.y, window.width, window.height);
    mShader->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    mShader->setUniform1f("clearOutside", clearOutside ? 1.0f : 0.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(mShader.get(), buffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
