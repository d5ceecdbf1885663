/*
 * Ties the general effect handle to the VideoEffect kind through the constructor; both resource
 * methods forward to KyEffect, so behaviour shared by effects is changed there.
 */
#include "api/edit/KyVideoEffect.h"

#include "api/edit/KyResource.h"

KyVideoEffect::KyVideoEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                             std::string compositeId)
    : KyEffect(std::move(link), std::move(effectId), std::move(trackId), std::move(compositeId), VideoEffect) {}

KyVideoEffect::~KyVideoEffect() = default;

bool KyVideoEffect::setResource(const KyResource& resource) { return setEffectResource(resource); }

std::shared_ptr<KyResource> KyVideoEffect::getResource() { return getEffectResource(); }
