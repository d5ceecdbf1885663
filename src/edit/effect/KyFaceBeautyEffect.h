#pragma once
// Skin retouch through the engine's face touch: blur amount, skin range, whitening, reddening, pinking and skin hue.
//
// Threading: as KyGenericEffectImpl.

#include "edit/effect/KyGenericEffectImpl.h"

namespace KyEdit {

class KyFaceBeautyEffect final : public KyGenericEffectImpl {
public:
    explicit KyFaceBeautyEffect(KyRenderTrackImpl* track) : KyGenericEffectImpl(track, KyWYGenericEffectFaceBeauty) {}
    KyFaceBeautyEffect(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
        : KyGenericEffectImpl(track, source) {}

protected:
    Attributes defaultAttributes() const override;
    void applyAttribute(const std::string& name, const KyWYVariant& value) override;
    std::unique_ptr<Orrin::Core::RenderEffect> createEffect() override;
};

}  // namespace KyEdit
