/*
 * Draws effects whose look is one fragment program handed over at construction. drawSelf binds the
 * pass, sets the shared uniforms, lets the subclass add its own through setUniforms, then draws.
 * The two helpers relate a reduced drawing to the full-size output.
 */
#include "effects/print/FixedStyleEffect.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderRoot.h"
#include "effects/EffectPassSize.h"
#include "effects/LayerPlacement.h"
#include "foundation/math/Vec4.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

FixedStyleEffect::FixedStyleEffect(RenderLayer* layer, const char* fragment)
    : GeneralEffectBase(layer), mFragment(fragment), mPass(fragment) {}

FixedStyleEffect::FixedStyleEffect(RenderRoot* manager, bool useNewDestination, const char* fragment)
    : GeneralEffectBase(manager, useNewDestination), mFragment(fragment), mPass(fragment) {}

// The fragment pointer is kept so that a copy can build its own pass; only the pointer is copied,
// so the text must outlive every copy.
FixedStyleEffect::FixedStyleEffect(const FixedStyleEffect& other)
    : GeneralEffectBase(other), mFragment(other.mFragment), mPass(other.mFragment) {}

FixedStyleEffect::~FixedStyleEffect() = default;

void FixedStyleEffect::unprepare() {
    mPass.release();
    GeneralEffectBase::unprepare();
}

int FixedStyleEffect::convertWhole(int pixels) const {
    if (manager() == nullptr) return pixels;
    if (drawingScale() == 1.0f) return manager()->getRenderSettings()->convertByResolutionRatio(pixels);
    // The settings' rounding, at the output's own ratio.
    const float x = convertFull(static_cast<float>(pixels));
    // Dividing by the scale can leave 14.9999 for 15, which floor alone would turn into 14.
    const float nearest = std::round(x);
    if (std::fabs(x - nearest) < 0.001f) return static_cast<int>(nearest);
    return static_cast<int>(std::floor(x));
}

int FixedStyleEffect::samplesPerSide() const {
    // A scale of 0.5 gives 2 and 0.1 gives 10, cut to 8.
    return std::clamp(static_cast<int>(std::lround(1.0f / drawingScale())), 1, kMaxSamples);
}

void FixedStyleEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    const Vec2i size = EffectPassSize::of(this);
    GLShader* shader = mPass.begin(texture);
    const Vec2 viewPort(static_cast<float>(size.x), static_cast<float>(size.y));
    shader->setUniform2f("viewPort", viewPort);
    // Must be set before setUniforms, where subclasses may read sourceRect().
    mSource = LayerPlacement::of(*this, size).rect();
    shader->setUniform4f("sourceRect", Vec4(mSource.x, mSource.y, mSource.width, mSource.height));
    shader->setUniform1f("drawing", drawingScale());
    shader->setUniform1i("samples", samplesPerSide());
    setUniforms(*shader, viewPort);
    mPass.draw();
}

}  // namespace Orrin::Core
