#pragma once
// Colour adjustment: each attribute is one setting of the engine's multi colour adjustment, which clamps it and switches it off at 0.
//
// Threading: as KyGenericEffectImpl.

#include "edit/effect/KyGenericEffectImpl.h"

namespace KyEdit {

class KyColorAdjustmentEffect final : public KyGenericEffectImpl {
public:
    explicit KyColorAdjustmentEffect(KyRenderTrackImpl* track)
        : KyGenericEffectImpl(track, KyWYGenericEffectColorAdjustment) {}
    KyColorAdjustmentEffect(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
        : KyGenericEffectImpl(track, source) {}

protected:
    Attributes defaultAttributes() const override;
    void applyAttribute(const std::string& name, const KyWYVariant& value) override;
    std::unique_ptr<Orrin::Core::RenderEffect> createEffect() override;
    // Every setting but the sharpening changes each colour on its own.
    std::shared_ptr<Orrin::Core::SourceColorStep> pointwiseStepLocked(
        std::function<Orrin::Core::GLTexture()> draw) override;
};

}  // namespace KyEdit
