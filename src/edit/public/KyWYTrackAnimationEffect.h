#pragma once
// A track animation: a template that moves, scales, rotates and fades a whole track over its
// time window.
//
// Threading: the host's edit thread; the effect guards its records against the GL thread.

#include "edit/public/KyWYBaseEffect.h"
#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyWYTrackAnimationEffect : public virtual KyWYBaseEffect {
public:
    // False with -201 (invalid resource) or -202 (not a track animation); the effect keeps its
    // former animation then.
    virtual bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    // The animation's resource, or null.
    virtual KyWYResource* resource() = 0;
    ~KyWYTrackAnimationEffect() override = default;
};

}  // namespace KyEdit
