#pragma once
// A handle on a filter: a colour template blended over the track's picture by its alpha (KyEffect).
//
// Threading: the host's thread.

#include <memory>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEffect.h>

class KY_API KyFilterEffect : public KyEffect {
public:
    KyFilterEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                   std::string compositeId);
    ~KyFilterEffect() override;

    // How much of the filtered picture shows, 0 to 1 (1 when gone); the edit layer clamps it.
    float alpha();
    void setAlpha(float alpha);
    // A filter resource (type 9); false for another type, an invalid
    // resource or a gone effect, which then keeps its former template.
    bool setResource(const KyResource& resource);
    // A copy of the effect's resource (not valid when it has none); null when the effect is gone.
    std::shared_ptr<KyResource> getResource();
};
