#pragma once
// A built-in effect of a track (colour adjustment, keying, blur, skin retouch, track matte)
// driven by named attributes; each kind has a fixed set of names.
//
// Threading: any thread; the attributes are guarded against the GL thread that draws them.

#include <map>
#include <string>

#include "edit/public/KyWYBaseEffect.h"
#include "edit/public/KyWYVariant.h"

namespace KyEdit {

class KyWYGenericEffect : public virtual KyWYBaseEffect {
public:
    virtual KyWYGenericEffectType genericEffectType() const = 0;
    // Every attribute back to the kind's default, applied.
    virtual void resetAttributes() = 0;
    // False for a name the kind does not have (nothing changes).
    virtual bool setAttribute(const std::string& name, const KyWYVariant& value) = 0;
    virtual bool setAttributeFloat(const std::string& name, float value) = 0;
    // "#RGB", "#ARGB", "#RRGGBB" or "#AARRGGBB"; anything else is opaque white.
    virtual bool setAttributeColor(const std::string& name, const std::string& color) = 0;
    virtual bool attribute(const std::string& name, KyWYVariant& out) const = 0;
    // A copy of every attribute, in name order.
    virtual std::map<std::string, KyWYVariant> getAttributes() const = 0;
    ~KyWYGenericEffect() override = default;
};

}  // namespace KyEdit
