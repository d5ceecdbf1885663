/*
 * Ties the general effect handle to the TextAnimation kind: the constructor passes that kind to
 * KyEffect, and both resource methods forward to the base class, so no state is added here.
 */
#include "api/edit/KyTextAnimationEffect.h"

#include "api/edit/KyResource.h"

KyTextAnimationEffect::KyTextAnimationEffect(std::shared_ptr<EditSessionLink> link, std::string effectId,
                                             std::string trackId, std::string compositeId)
    : KyEffect(std::move(link), std::move(effectId), std::move(trackId), std::move(compositeId), TextAnimation) {}

KyTextAnimationEffect::~KyTextAnimationEffect() = default;

bool KyTextAnimationEffect::setResource(const KyResource& resource) { return setEffectResource(resource); }

std::shared_ptr<KyResource> KyTextAnimationEffect::getResource() { return getEffectResource(); }
