/*
 * Feeds six named retouch attributes to the engine's face touch. The defaults and the name tests
 * below must list the same names, because an attribute without a branch would be accepted and have
 * no effect.
 */
#include "edit/effect/KyFaceBeautyEffect.h"

#include "edit/KyRenderTrackImpl.h"
#include "face/FaceTouch.h"

namespace KyEdit {

using Orrin::Core::FaceTouch;

KyGenericEffectImpl::Attributes KyFaceBeautyEffect::defaultAttributes() const {
    return {{"blur", KyWYVariant(3.0f)},   {"skin_range", KyWYVariant(10.0f)}, {"whiten", KyWYVariant(30.0f)},
            {"redden", KyWYVariant(0.0f)}, {"pinking", KyWYVariant(0.0f)},     {"skin_hue", KyWYVariant(0.05f)}};
}

void KyFaceBeautyEffect::applyAttribute(const std::string& name, const KyWYVariant& value) {
    FaceTouch* touch = engine<FaceTouch>();
    // Read once as a float for all names. The values are passed on unscaled, so the default
    // whitening arrives as 30.
    const float v = value.getFloat();
    if (name == "blur") {
        touch->setBlurAmount(v);
    } else if (name == "skin_range") {
        touch->setSkinColorRange(v);
    } else if (name == "whiten") {
        touch->setWhiten(v);
    } else if (name == "redden") {
        touch->setRedden(v);
    } else if (name == "pinking") {
        touch->setPinking(v);
    } else if (name == "skin_hue") {
        touch->setSkinHue(v);
    }
}

std::unique_ptr<Orrin::Core::RenderEffect> KyFaceBeautyEffect::createEffect() {
    return std::make_unique<FaceTouch>(track());
}

}  // namespace KyEdit
