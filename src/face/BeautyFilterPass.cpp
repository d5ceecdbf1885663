/*
 * Quad drawing for passes that supply their own shader text and uniforms. A derived pass calls
 * useShader, sets its uniforms, then calls drawQuad; the order matters because GL uniforms go to
 * the program in use. Shader and vertex buffer are each built only when missing, so repeated
 * frames reuse them until unprepare or dropShader.
 */
#include "face/BeautyFilterPass.h"

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

BeautyFilterPass::BeautyFilterPass(RenderLayer* layer) : RenderEffect(layer) {}

BeautyFilterPass::BeautyFilterPass(RenderRoot* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination) {}

BeautyFilterPass::BeautyFilterPass(const BeautyFilterPass& other) : RenderEffect(other) {}

BeautyFilterPass::~BeautyFilterPass() { GLQuad::deleteBuffer(mVertexBuffer); }

void BeautyFilterPass::prepareForFrame(const TimeUnit& time) {
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    RenderEffect::prepareForFrame(time);
}

void BeautyFilterPass::unprepare() {
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderEffect::unprepare();
}

GLShader* BeautyFilterPass::useShader(const char* vertexSource, const char* fragmentSource) {
    // The two texts count only while no shader exists: later calls with other texts keep the first
    // program until dropShader or unprepare clears it.
    if (mShader == nullptr) mShader.reset(GLQuad::createShader(vertexSource, fragmentSource));
    // Checked here as well, so a draw that did not come through prepareForFrame still has its
    // quad.
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    mShader->useProgram();
    return mShader.get();
}

void BeautyFilterPass::dropShader() { mShader.reset(); }

void BeautyFilterPass::setMapUniform(GLShader* shader) const {
    shader->setUniform4f("coordinateMap", mCoordinateMap.x, mCoordinateMap.y, mCoordinateMap.z, mCoordinateMap.w);
}

void BeautyFilterPass::drawQuad() {
    if (mShader == nullptr) return;
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    // GLQuad lets go of unit 0; units 1 and 2 held the side textures of some passes.
    OpenGLSuite* gl = Driver::GL();
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2}) {
        gl->glActiveTexture(unit);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Unit 0 is made active again so that later code binding a texture without choosing a unit
    // does not land on unit 2.
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Orrin::Core
