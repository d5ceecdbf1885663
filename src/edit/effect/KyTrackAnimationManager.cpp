/*
 * Chooses which of a track's animations applies at a given time and writes its pose into the
 * animate layer, which is linked below the parent layer. Animations enter through one insert path,
 * whether made from a resource, a copy or JSON. For a frame, track time is turned into the track's
 * local time, the last valid animation visible then is picked, its elapsed time is mapped by
 * extend type, and the effect samples its records at the result. One mutex covers the list for
 * edits from the host and for sampling.
 */
#include "edit/effect/KyTrackAnimationManager.h"

#include <rapidjson/pointer.h>

#include <algorithm>

#include "comp/RenderNullLayer.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyEffectList.h"
#include "foundation/WyTime.h"

namespace KyEdit {

KyTrackAnimationManager::KyTrackAnimationManager(KyRenderTrackImpl* track)
    : mTrack(track),
      mParentLayer(std::make_unique<Orrin::Core::RenderNullLayer>(track->compositeImpl()->renderComp())),
      mAnimateLayer(std::make_unique<Orrin::Core::RenderNullLayer>(track->compositeImpl()->renderComp())) {
    // Both layers exist by now, as members are built before the body runs; the link makes the
    // animate layer follow the parent's placement.
    mAnimateLayer->setLinkedLayerID(mParentLayer->layerID());
}

KyTrackAnimationManager::KyTrackAnimationManager(KyRenderTrackImpl* track, const KyTrackAnimationManager& source)
    : KyTrackAnimationManager(track) {
    // The source's lock is held only while the pointers are collected, so source must keep its
    // animations until the loop ends. Copies pass the validity check in insert, so an animation
    // loaded without a usable package is not carried over.
    std::vector<KyTrackAnimationEffectImpl*> effects;
    source.getTrackAnimations(effects);
    for (KyTrackAnimationEffectImpl* e : effects) addTrackAnimationByCopy(e, -1);
}

KyTrackAnimationManager::~KyTrackAnimationManager() = default;

KyTrackAnimationEffectImpl* KyTrackAnimationManager::insert(std::unique_ptr<KyTrackAnimationEffectImpl> effect,
                                                            int index, bool check) {
    // Tested before the lock: a refused effect is destroyed on return and the list stays
    // untouched.
    if (check && !effect->isValid()) return nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    return insertEffectAt(mAnimations, std::move(effect), index);
}

KyTrackAnimationEffectImpl* KyTrackAnimationManager::addTrackAnimation(const KyWYResource& resource, double duration,
                                                                       int index) {
    return insert(std::make_unique<KyTrackAnimationEffectImpl>(mTrack, resource, duration), index, true);
}

KyTrackAnimationEffectImpl* KyTrackAnimationManager::addTrackAnimationByCopy(const KyTrackAnimationEffectImpl* effect,
                                                                             int index) {
    if (effect == nullptr) return nullptr;
    return insert(std::make_unique<KyTrackAnimationEffectImpl>(mTrack, *effect), index, true);
}

KyTrackAnimationEffectImpl* KyTrackAnimationManager::addTrackAnimationFromJson(const rapidjson::Value& json,
                                                                               int index) {
    return insert(std::make_unique<KyTrackAnimationEffectImpl>(mTrack, json), index, false);
}

bool KyTrackAnimationManager::removeTrackAnimation(const std::string& uuid) {
    // Declared before the lock, so it is destroyed after it: the animation is freed once the mutex
    // is released.
    std::unique_ptr<KyTrackAnimationEffectImpl> removed;
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mAnimations.begin(), mAnimations.end(), [&](const auto& e) { return e->uuid() == uuid; });
    if (it == mAnimations.end()) return false;
    removed = std::move(*it);
    mAnimations.erase(it);
    return true;
}

KyTrackAnimationEffectImpl* KyTrackAnimationManager::getTrackAnimation(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The pointer stays owned by the list and is good only until that animation is removed.
    for (const auto& e : mAnimations) {
        if (e->uuid() == uuid) return e.get();
    }
    return nullptr;
}

size_t KyTrackAnimationManager::numTrackAnimations() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAnimations.size();
}

void KyTrackAnimationManager::updateTimeLine() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mAnimations) e->updateTimeLine();
}

void KyTrackAnimationManager::markTrackContentChanged() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Takes each effect's own mutex while the list's is held; code holding an effect's mutex must
    // therefore not call back into the manager.
    for (const auto& e : mAnimations) e->generateRescaleTransform();
}

// D is the content's length; a content or a window of length 0 has no cycle to divide by.
bool KyTrackAnimationManager::animationTime(const KyTrackAnimationEffectImpl& effect, double e, double& x) {
    const double D = effect.animationDuration();
    const double W = effect.rawDuration();
    switch (effect.extendType()) {
        case KyWYEffectTimeExtendLoopAtSpeed:
            // Speed scales the elapsed time before wrapping: 1.5 seconds at speed 2 is wrapped as
            // 3 seconds of content.
            x = D > 0.0 ? Orrin::Core::WySecondsMod(e * static_cast<double>(effect.speed()), D, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendLoop:
            x = D > 0.0 ? Orrin::Core::WySecondsMod(e, D, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendStretch:
            // The whole content spans the window: with W = 4 and D = 2, one elapsed second gives
            // 0.5.
            x = W > 0.0 ? e / W * D : 0.0;
            return true;
        case KyWYEffectTimeExtendOnce:
            // Past its end the content holds its last moment: with D = 2, e = 3 gives 2.
            x = std::min(e, D);
            return true;
        default:
            return false;
    }
}

bool KyTrackAnimationManager::updateTrackAnimation(double t) {
    const double s = mTrack->speedTimeToLocal(t);
    std::lock_guard<std::mutex> lock(mMutex);
    KyTrackAnimationEffectImpl* chosen = nullptr;
    for (const auto& e : mAnimations) {
        // No break here: when windows overlap, the later entry in the list wins.
        if (e->isValid() && e->visibleAtTime(s)) chosen = e.get();
    }
    if (chosen == nullptr) return false;
    double x = 0.0;
    // An extend type without a pose leaves the animate layer as it was, yet the result is still
    // true because an animation covers t.
    if (animationTime(*chosen, s - chosen->rawStartTime(), x)) {
        chosen->processTransformData(x, mAnimateLayer->transformManager());
    }
    return true;
}

void KyTrackAnimationManager::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    writer.Key("t_anims");
    writer.StartArray();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mAnimations) e->toJson(writer);
    }
    writer.EndArray();
    writer.EndObject();
}

void KyTrackAnimationManager::loadFromJson(const rapidjson::Value& json) {
    const rapidjson::Value* list = json.IsObject() ? rapidjson::Pointer("/t_anims").Get(json) : nullptr;
    if (list == nullptr || !list->IsArray()) return;
    // Elements are added to the animations already present, which are not cleared first.
    for (const rapidjson::Value& element : list->GetArray()) addTrackAnimationFromJson(element, -1);
}

}  // namespace KyEdit
