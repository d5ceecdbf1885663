#include "effects/blur/FastBlur.h"

#include <algorithm>
#include <cmath>

#include "comp/EffectChainScale.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderRoot.h"
#include "effects/EffectParamAt.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/EffectTargetLoan.h"
#include "effects/LayerPlacement.h"
#include "effects/blur/GaussianBlurRender.h"
#include "effects/blur/GaussianBlurShader.h"
#include "effects/blur/ResizeRender.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FastBlur> kRegistration("WY_Fast_Blur");

// The divisor whose cells the full-size copy takes the exact mean of (4 x 4 reads) and that are
// whole drawn pixels at a half and a quarter of the size.
constexpr float kDivisorAtAnyRatio = 4.0f;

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

void FastBlur::shrinkAndRadius(int strengthValue, int radiusValue, int& divisor, int& radius) const {
    // At the output's own ratio: a chain drawn smaller draws the full-size copy's cells, seen
    // smaller (drawSelf).
    RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    const EffectChainScale::Drawing fullSize(settings, 1.0f / drawingScale());
    radius = settings != nullptr ? settings->convertByResolutionRatio(radiusValue) : radiusValue;
    divisor = strengthValue + 1;
    if (radiusValue > 0 && radius == 0 && strengthValue > 0) {
        // A radius lost to a small ratio still blurs: a one-pixel Gaussian on a copy half as shrunk.
        divisor = static_cast<int>(std::round(static_cast<float>(strengthValue + 1) * 0.5f));
        radius = 1;
    }
}

int FastBlur::chainReach(const TimeUnit& time) const {
    const int64_t frame = time.frame(false);
    const int strengthValue = std::clamp(EffectParamAt::intAt(*this, 1, frame, mStrengthChoice) - 1, 0, kMaxStrength);
    const int radiusValue = std::clamp(EffectParamAt::intAt(*this, 2, frame, mBlurRadius), 0, kMaxRadius);
    int divisor = 1, radius = 0;
    shrinkAndRadius(strengthValue, radiusValue, divisor, radius);
    if (radius <= 0) return 0;
    int64_t taps = 0;
    float sigma = 0.0f;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(static_cast<float>(radius), taps, sigma);
    // The Gaussian's taps in cells of the copy, and a cell either side for the reads that make a
    // cell and the enlarging read between cells, in template pixels.
    const float ratio = convertByResolutionRatio(1.0f) / drawingScale();
    if (!(ratio > 0.0f)) return -1;
    return static_cast<int>(std::ceil(static_cast<float>((taps + 3) * divisor) / ratio)) + 1;
}

bool FastBlur::drawsAtAnyRatio() const {
    // The parameter holds the divisor (strength + 1); without one the setters' value counts.
    const float least = EffectParamAt::smallest(*this, 1, static_cast<float>(mStrengthChoice));
    const float most = EffectParamAt::largest(*this, 1, static_cast<float>(mStrengthChoice));
    return least == kDivisorAtAnyRatio && most == kDivisorAtAnyRatio;
}

void FastBlur::drawSelf(GLTexture texture, const TimeUnit&) {
    mOutput = GLTexture();
    if (texture.id == 0 || mBlur == nullptr || mResize == nullptr) return;
    const Vec2i size = EffectPassSize::of(this);
    if (size.x <= 0 || size.y <= 0) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    int divisor = 1, radius = 0;
    shrinkAndRadius(strength(), blurRadius(), divisor, radius);
    if (radius <= 0) {
        mOutput = texture;
        return;
    }
    EffectTargetLoan target(manager());
    if (!target.valid()) return;
    // The copy's cells lie on the layer's own grid (LayerPlacement), divisor full-size output
    // pixels wide: a canvas cut around the part shown or grown by earlier effects, and a chain
    // drawn smaller, shrink the same layer pixels into the same cells. A chain drawn so small that
    // a cell would be less than a drawn pixel (the copy larger than the canvas, which the loaned
    // framebuffer cannot hold) shrinks onto drawn pixels, the radius following. A divisor beyond
    // the picture still leaves one cell.
    const float fullCell = static_cast<float>(divisor) * drawingScale();
    const float cell = std::max(fullCell, 1.0f);
    const Vec2 corner = LayerPlacement::of(*this, size).gridOrigin(cell);
    const auto cells = [cell](int pixels, float from) {
        return std::max(1, static_cast<int>(std::floor((static_cast<float>(pixels) - from) / cell + 1.0e-4f)));
    };
    const Vec2i small(cells(size.x, corner.x), cells(size.y, corner.y));
    EffectTargetLoan::ensureTexture(mSmallTexture, mSmallTextureSize, small);
    Driver::GL()->glDisable(GL_BLEND);
    target.attach(mSmallTexture, small);
    // Beyond the canvas lies what a grown canvas holds there: nothing.
    mResize->draw(texture, size,
                  Rect(corner.x, corner.y, static_cast<float>(small.x) * cell, static_cast<float>(small.y) * cell),
                  true, small, mVertexBuffer);
    mBlur->setBlurScale(static_cast<float>(radius) * fullCell / cell);
    mBlur->draw(target, small, GLTexture(mSmallTexture, false), mSmallTexture, 1.0f);
    target.restore(size);
    mResize->draw(
        GLTexture(mSmallTexture, false), small,
        Rect(-corner.x / cell, -corner.y / cell, static_cast<float>(size.x) / cell, static_cast<float>(size.y) / cell),
        false, size, mVertexBuffer);
}

}  // namespace Orrin::Core
