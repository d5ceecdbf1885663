#include "effects/blur/GaussianBlurRender.h"

#include "effects/EffectQuad.h"
#include "effects/EffectTargetLoan.h"
#include "effects/blur/GaussianBlurShader.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLProgramCache.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {
const GLProgramCache::Bindings kQuadBindings = {{"position", GLQuad::kPositionLocation},
                                                {"inCoords", GLQuad::kCoordsLocation}};
}  // namespace

GaussianBlurRender::GaussianBlurRender(Form form) : mForm(form) {}

GaussianBlurRender::~GaussianBlurRender() { release(); }

void GaussianBlurRender::release() {
    mShader.reset();
    mPairsShader.reset();
    mShaderDirty = true;
    GLQuad::deleteBuffer(mVertexBuffer);
    EffectTargetLoan::releaseTexture(mTempTexture, mTempTextureSize);
}

void GaussianBlurRender::setBlurScale(float pixels) {
    // As the layer blur: the first size always goes through the rule, so a size of 2 draws the
    // rule's kernel rather than the starting one.
    if (mSizeApplied && GaussianBlurShader::roundedSize(pixels) == mSigma) return;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(pixels, mSampleRadius, mSigma);
    mSizeApplied = true;
    mShaderDirty = true;
}

void GaussianBlurRender::setPremultiplied(bool premultiplied) {
    if (premultiplied == mPremultiplied) return;
    mPremultiplied = premultiplied;
    mShaderDirty = true;
}

void GaussianBlurRender::pass(GLShader& shader, GLTexture input, const Vec2i& size, float offsetX, float offsetY,
                              float threshold, int premultiply) {
    shader.useProgram();
    shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader.setUniform2f("texelOffset", offsetX, offsetY);
    shader.setUniform1f("threshold", threshold);
    shader.setUniform1i("premultiply", premultiply);
    shader.setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(&shader, mVertexBuffer, GL_TRIANGLE_FAN);
}

void GaussianBlurRender::draw(EffectTargetLoan& target, const Vec2i& size, GLTexture input, uint32_t output,
                              float threshold, GLProgramCache* programs) {
    if (!target.valid() || input.id == 0 || output == 0 || size.x <= 0 || size.y <= 0) return;
    EffectTargetLoan::ensureTexture(mTempTexture, mTempTextureSize, size);
    if (mShaderDirty || mShader == nullptr || mPairsShader == nullptr) {
        GaussianBlurShader::Options options;
        options.digits = 6;
        options.flip = false;
        options.premultiplyRead = mForm != Form::Plain;
        options.thresholdRead = mForm == Form::ThresholdPremultiplying;
        // Every uniform the programs read is set before each pass: they may be shared.
        const GaussianBlurShader::PassPrograms made =
            GaussianBlurShader::passPrograms(programs, mSampleRadius, mSigma, options, kQuadBindings);
        mShader = made.first;
        mPairsShader = made.second;
        mShaderDirty = false;
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    // The first pass premultiplies an input that is not yet, and applies the threshold; the
    // second reads the first's premultiplied sums and lets every sample through.
    target.attach(mTempTexture, size);
    // (The plain form's first pass reads every tap whatever its input.)
    const bool everyTap = mForm == Form::Plain || !mPremultiplied;
    pass(everyTap ? *mShader : *mPairsShader, input, size, 0.0f, 1.0f, 1.0f - threshold, mPremultiplied ? 0 : 1);
    target.attach(output, size);
    pass(*mPairsShader, GLTexture(mTempTexture, false), size, 1.0f, 0.0f, -1.0f, 0);
}

}  // namespace Orrin::Core
