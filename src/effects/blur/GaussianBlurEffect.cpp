#include "effects/blur/GaussianBlurEffect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/EffectParamTable.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderRoot.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/EffectTargetLoan.h"
#include "effects/blur/GaussianBlurShader.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLProgramCache.h"
#include "gl/GLQuad.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// Every blur name of the authoring tools draws this one Gaussian.
const EffectRegistration<GaussianBlurEffect> kGaussianBlur("WY_Gaussian_Blur");
const EffectRegistration<GaussianBlurEffect> kFastBlur("ADBE Fast Blur");
const EffectRegistration<GaussianBlurEffect> kBoxBlur("ADBE Box Blur2");
const EffectRegistration<GaussianBlurEffect> kAEGaussianBlur("ADBE Gaussian Blur 2");
const EffectRegistration<GaussianBlurEffect> kAEGaussianBlurOld("ADBE Gaussian Blur");

// Blur sizes are whole template pixels inside the blur's range, whatever the template says.
constexpr float kMaxPixels = GaussianBlurShader::kMaxBlurPixels;

const GLProgramCache::Bindings kQuadBindings = {{"position", GLQuad::kPositionLocation},
                                                {"inCoords", GLQuad::kCoordsLocation}};

}  // namespace

GaussianBlurEffect::GaussianBlurEffect(RenderLayer* layer) : RenderEffect(layer) {}

GaussianBlurEffect::GaussianBlurEffect(RenderRoot* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination) {}

GaussianBlurEffect::GaussianBlurEffect(const GaussianBlurEffect& other)
    : RenderEffect(other),
      mBlurValues(other.mBlurValues),
      mColor(other.mColor),
      mSampleRadius(other.mSampleRadius),
      mSigma(other.mSigma),
      mReach(other.mReach),
      mFullSize(other.mFullSize),
      mKernelScale(other.mKernelScale),
      mSizeApplied(other.mSizeApplied) {}

GaussianBlurEffect::~GaussianBlurEffect() {
    GLQuad::deleteBuffer(mVertexBuffer);
    deleteTempTexture();
    delete mScratch;
}

void GaussianBlurEffect::deleteTempTexture() {
    if (mTempTexture != 0 && mOwnsTempTexture) Driver::GL()->glDeleteTextures(1, &mTempTexture);
    mTempTexture = 0;
    mOwnsTempTexture = false;
    EffectTargetLoan::releaseTexture(mPremultipliedTexture, mPremultipliedTextureSize);
}

void GaussianBlurEffect::unprepare() {
    mPremultiplyShader.reset();
    mCopyShader.reset();
    mShader.reset();
    mSecondShader.reset();
    mShaderDirty = true;
    deleteTempTexture();
    delete mScratch;
    mScratch = nullptr;
    RenderEffect::unprepare();
}

void GaussianBlurEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, "GaussianBlurEffect");
    if (data == nullptr) return;
    // Only a data file holds a list. A size past the float range keeps the size's default, no
    // blur (0), and a refused list keeps the frames of the others in step.
    EffectParamTable::frameNumbers(*data, data == &doc ? &doc : nullptr, -kMaxPixels, kMaxPixels, true, 0.0f,
                                   mBlurValues, "GaussianBlurEffect", "data");
}

float GaussianBlurEffect::framePixels(const TimeUnit& time, float ratio) const {
    if (!mBlurValues.empty()) {
        // The frame's value as prepareForFrame picks it.
        const int64_t frame = time.frame(false);
        const size_t count = mBlurValues.size();
        return ratio *
               mBlurValues[frame >= 0 && static_cast<uint64_t>(frame) < count ? static_cast<size_t>(frame) : count - 1];
    }
    // The size set last is already converted.
    return mSizeApplied ? mFullSize : 0.0f;
}

int GaussianBlurEffect::chainReach(const TimeUnit& time) const {
    int64_t radius = 0;
    float sigma = 0.0f;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(framePixels(time, 1.0f), radius, sigma);
    return static_cast<int>(std::min<int64_t>(radius, 1 << 20)) + 2;
}

double GaussianBlurEffect::outputSpread(const TimeUnit& time, double input) const {
    const double own = GaussianBlurShader::spread(framePixels(time, 1.0f));
    return std::sqrt(input * input + own * own);
}

double GaussianBlurEffect::workPerPixel() const { return workOfRadius(mSampleRadius); }

double GaussianBlurEffect::workPerPixelAt(const TimeUnit& time, float ratio) const {
    const float scale = drawingScaleAt(ratio);
    return workOfRadius(GaussianBlurShader::kernelAt(framePixels(time, ratio / scale), scale).radius);
}

