#include "face/FaceBeauty.h"

#include <algorithm>

#include "comp/RenderEffectManager.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectTargetLoan.h"
#include "face/BeautyAdjustFilter.h"
#include "face/BeautyComplexionFilter.h"
#include "face/BeautyHighPassFilter.h"
#include "face/FastBlurLowQuality.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FaceBeauty> kRegistration("WY_Face_Beauty");

constexpr unsigned int kPictureBlurSteps = 5;
constexpr unsigned int kSignalBlurSteps = 2;

}  // namespace

FaceBeauty::FaceBeauty(RenderLayer* layer) : RenderEffect(layer) {}

FaceBeauty::FaceBeauty(const FaceBeauty& other)
    : RenderEffect(other), mComplexionIntensity(other.mComplexionIntensity), mAdjustIntensity(other.mAdjustIntensity) {}

FaceBeauty::~FaceBeauty() { FaceBeauty::unprepare(); }

void FaceBeauty::loadFromJson(const rapidjson::Value&, Config*) {}

GLTexture FaceBeauty::getOutputTexture() { return mOutput.id != 0 ? mOutput : RenderEffect::getOutputTexture(); }

Vec2i FaceBeauty::halfOf(const Vec2i& full) {
    // A side of 1 would halve to an empty texture.
    return Vec2i(std::max(1, static_cast<int>(static_cast<float>(full.x) * kDownscale)),
                 std::max(1, static_cast<int>(static_cast<float>(full.y) * kDownscale)));
}

void FaceBeauty::prepareForFrame(const TimeUnit& time) {
    if (mComplexion == nullptr) {
        RenderRoot* root = manager();
        mComplexion = std::make_unique<BeautyComplexionFilter>(root, false);
        mFirstBlur = std::make_unique<FastBlurLowQuality>(root, false);
        mFirstBlur->setBlurStepCount(kPictureBlurSteps);
        mHighPass = std::make_unique<BeautyHighPassFilter>(root, false);
        mSecondBlur = std::make_unique<FastBlurLowQuality>(root, false);
        mSecondBlur->setBlurStepCount(kSignalBlurSteps);
        mAdjust = std::make_unique<BeautyAdjustFilter>(root, false);
    }
    RenderEffect::prepareForFrame(time);
}

void FaceBeauty::releaseTextures() {
    EffectTargetLoan::releaseTexture(mComplexionTexture, mComplexionSize);
    EffectTargetLoan::releaseTexture(mBlurTexture, mBlurSize);
    EffectTargetLoan::releaseTexture(mHighPassTexture, mHighPassSize);
    EffectTargetLoan::releaseTexture(mTempTexture, mTempSize);
}

void FaceBeauty::unprepare() {
    // The passes release their own GL objects (the lent textures are not theirs).
    mComplexion.reset();
    mFirstBlur.reset();
    mHighPass.reset();
    mSecondBlur.reset();
    mAdjust.reset();
    releaseTextures();
    mOutput = GLTexture();
    RenderEffect::unprepare();
}

void FaceBeauty::drawSelf(GLTexture texture, const TimeUnit& time) {
    mOutput = GLTexture();
    if (mComplexionIntensity == 0 && mAdjustIntensity == 0) {
        mOutput = texture;
        return;
    }
    if (texture.id == 0 || mComplexion == nullptr) return;
    const Vec2i full = EffectPassSize::of(this);
    if (full.x <= 0 || full.y <= 0) return;
    if (mAdjustIntensity == 0) {
        mComplexion->setComplexionIntensity(mComplexionIntensity);
        mComplexion->draw(texture, time);
        return;
    }
    drawAdjusted(texture, full, time);
}

void FaceBeauty::drawAdjusted(GLTexture input, const Vec2i& full, const TimeUnit& time) {
    EffectTargetLoan loan(manager());
    if (!loan.valid()) return;
    const Vec2i half = halfOf(full);
    // Made at the first frame and again whenever the canvas changes size.
    EffectTargetLoan::ensureTexture(mBlurTexture, mBlurSize, half);
    EffectTargetLoan::ensureTexture(mHighPassTexture, mHighPassSize, half);
    EffectTargetLoan::ensureTexture(mTempTexture, mTempSize, half);
    for (RenderPass* pass : {static_cast<RenderPass*>(mFirstBlur.get()), static_cast<RenderPass*>(mHighPass.get()),
                             static_cast<RenderPass*>(mSecondBlur.get())}) {
        pass->setWidth(half.x);
        pass->setHeight(half.y);
    }

    GLTexture working = input;
    if (mComplexionIntensity != 0) {
        EffectTargetLoan::ensureTexture(mComplexionTexture, mComplexionSize, full);
        loan.attach(mComplexionTexture, full);
        mComplexion->setComplexionIntensity(mComplexionIntensity);
        mComplexion->draw(input, time);
        working = GLTexture(mComplexionTexture, false);
    }

    loan.attach(mBlurTexture, half);
    mFirstBlur->setTempTexture(mTempTexture, false);
    mFirstBlur->draw(working, time);

    loan.attach(mHighPassTexture, half);
    mHighPass->setBlurTexture(mBlurTexture);
    mHighPass->draw(working, time);

    // The signal is blurred in place: its vertical pass reads it into the temporary texture, the
    // horizontal one writes it back.
    loan.attach(mHighPassTexture, half);
    mSecondBlur->setTempTexture(mTempTexture, false);
    mSecondBlur->draw(GLTexture(mHighPassTexture, false), time);

    loan.restore(full);
    mAdjust->setAdjustIntensity(mAdjustIntensity);
    mAdjust->setBlurTexture(mBlurTexture);
    mAdjust->setHighPassBlurTexture(mHighPassTexture);
    mAdjust->draw(working, time);
}

}  // namespace Orrin::Core
