#pragma once
// Keys out up to three colours given as one text of colours separated by ";".
//
// Threading: as KyGenericEffectImpl.

#include "edit/effect/KyGenericEffectImpl.h"

namespace KyEdit {

class KyMultipleColorKeyEffect final : public KyGenericEffectImpl {
public:
    explicit KyMultipleColorKeyEffect(KyRenderTrackImpl* track)
        : KyGenericEffectImpl(track, KyWYGenericEffectMultipleColorKey) {}
    KyMultipleColorKeyEffect(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
        : KyGenericEffectImpl(track, source) {}

protected:
    Attributes defaultAttributes() const override;
    void applyAttribute(const std::string& name, const KyWYVariant& value) override;
    std::unique_ptr<Orrin::Core::RenderEffect> createEffect() override;
};

}  // namespace KyEdit