double GaussianBlurEffect::workOfRadius(int64_t radius) const {
    // A pass over the canvas reading one texel a pixel (a colour change, the premultiplying pass)
    // is the unit; each further texel a fragment reads adds an eighth of it (the fragment's setup
    // and its write outweigh one more read from a texture the neighbours share).
    GaussianBlurShader::Options options;
    options.colored = !mColor.isNil();
    if (radius < 1) return 1.0;
    const double pass = 1.0 + static_cast<double>(GaussianBlurShader::readsPerPass(radius) - 1) / 8.0;
    return (GaussianBlurShader::premultipliesFirst(options) ? 1.0 : 0.0) + 2.0 * pass;
}

bool GaussianBlurEffect::hasAnimation() { return mBlurValues.size() > 1; }

void GaussianBlurEffect::addAnimation(float value) { mBlurValues.push_back(value); }

void GaussianBlurEffect::prepareForFrame(const TimeUnit& time) {
    RenderEffect::prepareForFrame(time);
    if (mBlurValues.empty()) return;
    const int64_t frame = time.frame(false);
    const size_t index = frame >= 0 && frame < static_cast<int64_t>(mBlurValues.size()) ? static_cast<size_t>(frame)
                                                                                        : mBlurValues.size() - 1;
    setBlurScale(mBlurValues[index]);
}

void GaussianBlurEffect::setBlurScale(float pixels) {
    // The drawing scale is a power of two: dividing by it gives the full-size conversion exactly.
    const float scale = drawingScale();
    const float full = GaussianBlurShader::roundedSize(convertByResolutionRatio(pixels) / scale);
    // The defaults (sigma 2, radius 4) are not a size of the rule: the first size always applies,
    // so that a blur of 2 draws the same kernel whatever came before.
    if (mSizeApplied && full == mFullSize && scale == mKernelScale) return;
    const GaussianBlurShader::Kernel kernel = GaussianBlurShader::kernelAt(full, scale);
    mSampleRadius = kernel.radius;
    mSigma = kernel.sigma;
    mReach = kernel.reach;
    mFullSize = full;
    mKernelScale = scale;
    mSizeApplied = true;
    mShaderDirty = true;
}

void GaussianBlurEffect::setColor(const Color& color) {
    if (color == mColor) return;
    mColor = color;
    mShaderDirty = true;
}

void GaussianBlurEffect::setTempTex(uint32_t texture, bool own) {
    deleteTempTexture();
    mTempTexture = texture;
    mOwnsTempTexture = own;
    mTempTextureSize.setZero();
}

void GaussianBlurEffect::buildShader() {
    GaussianBlurShader::Options options;
    options.colored = !mColor.isNil();
    options.reach = mReach;
    // Every uniform the program reads is set before each pass: it may be shared between layers.
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    const GaussianBlurShader::PassPrograms made = GaussianBlurShader::passPrograms(
        frameBuffers != nullptr ? &frameBuffers->programs() : nullptr, mSampleRadius, mSigma, options, kQuadBindings);
    mPremultiplyShader = made.premultiply;
    mCopyShader.reset();
    mShader = made.first;
    mSecondShader = made.second;
    mShaderDirty = false;
}

void GaussianBlurEffect::buildCopyShader() {
    GaussianBlurShader::Options options;
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    mCopyShader = GLProgramCache::shaderFrom(frameBuffers != nullptr ? &frameBuffers->programs() : nullptr,
                                             GaussianBlurShader::getVertexFunction(0, 0.0f, options),
                                             GaussianBlurShader::getFragmentFunction(0, 0.0f, options), kQuadBindings);
}

bool GaussianBlurEffect::appendReuseKey(std::vector<double>& key) const {
    const Vec2i size = EffectPassSize::of(this);
    key.insert(key.end(), {static_cast<double>(mSampleRadius), mSigma, mReach, mColor.r, mColor.g, mColor.b, mColor.a,
                           static_cast<double>(size.x), static_cast<double>(size.y)});
    return true;
}

void GaussianBlurEffect::drawSelf(GLTexture texture, const TimeUnit&) { drawPasses(texture, EffectPassSize::of(this)); }

void GaussianBlurEffect::blurTexture(GLTexture input, int width, int height, GLRenderDestination* target) {
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    if (frameBuffers == nullptr || target == nullptr) return;
    frameBuffers->pushDestination(target);
    drawPasses(input, Vec2i(width, height));
    frameBuffers->popDestination(false);
}

