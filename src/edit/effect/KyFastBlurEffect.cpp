/*
 * Sets the iterations and radius of the engine's fast blur from two named attributes and ignores
 * other names.
 */
#include "edit/effect/KyFastBlurEffect.h"

#include "edit/KyRenderTrackImpl.h"
#include "effects/blur/FastBlur.h"

namespace KyEdit {

using Orrin::Core::FastBlur;

KyGenericEffectImpl::Attributes KyFastBlurEffect::defaultAttributes() const {
    // Strength is stored as an integer and radius as a float, matching how applyAttribute reads
    // them back.
    return {{"strength", KyWYVariant(2)}, {"radius", KyWYVariant(8.0f)}};
}

void KyFastBlurEffect::applyAttribute(const std::string& name, const KyWYVariant& value) {
    if (name == "strength") {
        engine<FastBlur>()->setBlurStrength(static_cast<unsigned>(value.getInt()));
    } else if (name == "radius") {
        engine<FastBlur>()->setBlurRadius(value.getFloat());
    }
}

std::unique_ptr<Orrin::Core::RenderEffect> KyFastBlurEffect::createEffect() {
    return std::make_unique<FastBlur>(track());
}

}  // namespace KyEdit
