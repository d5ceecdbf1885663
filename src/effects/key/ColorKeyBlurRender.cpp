/*
 * Feathers a matte with a separable Gaussian, one vertical and one horizontal draw, whose kernel
 * is built into the shader text. A new blur size therefore only marks the program dirty, and the
 * next draw compiles it. The intermediate target is kept between frames and replaced when the pass
 * size changes. Dropping the GL objects keeps radius and sigma, so a later draw rebuilds the same
 * blur.
 */
#include "effects/key/ColorKeyBlurRender.h"

#include "effects/blur/GaussianBlurShader.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLQuad.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

ColorKeyBlurRender::~ColorKeyBlurRender() {
    delete mProgram;
    delete mIntermediate;
}

// The rounded size decides whether anything changes, but radius and sigma come from the unrounded
// scale: later sizes with the same rounding keep the first one's kernel and spare a recompile.
void ColorKeyBlurRender::setBlurScale(float scale) {
    const float rounded = GaussianBlurShader::roundedSize(scale);
    if (rounded == mBlurPixel) return;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(scale, mRadius, mSigma);
    mBlurPixel = rounded;
    mDirty = true;
}

void ColorKeyBlurRender::unprepare() {
    delete mProgram;
    mProgram = nullptr;
    delete mIntermediate;
    mIntermediate = nullptr;
    mDirty = true;
}

void ColorKeyBlurRender::draw(uint32_t vertexBuffer, const Vec2i& size, GLTexture source,
                              GLFrameBufferManager* frameBuffers) {
    if (frameBuffers == nullptr || size.x <= 0 || size.y <= 0) return;
    if (mDirty || mProgram == nullptr) {
        delete mProgram;
        GaussianBlurShader::Options options;
        options.digits = 6;
        options.flip = false;
        options.alphaOnly = true;
        mProgram = GLQuad::createShader(GaussianBlurShader::getVertexFunction(mRadius, mSigma, options).c_str(),
                                        GaussianBlurShader::getFragmentFunction(mRadius, mSigma, options).c_str());
        mDirty = false;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    if (mIntermediate != nullptr && (mIntermediate->width() != size.x || mIntermediate->height() != size.y)) {
        delete mIntermediate;
        mIntermediate = nullptr;
    }
    // A new target is pushed as it is made; the pointer kept here is owned by this object and
    // deleted by it.
    if (mIntermediate == nullptr)
        mIntermediate = frameBuffers->pushDestination(size.x, size.y);
    else
        frameBuffers->pushDestination(mIntermediate);
    // The source stays on unit 1 in both passes because the final one needs its colour; unit 0
    // holds what is blurred.
    auto pass = [&](GLTexture input, float offsetX, float offsetY, float finalPass) {
        mProgram->useProgram();
        mProgram->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
        mProgram->setUniform2f("texelOffset", offsetX, offsetY);
        mProgram->setUniform1f("finalPass", finalPass);
        mProgram->setUniformTexture("srcTexture", GL_TEXTURE_2D, static_cast<int>(source.id), 1);
        mProgram->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
        GLQuad::draw(mProgram, vertexBuffer, GL_TRIANGLE_FAN);
    };
    pass(source, 0.0f, 1.0f, 0.0f);
    // Popped before the second pass, which samples this target: drawing into a texture while
    // reading it is undefined in GL.
    frameBuffers->popDestination(false);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    pass(mIntermediate->grabTextureForRead(false), 1.0f, 0.0f, 1.0f);
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Orrin::Core