void GaussianBlurEffect::drawPass(GLShader& shader, GLTexture input, const Vec2i& size, float offsetX, float offsetY,
                                  float flip) {
    shader.useProgram();
    shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader.setUniform2f("texelOffset", offsetX, offsetY);
    if (!mColor.isNil()) shader.setUniform4f("color", mColor);
    shader.setUniform1f("flip", flip);
    shader.setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(&shader, mVertexBuffer, GL_TRIANGLE_FAN);
}

void GaussianBlurEffect::drawPasses(GLTexture input, const Vec2i& size) {
    if (input.id == 0) return;
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (mShaderDirty || mShader == nullptr || mSecondShader == nullptr) buildShader();
    gl->glDisable(GL_BLEND);
    const float flip = input.flip ? -1.0f : 1.0f;
    if (mSampleRadius < 1) {
        drawPass(*mSecondShader, input, size, 0.0f, 0.0f, flip);
        return;
    }
    if (size.x <= 0 || size.y <= 0) return;
    if (mTempTexture == 0 || (mOwnsTempTexture && mTempTextureSize != size)) {
        deleteTempTexture();
        mTempTexture = CreateTexture(size.x, size.y, true, nullptr);
        mOwnsTempTexture = true;
        mTempTextureSize = size;
    }
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    GLRenderDestination* destination = frameBuffers != nullptr ? frameBuffers->currentDestination() : nullptr;
    GLint bound = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    // The current target lends its framebuffer (its texture swapped for another for a pass), or,
    // for a caller's framebuffer (or none on the stack), a scratch framebuffer stands in, and the
    // binding and viewport drawn into come back afterwards.
    const bool lends = destination != nullptr && !destination->isExternal() && destination->texture() != 0 &&
                       static_cast<uint32_t>(bound) == destination->framebuffer();
    auto drawInto = [&](uint32_t texture, GLShader& shader, GLTexture from, float offsetX, float offsetY,
                        float fromFlip) {
        if (lends) {
            const bool owned = destination->ownTexture();
            const uint32_t own = destination->peelTexture().id;
            destination->setTexture(texture, false, true);
            drawPass(shader, from, size, offsetX, offsetY, fromFlip);
            destination->setTexture(own, owned, true);
            return;
        }
        if (mScratch == nullptr || mScratch->width() != size.x || mScratch->height() != size.y) {
            delete mScratch;
            mScratch = new GLRenderDestination(size.x, size.y, static_cast<int>(texture), false, -1);
        }
        mScratch->setTexture(texture, false, false);
        mScratch->bindDestination();
        drawPass(shader, from, size, offsetX, offsetY, fromFlip);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    };
    const GLTexture temp(mTempTexture, false);
    if (mPremultiplyShader == nullptr) {
        drawInto(mTempTexture, *mShader, input, 0.0f, 1.0f, flip);
    } else if (lends && destination->texture() == input.id) {
        // A blur in place (its input the target, the temporary texture the caller's, of the
        // input's format): premultiplied into the temporary texture, the vertical pass back into
        // the target, the horizontal one into the temporary texture, copied to the target.
        if (mCopyShader == nullptr) buildCopyShader();
        drawInto(mTempTexture, *mPremultiplyShader, input, 0.0f, 0.0f, flip);
        drawPass(*mShader, temp, size, 0.0f, 1.0f, 1.0f);
        drawInto(mTempTexture, *mSecondShader, input, 1.0f, 0.0f, 1.0f);
        drawPass(*mCopyShader, temp, size, 0.0f, 0.0f, 1.0f);
        return;
    } else {
        // Straight colour is premultiplied texel by texel first: into the target itself, which the
        // last pass draws over, or, for a caller's framebuffer, a texture of its own.
        GLTexture premultiplied(destination != nullptr ? destination->texture() : 0, false);
        if (lends) {
            drawPass(*mPremultiplyShader, input, size, 0.0f, 0.0f, flip);
        } else {
            EffectTargetLoan::ensureTexture(mPremultipliedTexture, mPremultipliedTextureSize, size);
            premultiplied = GLTexture(mPremultipliedTexture, false);
            drawInto(mPremultipliedTexture, *mPremultiplyShader, input, 0.0f, 0.0f, flip);
        }
        drawInto(mTempTexture, *mShader, premultiplied, 0.0f, 1.0f, 1.0f);
    }
    gl->glClear(GL_COLOR_BUFFER_BIT);
    drawPass(*mSecondShader, temp, size, 1.0f, 0.0f, 1.0f);
}

}  // namespace Orrin::Core
