#include "face/FaceBeauty.h"

#include <algorithm>
#include <cmath>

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

FaceBeauty::HalfGrid FaceBeauty::halfGrid(const Vec2i& full, const LayerPlacement& placement, float drawingScale) {
    HalfGrid grid;
    const float cell = kCell * std::max(drawingScale, 1.0e-6f);
    float first[2] = {0.0f, 0.0f};
    const float origin[2] = {placement.origin.x, placement.origin.y};
    const int sides[2] = {std::max(full.x, 1), std::max(full.y, 1)};
    int counts[2] = {1, 1};
    for (int axis = 0; axis < 2; ++axis) {
        // The first cell's edge at or before the target's, a whole number of cells from the
        // layer's corner; the cells then cover the target (at least one: never an empty texture).
        first[axis] = origin[axis] - cell * std::ceil(origin[axis] / cell - 1.0e-4f);
        counts[axis] = std::max(1, static_cast<int>(std::ceil((sides[axis] - first[axis]) / cell - 1.0e-4f)));
    }
    grid.size = Vec2i(counts[0], counts[1]);
    const float spanX = counts[0] * cell, spanY = counts[1] * cell;
    grid.toFull = Vec4(spanX / sides[0], spanY / sides[1], first[0] / sides[0], first[1] / sides[1]);
    grid.fromFull = Vec4(sides[0] / spanX, sides[1] / spanY, -first[0] / spanX, -first[1] / spanY);
    return grid;
}

int FaceBeauty::chainReach(const TimeUnit&) const {
    if (mAdjustIntensity == 0) return 0;
    // From an output pixel: the grid's bilinear read (a cell), the signal's blur, the picture's
    // blur, and the cell that holds the pixel read, each in cells of kCell drawn pixels.
    const float cells = 1.0f + kSignalBlurSteps + kPictureBlurSteps + 1.0f;
    const float ratio = convertByResolutionRatio(1.0f) / std::max(drawingScale(), 1.0e-6f);
    return static_cast<int>(std::ceil(cells * kCell / (ratio > 0.0f ? ratio : 1.0f)));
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
    const HalfGrid grid = halfGrid(full, LayerPlacement::of(*this, full), drawingScale());
    const Vec2i half = grid.size;
    // Made at the first frame and again whenever the canvas changes size.
    EffectTargetLoan::ensureTexture(mBlurTexture, mBlurSize, half);
    EffectTargetLoan::ensureTexture(mHighPassTexture, mHighPassSize, half);
    EffectTargetLoan::ensureTexture(mTempTexture, mTempSize, half);
    for (RenderPass* pass : {static_cast<RenderPass*>(mFirstBlur.get()), static_cast<RenderPass*>(mHighPass.get()),
                             static_cast<RenderPass*>(mSecondBlur.get())}) {
        pass->setWidth(half.x);
        pass->setHeight(half.y);
    }
    // The passes drawn on the grid read the full picture through its map; the adjust pass, drawn
    // at the full size, reads the grid's pictures through the inverse.
    mFirstBlur->setCoordinateMap(grid.toFull);
    mHighPass->setCoordinateMap(grid.toFull);
    mAdjust->setCoordinateMap(grid.fromFull);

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
