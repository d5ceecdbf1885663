#include "effects/key/ColorKeyBlurRender.h"

#include "effects/blur/GaussianBlurShader.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLQuad.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

ColorKeyBlurRender::~ColorKeyBlurRender() {
    delete program_;
    delete intermediate_;
}

void ColorKeyBlurRender::setBlurScale(float scale) {
    const float rounded = GaussianBlurShader::roundedSize(scale);
    if (rounded == blurPixel_) return;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(scale, radius_, sigma_);
    blurPixel_ = rounded;
    dirty_ = true;
}

void ColorKeyBlurRender::unprepare() {
    delete program_;
    program_ = nullptr;
    delete intermediate_;
    intermediate_ = nullptr;
    dirty_ = true;
}

void ColorKeyBlurRender::draw(uint32_t vertexBuffer, const Vec2i& size, GLTexture source,
                              GLFrameBufferManager* frameBuffers) {
    if (frameBuffers == nullptr || size.x <= 0 || size.y <= 0) return;
    if (dirty_ || program_ == nullptr) {
        delete program_;
        GaussianBlurShader::Options options;
        options.digits = 6;
        options.flip = false;
        options.alphaOnly = true;
        program_ = GLQuad::createShader(GaussianBlurShader::getVertexFunction(radius_, sigma_, options).c_str(),
                                        GaussianBlurShader::getFragmentFunction(radius_, sigma_, options).c_str());
        dirty_ = false;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    if (intermediate_ != nullptr && (intermediate_->width() != size.x || intermediate_->height() != size.y)) {
        delete intermediate_;
        intermediate_ = nullptr;
    }
    if (intermediate_ == nullptr) intermediate_ = frameBuffers->pushDestination(size.x, size.y);
    else frameBuffers->pushDestination(intermediate_);
    auto pass = [&](GLTexture input, float offsetX, float offsetY, float finalPass) {
        program_->useProgram();
        program_->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
        program_->setUniform2f("texelOffset", offsetX, offsetY);
        program_->setUniform1f("finalPass", finalPass);
        program_->setUniformTexture("srcTexture", GL_TEXTURE_2D, static_cast<int>(source.id), 1);
        program_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
        GLQuad::draw(program_, vertexBuffer, GL_TRIANGLE_FAN);
    };
    pass(source, 0.0f, 1.0f, 0.0f);
    frameBuffers->popDestination(false);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    pass(intermediate_->grabTextureForRead(false), 1.0f, 0.0f, 1.0f);
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Orrin::Core
