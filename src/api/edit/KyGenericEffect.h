#pragma once
// A handle on a generic effect (KyEffect): a built-in effect of a visual track (colour
// adjustment, keying, blurs, skin retouch, track matte) driven by named attributes instead of a
// template. Attributes are exchanged as integers, single-precision numbers or text; attributes of
// other kinds (colours, doubles) exist but are not reported.
//
// Threading: the host's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEffect.h>

// ColorAdjustment's attributes, all floats, 0 (off) by default, clamped to their range:
// "brightness" 0..1, "contrast" -1..1, "saturation" -1..1, "sharpen" -1..1, "highlight" 0..1,
// "shadow" 0..1, "exposure" -1..1, "hue" 0..1 (a turn of the colour wheel).
class KY_API KyGenericEffect : public KyEffect {
public:
    enum GenericType : uint32_t {
        ColorAdjustment = 0,
        ChromaKey = 1,
        GaussianBlur = 2,
        FaceBeauty = 3,
        MultipleColorKey = 4,
        TrackMatte = 5,
        FastBlur = 6,
    };
    using Value = std::variant<int32_t, float, std::string>;

    KyGenericEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                    std::string compositeId);
    ~KyGenericEffect() override;

    // The effect's type (MultipleColorKey when gone).
    uint32_t genericEffectType();
    // Every attribute back to its type's default, applied.
    void resetAttributes();
    // False for a name the type does not have, or a gone effect. The new value replaces the old
    // one whatever kind it had.
    bool setAttributeInt(const std::string& name, int32_t value);
    bool setAttributeFloat(const std::string& name, float value);
    bool setAttributeString(const std::string& name, const std::string& value);
    // Nullopt for an unknown name, a value of another kind, or a gone effect.
    std::optional<Value> getAttributeValue(const std::string& name);
    // The attributes of the three kinds by name; nullopt when the effect is gone.
    std::optional<std::map<std::string, Value>> getAttributes();
};
