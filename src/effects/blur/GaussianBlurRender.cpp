#include "effects/blur/GaussianBlurRender.h"

#include "effects/EffectQuad.h"
#include "effects/EffectTargetLoan.h"
#include "effects/blur/GaussianBlurShader.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

GaussianBlurRender::GaussianBlurRender(Form form) : form_(form) {}

GaussianBlurRender::~GaussianBlurRender() {
    release();
}

void GaussianBlurRender::release() {
    shader_.reset();
    shaderDirty_ = true;
    GLQuad::deleteBuffer(vertexBuffer_);
    EffectTargetLoan::releaseTexture(tempTexture_, tempTextureSize_);
}

void GaussianBlurRender::setBlurScale(float pixels) {
    // As the layer blur: the first size always goes through the rule, so a size of 2 draws the
    // rule's kernel rather than the starting one.
    if (sizeApplied_ && GaussianBlurShader::roundedSize(pixels) == sigma_) return;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(pixels, sampleRadius_, sigma_);
    sizeApplied_ = true;
    shaderDirty_ = true;
}

void GaussianBlurRender::setPremultiplied(bool premultiplied) {
    if (premultiplied == premultiplied_) return;
    premultiplied_ = premultiplied;
    shaderDirty_ = true;
}

void GaussianBlurRender::pass(GLTexture input, const Vec2i& size, float offsetX, float offsetY, float threshold,
                              int premultiply) {
    shader_->useProgram();
    shader_->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader_->setUniform2f("texelOffset", offsetX, offsetY);
    shader_->setUniform1f("threshold", threshold);
    shader_->setUniform1i("premultiply", premultiply);
    shader_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(shader_.get(), vertexBuffer_, GL_TRIANGLE_FAN);
}

void GaussianBlurRender::draw(EffectTargetLoan& target, const Vec2i& size, GLTexture input, uint32_t output,
                              float threshold) {
    if (!target.valid() || input.id == 0 || output == 0 || size.x <= 0 || size.y <= 0) return;
    EffectTargetLoan::ensureTexture(tempTexture_, tempTextureSize_, size);
    if (shaderDirty_ || shader_ == nullptr) {
        GaussianBlurShader::Options options;
        options.digits = 6;
        options.flip = false;
        options.premultiplyRead = form_ != Form::Plain;
        options.thresholdRead = form_ == Form::ThresholdPremultiplying;
        shader_ = std::unique_ptr<GLShader>(
            GLQuad::createShader(GaussianBlurShader::getVertexFunction(sampleRadius_, sigma_, options).c_str(),
                                 GaussianBlurShader::getFragmentFunction(sampleRadius_, sigma_, options).c_str()));
        shaderDirty_ = false;
    }
    if (vertexBuffer_ == 0) vertexBuffer_ = GLQuad::createBuffer(EffectQuad::kVertices);
    // The first pass premultiplies an input that is not yet, and applies the threshold; the
    // second reads the first's premultiplied sums and lets every sample through.
    target.attach(tempTexture_, size);
    pass(input, size, 0.0f, 1.0f, 1.0f - threshold, premultiplied_ ? 0 : 1);
    target.attach(output, size);
    pass(GLTexture(tempTexture_, false), size, 1.0f, 0.0f, -1.0f, 0);
}

}  // namespace Orrin::Core
