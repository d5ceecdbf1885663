/*
 * Drives the engine's chroma key from named attributes. The defaults name six attributes; of these
 * only the colour is converted here, while the five numeric ones go through the mapping shared
 * with the multiple colour key.
 */
#include "edit/effect/KyChromaKeyEffect.h"

#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyColorKeyAttributes.h"
#include "effects/key/ChromaKeyEffect.h"

namespace KyEdit {

using Orrin::Core::ChromaKeyEffect;

KyGenericEffectImpl::Attributes KyChromaKeyEffect::defaultAttributes() const {
    // Opaque green is the default key colour. The tolerances are kept as fractions and scaled only
    // when applied.
    return {{"color", KyWYVariant(KyWYColor{0.0f, 1.0f, 0.0f, 1.0f})},
            {"similarity", KyWYVariant(0.15)},
            {"smoothness", KyWYVariant(0.07)},
            {"spill_reduce", KyWYVariant(0.3)},
            {"edge_thin", KyWYVariant(0)},
            {"edge_feather", KyWYVariant(0)}};
}

void KyChromaKeyEffect::applyAttribute(const std::string& name, const KyWYVariant& value) {
    auto* key = engine<ChromaKeyEffect>();
    if (name == "color") {
        const KyWYColor c = value.getColor();
        key->setKeyColor(Orrin::Core::Color(c.r, c.g, c.b, c.a));
    } else {
        // The result is not used: a name outside the shared five returns false there and leaves
        // the key unchanged.
        KyColorKeyAttributes::apply(*key, name, value);
    }
}

std::unique_ptr<Orrin::Core::RenderEffect> KyChromaKeyEffect::createEffect() {
    return std::make_unique<ChromaKeyEffect>(track());
}

}  // namespace KyEdit
