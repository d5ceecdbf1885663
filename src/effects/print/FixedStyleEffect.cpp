#include "effects/print/FixedStyleEffect.h"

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

FixedStyleEffect::FixedStyleEffect(const FixedStyleEffect& other)
    : GeneralEffectBase(other), mFragment(other.mFragment), mPass(other.mFragment) {}

FixedStyleEffect::~FixedStyleEffect() = default;

void FixedStyleEffect::unprepare() {
    mPass.release();
    GeneralEffectBase::unprepare();
}

int FixedStyleEffect::convertWhole(int pixels) const {
    if (manager() == nullptr) return pixels;
    return manager()->getRenderSettings()->convertByResolutionRatio(pixels);
}

void FixedStyleEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    const Vec2i size = EffectPassSize::of(this);
    GLShader* shader = mPass.begin(texture);
    const Vec2 viewPort(static_cast<float>(size.x), static_cast<float>(size.y));
    shader->setUniform2f("viewPort", viewPort);
    mSource = LayerPlacement::of(*this, size).rect();
    shader->setUniform4f("sourceRect", Vec4(mSource.x, mSource.y, mSource.width, mSource.height));
    setUniforms(*shader, viewPort);
    mPass.draw();
}

}  // namespace Orrin::Core
