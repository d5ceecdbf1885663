#pragma once
// Chroma key: the key colour and the key's tolerances (fractions, handed on in thousandths).
//
// Threading: as KyGenericEffectImpl.

#include "edit/effect/KyGenericEffectImpl.h"

namespace KyEdit {

class KyChromaKeyEffect final : public KyGenericEffectImpl {
public:
    explicit KyChromaKeyEffect(KyRenderTrackImpl* track) : KyGenericEffectImpl(track, KyWYGenericEffectChromaKey) {}
    KyChromaKeyEffect(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
        : KyGenericEffectImpl(track, source) {}

protected:
    Attributes defaultAttributes() const override;
    void applyAttribute(const std::string& name, const KyWYVariant& value) override;
    std::unique_ptr<Orrin::Core::RenderEffect> createEffect() override;
};

}  // namespace KyEdit
