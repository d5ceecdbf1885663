/*
 * Connects attribute names to the settings of the engine's multi colour adjustment. One table
 * serves both the defaults and the applying of values, so an attribute that has a default also has
 * a setting to go to. The pointwise step is left to the engine effect, which holds the values
 * applied so far.
 */
#include "edit/effect/KyColorAdjustmentEffect.h"

#include "edit/KyRenderTrackImpl.h"
#include "effects/color/MultiColorAdjustEffect.h"

namespace KyEdit {

using Orrin::Core::MultiColorAdjustEffect;

namespace {
struct Setting {
    const char* name;
    MultiColorAdjustEffect::Settings setting;
};
// A new adjustment needs only an entry here. Names must stay unique, since applyAttribute does not
// stop at the first match.
constexpr Setting kSettings[] = {
    {"brightness", MultiColorAdjustEffect::Brightness}, {"contrast", MultiColorAdjustEffect::Contrast},
    {"saturation", MultiColorAdjustEffect::Saturation}, {"sharpen", MultiColorAdjustEffect::Sharpness},
    {"highlight", MultiColorAdjustEffect::Highlights},  {"shadow", MultiColorAdjustEffect::Shadows},
    {"exposure", MultiColorAdjustEffect::Exposure},     {"hue", MultiColorAdjustEffect::Hue},
};
}  // namespace

KyGenericEffectImpl::Attributes KyColorAdjustmentEffect::defaultAttributes() const {
    Attributes attributes;
    for (const Setting& s : kSettings) attributes[s.name] = KyWYVariant(0.0f);
    return attributes;
}

void KyColorAdjustmentEffect::applyAttribute(const std::string& name, const KyWYVariant& value) {
    for (const Setting& s : kSettings) {
        // The value goes on unscaled, and a name missing from the table matches no entry and
        // changes nothing.
        if (name == s.name) engine<MultiColorAdjustEffect>()->setValueForSetting(s.setting, value.getFloat());
    }
}

std::shared_ptr<Orrin::Core::SourceColorStep> KyColorAdjustmentEffect::pointwiseStepLocked(
    std::function<Orrin::Core::GLTexture()> draw) {
    return engine<MultiColorAdjustEffect>()->pointwiseStep(std::move(draw));
}

std::unique_ptr<Orrin::Core::RenderEffect> KyColorAdjustmentEffect::createEffect() {
    return std::make_unique<MultiColorAdjustEffect>(track());
}

}  // namespace KyEdit
