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

FastBlur::FastBlur(RenderLayer* layer) : GeneralEffectBase(layer) {
    declareParams();
}

FastBlur::FastBlur(const FastBlur& other) : GeneralEffectBase(other) {
    declareParams();
}

FastBlur::~FastBlur() {
    releaseGL();
}

void FastBlur::declareParams() {
    // A strength below 1 would make a divisor of 0 or less; the bounds keep one frame's work finite.
    declareInt(1, &strengthChoice_).clamp(1.0f, static_cast<float>(kMaxStrength + 1));
    declareInt(2, &blurRadius_).clamp(0.0f, static_cast<float>(kMaxRadius));
}

std::string FastBlur::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Fast_Blur" : name;
}

void FastBlur::setBlurStrength(unsigned strength) {
    strengthChoice_ = static_cast<int>(std::min<unsigned>(strength == 0 ? 1u : strength, kMaxStrength)) + 1;
}

void FastBlur::setBlurRadius(float radius) {
    blurRadius_ = std::isfinite(radius) ? static_cast<int>(std::clamp(radius, 0.0f, static_cast<float>(kMaxRadius))) : 0;
}

int FastBlur::strength() const {
    return std::clamp(strengthChoice_ - 1, 0, kMaxStrength);
}

int FastBlur::blurRadius() const {
    return std::clamp(blurRadius_, 0, kMaxRadius);
}

void FastBlur::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    if (blur_ == nullptr) blur_ = std::make_unique<GaussianBlurRender>(GaussianBlurRender::Form::Plain);
    if (resize_ == nullptr) resize_ = std::make_unique<ResizeRender>();
}

GLTexture FastBlur::getOutputTexture() {
    return output_.id != 0 ? output_ : GeneralEffectBase::getOutputTexture();
}

void FastBlur::releaseGL() {
    blur_.reset();
    resize_.reset();
    GLQuad::deleteBuffer(vertexBuffer_);
    EffectTargetLoan::releaseTexture(smallTexture_, smallTextureSize_);
    output_ = GLTexture();
}

void FastBlur::unprepare() {
    releaseGL();
    GeneralEffectBase::unprepare();
}

void FastBlur::drawSelf(GLTexture texture, const TimeUnit&) {
    output_ = GLTexture();
    if (texture.id == 0 || blur_ == nullptr || resize_ == nullptr) return;
    const Vec2i size = EffectPassSize::of(this);
    if (size.x <= 0 || size.y <= 0) return;
    if (vertexBuffer_ == 0) vertexBuffer_ = GLQuad::createBuffer(EffectQuad::kVertices);
    int radius = manager() != nullptr ? manager()->getRenderSettings()->convertByResolutionRatio(blurRadius())
                                      : blurRadius();
    int divisor = strength() + 1;
    if (blurRadius() > 0 && radius == 0 && strength() > 0) {
        // A radius lost to a small ratio still blurs: a one-pixel Gaussian on a copy half as shrunk.
        divisor = static_cast<int>(std::round(static_cast<float>(strength() + 1) * 0.5f));
        radius = 1;
    }
    if (radius <= 0) {
        output_ = texture;
        return;
    }
    EffectTargetLoan target(manager());
    if (!target.valid()) return;
    // A divisor beyond the picture still leaves one texel.
    const Vec2i small(std::max(1, size.x / divisor), std::max(1, size.y / divisor));
    EffectTargetLoan::ensureTexture(smallTexture_, smallTextureSize_, small);
    Driver::GL()->glDisable(GL_BLEND);
    target.attach(smallTexture_, small);
    resize_->draw(texture, small, vertexBuffer_);
    blur_->setBlurScale(static_cast<float>(radius));
    blur_->draw(target, small, GLTexture(smallTexture_, false), smallTexture_, 1.0f);
    target.restore(size);
    resize_->draw(GLTexture(smallTexture_, false), size, vertexBuffer_);
}

}  // namespace Orrin::Core
