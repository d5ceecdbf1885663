/*
 * Gives a text track its own copy of a preset's animator group and keeps that copy timed to the
 * effect's window. setResource builds and times a group and leaves it pending; prepare moves it
 * into the current slot, where currentGroup finds it. Copying an effect and reading one from a
 * project both go through setResource, so they too have no current group until prepare has run.
 */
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
    // Only the resource is taken under the source's lock; setResource then locks this object's own
    // mutex, so the two are never held together.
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
    // The lock covers only the read: the pointer stays good until the next successful setResource
    // replaces the package.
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
    // Up to this line both pointers hold the same object. made gives it up only when the cast
    // succeeded; otherwise made still deletes the package of the other type on return.
    if (package != nullptr) made.release();
    if (package == nullptr || !package->isValid()) {
        WYLogError("text animation %s: '%s' is not a text animation template; the former preset stays", uuid().c_str(),
                   resource.resourcePath().c_str());
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    // The package's timing types, as the host asked; set first, so that the new group is timed by them.
    if (package->resourceData().applyResourceSettings) {
        const int follow = package->timeFollowType();
        const int extend = package->timeExtendType();
        if (follow >= 0 && follow != followType()) setEffectFollowType(follow);
        if (extend >= 0 && extend != extendType()) setEffectExtendType(extend);
    }
    // Built and timed here, on the caller's thread, before the GL thread can adopt it. A template
    // whose animators do not parse draws plain text: an empty group, never the former one.
    std::unique_ptr<TextAnimatorGroup> group = package->animation() != nullptr
                                                   ? std::make_unique<TextAnimatorGroup>(*package->animation())
                                                   : std::make_unique<TextAnimatorGroup>();
    timeGroup(*group, package->resourceData().duration);
    {
        // Package and group change under one lock, so updateTimeLine cannot time the new group by
        // the former preset's duration. The adopted group stays in mCurrentGroup until prepare.
        std::lock_guard<std::mutex> lock(mMutex);
        mPackage = std::move(package);
        // A group never adopted is replaced without ever being drawn.
        mPendingGroup = std::move(group);
    }
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

// The test is written as a negation so that NaN is caught too. A 2 s preset gives 0.5 over a 4 s
// window and 2 over a 1 s window.
float KyTextAnimationEffectImpl::stretchSpeed(double presetSeconds, double windowSeconds) {
    // Before the host sets a duration the window is empty: nothing is shown, nothing is divided.
    if (!(windowSeconds > 0.0) || !std::isfinite(windowSeconds)) return 1.0f;
    return static_cast<float>(presetSeconds / windowSeconds);
}

void KyTextAnimationEffectImpl::updateTimeLine() {
    KyBaseEffectImpl::updateTimeLine();
    std::lock_guard<std::mutex> lock(mMutex);
    // A waiting group is the one timed, as prepare will replace the current one with it.
    TextAnimatorGroup* group = mPendingGroup ? mPendingGroup.get() : mCurrentGroup.get();
    if (group != nullptr) timeGroup(*group, mPackage ? mPackage->resourceData().duration : 0.0);
}

// Takes no lock: the caller holds mMutex or, as in setResource, has not yet published the group.
// An extend type outside the four cases leaves loop and speed as they were.
void KyTextAnimationEffectImpl::timeGroup(TextAnimatorGroup& group, double presetSeconds) const {
    const double length = rawDuration();
    group.setStartTime(rawStartTime());
    group.setDuration(length);
    switch (extendType()) {
        case KyWYEffectTimeExtendLoopAtSpeed:
            group.setLoop(true);
            group.setSpeed(speed());
            break;
        case KyWYEffectTimeExtendLoop:
            group.setLoop(true);
            group.setSpeed(1.0f);
            break;
        case KyWYEffectTimeExtendStretch:
            group.setLoop(false);
            group.setSpeed(stretchSpeed(presetSeconds, length));
            break;
        case KyWYEffectTimeExtendOnce:
            group.setLoop(false);
            group.setSpeed(1.0f);
            break;
        default:
            break;
    }
}

TextAnimatorGroup* KyTextAnimationEffectImpl::getCurrentGroup() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPendingGroup ? mPendingGroup.get() : mCurrentGroup.get();
}

TextAnimatorGroup* KyTextAnimationEffectImpl::currentGroup() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCurrentGroup.get();
}

bool KyTextAnimationEffectImpl::prepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPendingGroup) return false;
    // The former group is destroyed here, so pointers from currentGroup must not be kept across
    // this call.
    mCurrentGroup = std::move(mPendingGroup);
    return true;
}

std::unique_ptr<KyTextAnimationEntry> KyTextAnimationEffectImpl::copyFor(KyTextTrackImpl* track) const {
    return std::make_unique<KyTextAnimationEffectImpl>(track, *this);
}

void KyTextAnimationEffectImpl::toJson(KyJsonWriter& writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Reads mPackage directly: package() would lock mMutex a second time on this thread.
    writeWithPackageLink(writer, "t_anim", mPackage.get());
}

void KyTextAnimationEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    // Comes after the base, so that the values it reads are in place when setResource times the
    // group.
    if (const std::optional<KyWYResource> found = linkedResource(value, "/t_anim/pack")) setResource(*found, nullptr);
}

}  // namespace KyEdit
