#include "edit/effect/KyMultipleColorKeyEffect.h"

#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyColorKeyAttributes.h"
#include "effects/key/MultipleColorKeyEffect.h"

namespace KyEdit {

using Orrin::Core::MultipleColorKeyEffect;

KyGenericEffectImpl::Attributes KyMultipleColorKeyEffect::defaultAttributes() const {
    return {{"colors_str", KyWYVariant("#00FF00")}, {"similarity", KyWYVariant(0.01f)},
            {"smoothness", KyWYVariant(0.0f)},      {"spill_reduce", KyWYVariant(0.0f)},
            {"edge_thin", KyWYVariant(0)},          {"edge_feather", KyWYVariant(0)}};
}

// Every ";" ends a piece and the rest after the last one is always a piece, empty ones included;
// a piece that is no colour text keys white.
void KyMultipleColorKeyEffect::applyAttribute(const std::string& name, const KyWYVariant& value) {
    auto* key = engine<MultipleColorKeyEffect>();
    if (name != "colors_str") {
        KyColorKeyAttributes::apply(*key, name, value);
        return;
    }
    if (!value.isString()) return;
    const std::string text = value.getString();
    std::vector<Orrin::Core::Color> colors;
    size_t from = 0;
    for (size_t at = text.find(';'); at != std::string::npos; at = text.find(';', from)) {
        colors.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
    colors.emplace_back(text.substr(from));
    key->setKeyColor(colors);
}

std::unique_ptr<Orrin::Core::RenderEffect> KyMultipleColorKeyEffect::createEffect() {
    return std::make_unique<MultipleColorKeyEffect>(track());
}

}  // namespace KyEdit
