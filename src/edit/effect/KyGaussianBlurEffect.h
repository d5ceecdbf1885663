#pragma once
// Gaussian blur: "radius" is the blur size in pixels.
//
// Threading: as KyGenericEffectImpl.

#include "edit/effect/KyGenericEffectImpl.h"

namespace KyEdit {

class KyGaussianBlurEffect final : public KyGenericEffectImpl {
public:
    explicit KyGaussianBlurEffect(KyRenderTrackImpl* track)
        : KyGenericEffectImpl(track, KyWYGenericEffectGaussianBlur) {}
    KyGaussianBlurEffect(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
        : KyGenericEffectImpl(track, source) {}

protected:
    Attributes defaultAttributes() const override;
    void applyAttribute(const std::string& name, const KyWYVariant& value) override;
    std::unique_ptr<Orrin::Core::RenderEffect> createEffect() override;
};

}  // namespace KyEdit
