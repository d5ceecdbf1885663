#pragma once
// A handle on a video effect: a template drawn over or around the track's picture over the
// effect's window (KyEffect).
//
// Threading: the host's thread.

#include <memory>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEffect.h>

class KY_API KyVideoEffect : public KyEffect {
public:
    KyVideoEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                  std::string compositeId);
    ~KyVideoEffect() override;

    // A video effect resource (type 12); false for another type, an invalid
    // resource or a gone effect, which then keeps its former template.
    bool setResource(const KyResource& resource);
    // A copy of the effect's resource (not valid when it has none); null when the effect is gone.
    std::shared_ptr<KyResource> getResource();
};
