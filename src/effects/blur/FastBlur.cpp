#include "effects/blur/FastBlur.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderEffectManager.h"
#include "comp/RenderRoot.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/EffectTargetLoan.h"
#include "effects/blur/GaussianBlurRender.h"
#include "effects/blur/ResizeRender.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FastBlur> kRegistration("WY_Fast_Blur");

}  // namespace

FastBlur::FastBlur(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

FastBlur::FastBlur(const FastBlur& other) : GeneralEffectBase(other) { declareParams(); }

FastBlur::~FastBlur() { releaseGL(); }

void FastBlur::declareParams() {
    // A strength below 1 would make a divisor of 0 or less; the bounds keep one frame's work finite.
    declareInt(1, &mStrengthChoice).clamp(1.0f, static_cast<float>(kMaxStrength + 1));
    declareInt(2, &mBlurRadius).clamp(0.0f, static_cast<float>(kMaxRadius));
}

std::string FastBlur::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Fast_Blur" : name;
}

void FastBlur::setBlurStrength(unsigned strength) {
    mStrengthChoice = static_cast<int>(std::min<unsigned>(strength == 0 ? 1u : strength, kMaxStrength)) + 1;
}

void FastBlur::setBlurRadius(float radius) {
    mBlurRadius =
        std::isfinite(radius) ? static_cast<int>(std::clamp(radius, 0.0f, static_cast<float>(kMaxRadius))) : 0;
}

int FastBlur::strength() const { return std::clamp(mStrengthChoice - 1, 0, kMaxStrength); }

int FastBlur::blurRadius() const { return std::clamp(mBlurRadius, 0, kMaxRadius); }

void FastBlur::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    if (mBlur == nullptr) mBlur = std::make_unique<GaussianBlurRender>(GaussianBlurRender::Form::Plain);
    if (mResize == nullptr) mResize = std::make_unique<ResizeRender>();
}

GLTexture FastBlur::getOutputTexture() { return mOutput.id != 0 ? mOutput : GeneralEffectBase::getOutputTexture(); }

void FastBlur::releaseGL() {
    mBlur.reset();
    mResize.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    EffectTargetLoan::releaseTexture(mSmallTexture, mSmallTextureSize);
    mOutput = GLTexture();
}

void FastBlur::unprepare() {
    releaseGL();
    GeneralEffectBase::unprepare();
}

void FastBlur::drawSelf(GLTexture texture, const TimeUnit&) {
    mOutput = GLTexture();
    if (texture.id == 0 || mBlur == nullptr || mResize == nullptr) return;
    const Vec2i size = EffectPassSize::of(this);
    if (size.x <= 0 || size.y <= 0) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    int radius =
        manager() != nullptr ? manager()->getRenderSettings()->convertByResolutionRatio(blurRadius()) : blurRadius();
    int divisor = strength() + 1;
    if (blurRadius() > 0 && radius == 0 && strength() > 0) {
        // A radius lost to a small ratio still blurs: a one-pixel Gaussian on a copy half as shrunk.
        divisor = static_cast<int>(std::round(static_cast<float>(strength() + 1) * 0.5f));
        radius = 1;
    }
    if (radius <= 0) {
        mOutput = texture;
        return;
    }
    EffectTargetLoan target(manager());
    if (!target.valid()) return;
    // A divisor beyond the picture still leaves one texel.
    const Vec2i small(std::max(1, size.x / divisor), std::max(1, size.y / divisor));
    EffectTargetLoan::ensureTexture(mSmallTexture, mSmallTextureSize, small);
    Driver::GL()->glDisable(GL_BLEND);
    target.attach(mSmallTexture, small);
    mResize->draw(texture, small, mVertexBuffer);
    mBlur->setBlurScale(static_cast<float>(radius));
    mBlur->draw(target, small, GLTexture(mSmallTexture, false), mSmallTexture, 1.0f);
    target.restore(size);
    mResize->draw(GLTexture(mSmallTexture, false), size, mVertexBuffer);
}

}  // namespace Orrin::Core
