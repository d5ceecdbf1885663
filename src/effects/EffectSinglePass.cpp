/*
 * Draws a quad through a replaceable fragment stage, building shader and buffer when first needed;
 * begin() must come before draw(), which uses the shader it left, and the caller sets its own
 * uniforms between the two.
 */
#include "effects/EffectSinglePass.h"

#include <utility>

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

EffectSinglePass::EffectSinglePass(std::string fragment) : mFragment(std::move(fragment)) {}

EffectSinglePass::~EffectSinglePass() { GLQuad::deleteBuffer(mVertexBuffer); }

void EffectSinglePass::setFragment(std::string fragment) {
    if (fragment == mFragment) return;
    mFragment = std::move(fragment);
    // begin() compiles the text last set, however often it changed since the previous draw.
    mShader.reset();
}

GLShader* EffectSinglePass::begin(GLTexture input) {
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (mShader == nullptr) mShader.reset(GLQuad::createShader(EffectQuad::kFlipVertexShader, mFragment.c_str()));
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    mShader->useProgram();
    // At -1 the vertex stage turns v into 1 - v, so 0.25 reads at 0.75; at 1 v is unchanged.
    mShader->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    return mShader.get();
}

void EffectSinglePass::draw() { GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN); }

// mFragment is kept, so a later begin() can build the shader again.
void EffectSinglePass::release() {
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
}

}  // namespace Orrin::Core
