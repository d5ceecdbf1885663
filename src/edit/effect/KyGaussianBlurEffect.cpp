/*
 * Maps the one attribute "radius", 0 by default, to the engine blur's scale and makes that engine
 * effect on the track. Other names are ignored, and the value is handed over as it is.
 */
#include "edit/effect/KyGaussianBlurEffect.h"

#include "edit/KyRenderTrackImpl.h"
#include "effects/blur/GaussianBlurEffect.h"

namespace KyEdit {

using Orrin::Core::GaussianBlurEffect;

KyGenericEffectImpl::Attributes KyGaussianBlurEffect::defaultAttributes() const {
    return {{"radius", KyWYVariant(0.0f)}};
}

void KyGaussianBlurEffect::applyAttribute(const std::string& name, const KyWYVariant& value) {
    if (name == "radius") engine<GaussianBlurEffect>()->setBlurScale(value.getFloat());
}

std::unique_ptr<Orrin::Core::RenderEffect> KyGaussianBlurEffect::createEffect() {
    return std::make_unique<GaussianBlurEffect>(track());
}

}  // namespace KyEdit
