/*
 * Binds the general effect handle to filters and adds their alpha; the lookup and the resource
 * handling stay in the base class.
 */
#include "api/edit/KyFilterEffect.h"

#include "api/edit/KyResource.h"
#include "edit/public/KyWYFilterEffect.h"

// The fixed kind makes getEffect search with the track's getFilter.
KyFilterEffect::KyFilterEffect(std::shared_ptr<EditSessionLink> link, std::string effectId, std::string trackId,
                               std::string compositeId)
    : KyEffect(std::move(link), std::move(effectId), std::move(trackId), std::move(compositeId), Filter) {}

KyFilterEffect::~KyFilterEffect() = default;

float KyFilterEffect::alpha() {
    return askAs<KyEdit::KyWYFilterEffect>(1.0f, [](KyEdit::KyWYFilterEffect& e) { return e.getAlpha(); });
}

void KyFilterEffect::setAlpha(float alpha) {
    // askAs needs a value to return, so the lambda yields a true that is dropped; a gone effect is
    // passed over silently.
    askAs<KyEdit::KyWYFilterEffect>(false, [alpha](KyEdit::KyWYFilterEffect& e) { return e.setAlpha(alpha), true; });
}

bool KyFilterEffect::setResource(const KyResource& resource) { return setEffectResource(resource); }

std::shared_ptr<KyResource> KyFilterEffect::getResource() { return getEffectResource(); }
