#pragma once
// An animation: a template that animates a track's picture (entering, leaving or looping) over its
// time window.
//
// Threading: the host's edit thread; the effect guards what the GL thread reads.

#include "edit/public/KyWYBaseEffect.h"
#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyWYAnimationEffect : public virtual KyWYBaseEffect {
public:
    // False with -201 (invalid resource) or -202 (not an animation); the effect keeps its former template.
    virtual bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    // The effect's resource, or null.
    virtual KyWYResource* resource() = 0;
    ~KyWYAnimationEffect() override = default;
};

}  // namespace KyEdit
