#include "effects/glow/GlowEffect.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderEffectManager.h"
#include "comp/RenderRoot.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectTargetLoan.h"
#include "effects/blur/GaussianBlurShader.h"
#include "effects/glow/BlendRender.h"
#include "effects/glow/GaussianBlurPyramid.h"
#include "effects/glow/MergeRender.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<GlowEffect> kRegistration("WY_Glow");

// Full passes over the canvas a glow's frame costs, as measured against a one-pass colour effect,
// and one more for the first level's pass that premultiplies the layer's straight colour texel by
// texel before its blur.
constexpr double kGlowWork = 13.0;

}  // namespace

GlowEffect::GlowEffect(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

GlowEffect::GlowEffect(const GlowEffect& other) : GeneralEffectBase(other) { declareParams(); }

GlowEffect::~GlowEffect() { releaseGL(); }

void GlowEffect::declareParams() {
    // A threshold outside 0..100 % has no meaning; weights may be anything the template wants.
    declareFloat(1, &mThresholdPercent).clamp(0.0f, 100.0f);
    declareFloat(2, &mFineWeightPercent);
    declareFloat(3, &mIntensityPercent);
    declareInt(4, &mBlendChoice);
}

std::string GlowEffect::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Glow" : name;
}

double GlowEffect::workPerPixel() const { return kGlowWork; }

double GlowEffect::outputSpread(const TimeUnit&, double input) const {
    return std::min(input, GaussianBlurShader::spread(GaussianBlurPyramid::levelBlur(kPyramidRadius, 0, 0)));
}

int GlowEffect::finerLevels(float drawingScale) {
    if (!(drawingScale > 0.0f) || drawingScale >= 1.0f) return 0;
    return std::clamp(static_cast<int>(std::lround(-std::log2(static_cast<double>(drawingScale)))), 0, kLevelCap);
}

double GlowEffect::workPerPixelAt(const TimeUnit&, float ratio) const {
    // The first level and its premultiplying read are some four of the passes.
    return kGlowWork + 4.0 * finerLevels(drawingScaleAt(ratio));
}

std::vector<float> GlowEffect::ComputeWeights(int levels, float intensity, float fineWeight) {
    std::vector<float> weights;
    if (levels <= 0) return weights;
    const float c = 1.0f / static_cast<float>(levels);
    for (int i = 0; i < levels; ++i) {
        const float d = 1.0f - c * static_cast<float>(i);
        weights.push_back(intensity * ((1.0f + c - d) * (1.0f - d) + fineWeight * d));
        weights.push_back(0.0f);
    }
    return weights;
}

GaussianBlurPyramid* GlowEffect::getPyramid(int width, int height, int finer) {
    if (mPyramid == nullptr) mPyramid = std::make_unique<GaussianBlurPyramid>(width, height, kLargestLevels, kLevelCap);
    mPyramid->resize(width, height, finer);
    return mPyramid.get();
}

void GlowEffect::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    if (mMerge == nullptr) mMerge = std::make_unique<MergeRender>();
    if (mBlend == nullptr) mBlend = std::make_unique<BlendRender>();
}

void GlowEffect::releaseGL() {
    mMerge.reset();
    mBlend.reset();
    mPyramid.reset();
    EffectTargetLoan::releaseTexture(mGlowTexture, mGlowTextureSize);
}

void GlowEffect::unprepare() {
    releaseGL();
    GeneralEffectBase::unprepare();
}

void GlowEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || mMerge == nullptr || mBlend == nullptr) return;
    const Vec2i size = EffectPassSize::of(this);
    if (size.x <= 0 || size.y <= 0) return;
    EffectTargetLoan target(manager());
    if (!target.valid()) return;
    EffectTargetLoan::ensureTexture(mGlowTexture, mGlowTextureSize, size);
    Driver::GL()->glDisable(GL_BLEND);
    GaussianBlurPyramid* pyramid = getPyramid(size.x, size.y, finerLevels(drawingScale()));
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    pyramid->createPyramid(target, texture, kPyramidRadius, threshold(),
                           frameBuffers != nullptr ? &frameBuffers->programs() : nullptr);
    // A layer too small for any level merges nothing: the glow is empty and the layer passes.
    target.attach(mGlowTexture, size);
    mMerge->draw(pyramid->blurTexs(), ComputeWeights(pyramid->numLayer(), intensity(), fineWeight()));
    target.restore(size);
    mBlend->draw(texture, mGlowTexture, blendMode(), 1.0f);
}

}  // namespace Orrin::Core
