#pragma once
// A blur on a shrunken copy: "strength" iterations, "radius" in pixels.
//
// Threading: as KyGenericEffectImpl.

#include "edit/effect/KyGenericEffectImpl.h"

namespace KyEdit {

class KyFastBlurEffect final : public KyGenericEffectImpl {
public:
    explicit KyFastBlurEffect(KyRenderTrackImpl* track) : KyGenericEffectImpl(track, KyWYGenericEffectFastBlur) {}
    KyFastBlurEffect(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
        : KyGenericEffectImpl(track, source) {}

protected:
    Attributes defaultAttributes() const override;
    void applyAttribute(const std::string& name, const KyWYVariant& value) override;
    std::unique_ptr<Orrin::Core::RenderEffect> createEffect() override;
};

}  // namespace KyEdit
