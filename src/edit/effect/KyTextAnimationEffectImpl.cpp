#include "edit/effect/KyTextAnimationEffectImpl.h"

#include <cmath>

#include "edit/KyTextAnimationPackage.h"
#include "edit/KyTextTrackImpl.h"
#include "foundation/CoreLog.h"
#include "text/TextAnimatorGroup.h"

namespace KyEdit {

using Orrin::Core::TextAnimatorGroup;

KyTextAnimationEffectImpl::KyTextAnimationEffectImpl(KyRenderTrackImpl* track)
    : KyBaseEffectImpl(track, KyWYEffectTypeTextAnimation) {}

KyTextAnimationEffectImpl::KyTextAnimationEffectImpl(KyRenderTrackImpl* track, const KyTextAnimationEffectImpl& source)
    : KyBaseEffectImpl(track, source) {
    KyWYResource copy;
    {
        std::lock_guard<std::mutex> lock(source.mMutex);
        if (source.mPackage) copy = *source.mPackage->resource();
    }
    setResource(copy, nullptr);
}

KyTextAnimationEffectImpl::KyTextAnimationEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json)
    : KyBaseEffectImpl(track, KyWYEffectTypeTextAnimation) {
    loadFromJson(json);
}

KyTextAnimationEffectImpl::~KyTextAnimationEffectImpl() = default;

KyPackage* KyTextAnimationEffectImpl::package() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage.get();
}

KyWYResource* KyTextAnimationEffectImpl::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resource() : nullptr;
}

bool KyTextAnimationEffectImpl::setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!checkResource(resource, KyWYResourceTypeTextAnimation, error)) return false;
    std::unique_ptr<KyPackage> made = KyPackage::createPackageFromResource(resource, nullptr);
    std::unique_ptr<KyTextAnimationPackage> package(dynamic_cast<KyTextAnimationPackage*>(made.get()));
    if (package != nullptr) made.release();
    if (package == nullptr || !package->isValid()) {
        WYLogError("text animation %s: '%s' is not a text animation template; the former preset stays", uuid().c_str(),
                   resource.resourcePath().c_str());
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    // Built here, on the caller's thread: the GL thread adopts it at its next frame step.
    // A template whose animators do not parse draws plain text: an empty group, never the former one.
    std::unique_ptr<TextAnimatorGroup> group = package->animation() != nullptr
                                                   ? std::make_unique<TextAnimatorGroup>(*package->animation())
                                                   : std::make_unique<TextAnimatorGroup>();
    int follow = -1;
    int extend = -1;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The package's resource settings decide, as the host handed them over.
        if (package->resourceData().applyResourceSettings) {
            follow = package->timeFollowType();
            extend = package->timeExtendType();
        }
        mPackage = std::move(package);
        // A group never adopted is replaced without ever being drawn.
        mPendingGroup = std::move(group);
    }
    // Outside the lock: each of these re-times the group through updateTimeLine.
    if (follow >= 0) setEffectFollowType(follow);
    if (extend >= 0) setEffectExtendType(extend);
    updateTimeLine();
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

float KyTextAnimationEffectImpl::stretchSpeed(double presetSeconds, double windowSeconds) {
    // Before the host sets a duration the window is empty: nothing is shown, nothing is divided.
    if (!(windowSeconds > 0.0) || !std::isfinite(windowSeconds)) return 1.0f;
    return static_cast<float>(presetSeconds / windowSeconds);
}

void KyTextAnimationEffectImpl::updateTimeLine() {
    KyBaseEffectImpl::updateTimeLine();
    const double start = rawStartTime();
    const double length = rawDuration();
    std::lock_guard<std::mutex> lock(mMutex);
    TextAnimatorGroup* group = currentGroupLocked();
    if (group == nullptr) return;
    group->setStartTime(start);
    group->setDuration(length);
    switch (extendType()) {
        case KyWYEffectTimeExtendLoopAtSpeed:
            group->setLoop(true);
            group->setSpeed(speed());
            break;
        case KyWYEffectTimeExtendLoop:
            group->setLoop(true);
            group->setSpeed(1.0f);
            break;
        case KyWYEffectTimeExtendStretch:
            group->setLoop(false);
            group->setSpeed(mPackage ? stretchSpeed(mPackage->resourceData().duration, length) : 1.0f);
            break;
        case KyWYEffectTimeExtendOnce:
            group->setLoop(false);
            group->setSpeed(1.0f);
            break;
        default:
            break;
    }
}

TextAnimatorGroup* KyTextAnimationEffectImpl::currentGroupLocked() const {
    return mPendingGroup ? mPendingGroup.get() : mCurrentGroup.get();
}

TextAnimatorGroup* KyTextAnimationEffectImpl::currentGroup() {
    std::lock_guard<std::mutex> lock(mMutex);
    return currentGroupLocked();
}

bool KyTextAnimationEffectImpl::prepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPendingGroup) return false;
    mCurrentGroup = std::move(mPendingGroup);
    return true;
}

std::unique_ptr<KyTextAnimationEntry> KyTextAnimationEffectImpl::copyFor(KyTextTrackImpl* track) const {
    return std::make_unique<KyTextAnimationEffectImpl>(track, *this);
}

void KyTextAnimationEffectImpl::toJson(KyJsonWriter& writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    writeWithPackageLink(writer, "t_anim", mPackage.get());
}

void KyTextAnimationEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    // The preset's own follow and extend types may then replace those just read.
    if (KyWYResource* found = linkedResource(value, "/t_anim/pack")) setResource(*found, nullptr);
}

}  // namespace KyEdit
