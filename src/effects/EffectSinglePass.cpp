#include "effects/EffectSinglePass.h"

#include <utility>

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

EffectSinglePass::EffectSinglePass(std::string fragment) : fragment_(std::move(fragment)) {}

EffectSinglePass::~EffectSinglePass() {
    GLQuad::deleteBuffer(vertexBuffer_);
}

void EffectSinglePass::setFragment(std::string fragment) {
    if (fragment == fragment_) return;
    fragment_ = std::move(fragment);
    shader_.reset();
}

GLShader* EffectSinglePass::begin(GLTexture input) {
    if (vertexBuffer_ == 0) vertexBuffer_ = GLQuad::createBuffer(EffectQuad::kVertices);
    if (shader_ == nullptr) shader_.reset(GLQuad::createShader(EffectQuad::kFlipVertexShader, fragment_.c_str()));
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    shader_->useProgram();
    shader_->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    shader_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    return shader_.get();
}

void EffectSinglePass::draw() {
    GLQuad::draw(shader_.get(), vertexBuffer_, GL_TRIANGLE_FAN);
}

void EffectSinglePass::release() {
    shader_.reset();
    GLQuad::deleteBuffer(vertexBuffer_);
}

}  // namespace Orrin::Core
