#pragma once
// A filter: a colour template applied to a whole track over its time window, blended over the
// track's own picture by its alpha.
//
// Threading: the host's edit thread; the effect guards what the GL thread reads.

#include "edit/public/KyWYBaseEffect.h"
#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyWYFilterEffect : public virtual KyWYBaseEffect {
public:
    virtual float getAlpha() const = 0;
    // Clamped to 0..1; 0 leaves the track's picture as it is.
    virtual void setAlpha(float alpha) = 0;
    // False with -201 (invalid resource) or -202 (not a filter); the effect keeps its former filter.
    virtual bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    // The filter's resource, or null.
    virtual KyWYResource* resource() = 0;
    ~KyWYFilterEffect() override = default;
};

}  // namespace KyEdit
