#include "effects/solid/SolidEffect.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// Far past any authored value, small enough that the matrices built from them stay finite.
constexpr float kMaxPercent = 100000.0f;
constexpr float kMaxPixels = 1.0e6f;
constexpr float kMaxDegrees = 1.0e6f;

}  // namespace

SolidEffect::SolidEffect(RenderLayer* layer) : GeneralEffectBase(layer), mView(std::make_unique<SolidView>(layer)) {}

SolidEffect::SolidEffect(const SolidEffect& other)
    : GeneralEffectBase(other), mView(std::make_unique<SolidView>(*other.mView)) {}

SolidEffect::~SolidEffect() { releaseGL(); }

void SolidEffect::declarePlacement(int first) {
    declareFloat(first, &mOffsetPercent[0]).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(first + 1, &mOffsetPercent[1]).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(first + 2, &mScalePercent[0]).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(first + 3, &mScalePercent[1]).clamp(-kMaxPercent, kMaxPercent);
    float* const pixels[3] = {&mPosition.x, &mPosition.y, &mPosition.z};
    float* const degrees[3] = {&mRotation.x, &mRotation.y, &mRotation.z};
    float* const percents[3] = {&mScaleXYZPercent.x, &mScaleXYZPercent.y, &mScaleXYZPercent.z};
    for (int i = 0; i < 3; ++i) {
        declareFloat(first + 6 + i, pixels[i]).clamp(-kMaxPixels, kMaxPixels);
        declareFloat(first + 11 + i, degrees[i]).clamp(-kMaxDegrees, kMaxDegrees);
        declareFloat(first + 16 + i, percents[i]).clamp(-kMaxPercent, kMaxPercent);
    }
}

void SolidEffect::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    mTextureOffset = Vec2(mOffsetPercent[0] / 100.0f, mOffsetPercent[1] / 100.0f);
    mTextureScale = Vec2(mScalePercent[0] / 100.0f, mScalePercent[1] / 100.0f);
}

void SolidEffect::placeForFrame(const TimeUnit& time, Vec2i film, float canvasWidth) {
    const Mat4 model = SolidView::modelMatrix(mPosition, mRotation, mScaleXYZPercent * 0.01f);
    mMvp = SolidView::partWindow(*this) * mView->viewProjection(*this, time, film, canvasWidth) * model;
}

bool SolidEffect::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part&,
                               EffectChainCrop::Part& input) const {
    if (!wholeInputPart(data, input)) return false;
    // Only an adjustment layer's faces show the picture reaching the effect (LayerPicture), and
    // they repeat it over each face: any part of the canvas may show any of it.
    const RenderLayer* layer = parent();
    if (layer == nullptr || layer->isAdjustmentLayer()) return true;
    // Any other layer's faces show layers' sources: the input is not read, and its one pixel
    // left keeps the chain going.
    input = EffectChainCrop::Part{0, 0, 1, 1};
    return true;
}

GLShader& SolidEffect::useProgram(const char* vertexSource, const char* fragmentSource) {
    if (mShader == nullptr) {
        mShader = std::make_unique<GLShader>(vertexSource, fragmentSource);
        mShader->addAttributeBinding("position", 0);
        mShader->addAttributeBinding("input_uv", 1);
    }
    mShader->useProgram();
    mShader->setUniform2f("uvScale", mTextureScale);
    mShader->setUniform2f("uvOffset", mTextureOffset);
    mShader->setUniformMatrix4f("mvp", mMvp, 1);
    return *mShader;
}

void SolidEffect::unprepare() {
    releaseGL();
    GeneralEffectBase::unprepare();
}

void SolidEffect::releaseGL() {
    mShader.reset();
    if (mView != nullptr) mView->release();
}

}  // namespace Orrin::Core
