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
    mPremultiplyShader.reset();
    mShader.reset();
    mPairsShader.reset();
    mShaderDirty = true;
    GLQuad::deleteBuffer(mVertexBuffer);
    EffectTargetLoan::releaseTexture(mTempTexture, mTempTextureSize);
    EffectTargetLoan::releaseTexture(mPremultipliedTexture, mPremultipliedTextureSize);
}

void GaussianBlurRender::setBlurScale(float pixels) {
    // As the layer blur: the first size always goes through the rule, so a size of 2 draws the
    // rule's kernel rather than the starting one.
    if (mSizeApplied && GaussianBlurShader::roundedSize(pixels) == mSigma) return;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(pixels, mSampleRadius, mSigma);
    mSizeApplied = true;
    mShaderDirty = true;
}

void GaussianBlurRender::setPremultiplied(bool premultiplied) { mPremultiplied = premultiplied; }

void GaussianBlurRender::pass(GLShader& shader, GLTexture input, const Vec2i& size, float offsetX, float offsetY,
                              float threshold) {
    shader.useProgram();
    shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader.setUniform2f("texelOffset", offsetX, offsetY);
    shader.setUniform1f("threshold", threshold);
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
        mPremultiplyShader = made.premultiply;
        mShader = made.first;
        mPairsShader = made.second;
        mShaderDirty = false;
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    // An input not yet premultiplied (the plain form's always) is premultiplied first, and the
    // threshold applied, texel by texel: into the output, which the passes then draw over, unless
    // that is the input itself.
    GLTexture source = input;
    if ((mForm != Form::Premultiplying || !mPremultiplied) && mPremultiplyShader != nullptr) {
        uint32_t premultiplied = output;
        if (input.id == output) {
            EffectTargetLoan::ensureTexture(mPremultipliedTexture, mPremultipliedTextureSize, size);
            premultiplied = mPremultipliedTexture;
        }
        target.attach(premultiplied, size);
        pass(*mPremultiplyShader, input, size, 0.0f, 0.0f, 1.0f - threshold);
        source = GLTexture(premultiplied, false);
    }
    // Both passes read premultiplied colour in pairs.
    target.attach(mTempTexture, size);
    pass(*mShader, source, size, 0.0f, 1.0f, -1.0f);
    target.attach(output, size);
    pass(*mPairsShader, GLTexture(mTempTexture, false), size, 1.0f, 0.0f, -1.0f);
}

}  // namespace Orrin::Core
