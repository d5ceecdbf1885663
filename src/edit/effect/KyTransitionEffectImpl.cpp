#include "edit/effect/KyTransitionEffectImpl.h"

#include "edit/KyRenderTrackImpl.h"
#include "edit/KyTransitionPackage.h"

namespace KyEdit {

KyTransitionEffectImpl::KyTransitionEffectImpl(KyRenderTrackImpl* track)
    : KyBaseEffectImpl(track, KyWYEffectTypeTransition) {
    setEffectFollowType(KyWYEffectTimeFollowEnd);
    setEffectExtendType(KyWYEffectTimeExtendStretch);
}

KyTransitionEffectImpl::KyTransitionEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json)
    : KyBaseEffectImpl(track, KyWYEffectTypeTransition) {
    loadFromJson(json);
}

KyTransitionEffectImpl::~KyTransitionEffectImpl() = default;

bool KyTransitionEffectImpl::setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!checkResource(resource, KyWYResourceTypeTransition, error)) return false;
    auto package = std::make_unique<KyTransitionPackage>(resource.resourcePath());
    if (!package->isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mPackage = std::move(package);
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

void KyTransitionEffectImpl::removeResource() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPackage.reset();
    }
    KyBaseEffectImpl::setDuration(0.0);
}

KyWYResource* KyTransitionEffectImpl::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resource() : nullptr;
}

KyPackage* KyTransitionEffectImpl::package() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage.get();
}

KyTransitionPackage* KyTransitionEffectImpl::transitionPackage() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage.get();
}

void KyTransitionEffectImpl::toJson(KyJsonWriter& writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    writeWithPackageLink(writer, "tran", mPackage.get());
}

void KyTransitionEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    if (KyWYResource* found = linkedResource(value, "/tran/pack")) setResource(*found, nullptr);
}

}  // namespace KyEdit
