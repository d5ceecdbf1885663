/*
 * Ties the general effect handle to the TrackAnimation kind: the constructor hands that kind to
 * KyEffect, and setting or copying the resource is left to the base class, with no state added.
 */
#include "api/edit/KyTrackAnimationEffect.h"

#include "api/edit/KyResource.h"

KyTrackAnimationEffect::KyTrackAnimationEffect(std::shared_ptr<EditSessionLink> link, std::string effectId,
                                               std::string trackId, std::string compositeId)
    : KyEffect(std::move(link), std::move(effectId), std::move(trackId), std::move(compositeId), TrackAnimation) {}

KyTrackAnimationEffect::~KyTrackAnimationEffect() = default;

bool KyTrackAnimationEffect::setResource(const KyResource& resource) { return setEffectResource(resource); }

std::shared_ptr<KyResource> KyTrackAnimationEffect::getResource() { return getEffectResource(); }
