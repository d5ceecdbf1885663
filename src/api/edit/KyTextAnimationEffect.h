#pragma once
// A handle on a text animation: a preset that animates the characters of a text track over
// the effect's window (KyEffect).
//
// Threading: the host's thread.

#include <memory>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEffect.h>

class KY_API KyTextAnimationEffect : public KyEffect {
public:
    KyTextAnimationEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                          std::string compositeId);
    ~KyTextAnimationEffect() override;

    // A text animation resource (type 8); false for another type, an invalid
    // resource or a gone effect, which then keeps its former template.
    bool setResource(const KyResource& resource);
    // A copy of the effect's resource (not valid when it has none); null when the effect is gone.
    std::shared_ptr<KyResource> getResource();
};
