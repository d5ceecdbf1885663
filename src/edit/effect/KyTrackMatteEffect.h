#pragma once
// Shows the track through a matte read from a media file. "path" is a plain file path: a text
// that names another scheme ("http:", "concat:", ...) is kept but never opened.
//
// Threading: as KyGenericEffectImpl.

#include "edit/effect/KyGenericEffectImpl.h"

namespace KyEdit {

class KyTrackMatteEffect final : public KyGenericEffectImpl {
public:
    explicit KyTrackMatteEffect(KyRenderTrackImpl* track) : KyGenericEffectImpl(track, KyWYGenericEffectTrackMatte) {}
    KyTrackMatteEffect(KyRenderTrackImpl* track, const KyGenericEffectImpl& source)
        : KyGenericEffectImpl(track, source) {}

protected:
    Attributes defaultAttributes() const override;
    void applyAttribute(const std::string& name, const KyWYVariant& value) override;
    std::unique_ptr<Orrin::Core::RenderEffect> createEffect() override;
};

}  // namespace KyEdit
