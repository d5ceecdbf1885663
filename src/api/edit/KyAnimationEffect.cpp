/*
 * Fixes the effect kind to Animation when it constructs the KyEffect base and passes resource
 * reads and writes straight to the base class, so it keeps no state of its own.
 */
#include "api/edit/KyAnimationEffect.h"

#include "api/edit/KyResource.h"

KyAnimationEffect::KyAnimationEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                                     std::string compositeId)
    : KyEffect(std::move(link), std::move(effectId), std::move(trackId), std::move(compositeId), Animation) {}

KyAnimationEffect::~KyAnimationEffect() = default;

bool KyAnimationEffect::setResource(const KyResource& resource) { return setEffectResource(resource); }

std::shared_ptr<KyResource> KyAnimationEffect::getResource() { return getEffectResource(); }
