/*
 * Keeps a track's animations in list order and draws at most one per frame: the last valid one
 * whose window covers the track's local time. draw() hands the source texture to every animation
 * and lets it adopt its newest template, then places the chosen one's layer in the composite's
 * composition and publishes the result as output texture. generateSourceTime makes the same
 * choice, so sources are requested just for what would be drawn. Animations are built before the
 * list is locked, and removed ones are released in a task on the GL thread.
 */
#include "edit/effect/KyAnimationManager.h"

#include <rapidjson/pointer.h>

#include <algorithm>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyEffectList.h"

namespace KyEdit {

using Orrin::Core::TimeUnit;

KyAnimationManager::KyAnimationManager(KyRenderTrackImpl* track) : mTrack(track) {}

KyAnimationManager::KyAnimationManager(KyRenderTrackImpl* track, const KyAnimationManager& source)
    : KyAnimationManager(track) {
    std::vector<KyAnimationEffectImpl*> effects;
    source.getAnimations(effects);
    // Each copy gets a new uuid. An animation without a template is left out, because insert()
    // refuses its copy.
    for (KyAnimationEffectImpl* e : effects) addAnimationByCopy(e, -1);
}

KyAnimationManager::~KyAnimationManager() = default;

KyAnimationEffectImpl* KyAnimationManager::insert(std::unique_ptr<KyAnimationEffectImpl> effect, int index) {
    // No lock is needed yet: the effect is not in the list, so no other thread can reach it
    // through the manager. A refused one is deleted on return.
    if (!effect->isValid()) return nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    return insertEffectAt(mAnimations, std::move(effect), index);
}

KyAnimationEffectImpl* KyAnimationManager::addAnimation(const KyWYResource& resource, int index) {
    auto effect = std::make_unique<KyAnimationEffectImpl>(mTrack);
    // The result needs no check: after a failed load the effect has no package and insert() turns
    // it away.
    effect->setResource(resource, nullptr);
    return insert(std::move(effect), index);
}

KyAnimationEffectImpl* KyAnimationManager::addAnimationByCopy(const KyAnimationEffectImpl* effect, int index) {
    if (effect == nullptr) return nullptr;
    return insert(std::make_unique<KyAnimationEffectImpl>(mTrack, *effect), index);
}

KyAnimationEffectImpl* KyAnimationManager::addAnimationFromJson(const rapidjson::Value& json, int index) {
    return insert(std::make_unique<KyAnimationEffectImpl>(mTrack, json), index);
}

bool KyAnimationManager::removeAnimation(const std::string& uuid) {
    // Shared ownership makes the task's lambda copyable, which a captured unique_ptr would not
    // allow.
    std::shared_ptr<KyAnimationEffectImpl> removed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it =
            std::find_if(mAnimations.begin(), mAnimations.end(), [&](const auto& e) { return e->uuid() == uuid; });
        if (it == mAnimations.end()) return false;
        removed = std::move(*it);
        mAnimations.erase(it);
    }
    // Its template's registrations go with it, on the GL thread.
    mTrack->editManager()->addContextSafeTask([removed]() mutable { removed.reset(); });
    return true;
}

bool KyAnimationManager::removeAnimation(const KyAnimationEffectImpl* effect) {
    // Matches by uuid, so the pointer must still be live when passed in.
    return effect != nullptr && removeAnimation(effect->uuid());
}

KyAnimationEffectImpl* KyAnimationManager::getAnimation(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mAnimations) {
        // The list keeps ownership; the pointer must not be used once the animation has been
        // removed.
        if (e->uuid() == uuid) return e.get();
    }
    return nullptr;
}

size_t KyAnimationManager::numAnimations() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAnimations.size();
}

void KyAnimationManager::updateTimeline() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The manager's mutex is held across these calls, so nothing they run may come back to a
    // locking method of this class: std::mutex is not recursive.
    for (const auto& e : mAnimations) e->updateTimeLine();
}

void KyAnimationManager::markTrackContentChanged() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mAnimations) e->markTrackContentChanged();
}

void KyAnimationManager::unprepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mAnimations) e->unprepare();
}

KyAnimationEffectImpl* KyAnimationManager::chosenLocked(double l) const {
    KyAnimationEffectImpl* chosen = nullptr;
    for (const auto& e : mAnimations) {
        // A later match overwrites an earlier one: with windows 0..4 and 2..6 in list order, l = 1
        // picks the first and l = 3 the second.
        if (e->isValid() && e->duration() > 0.0 && e->visibleAtTime(l)) chosen = e.get();
    }
    return chosen;
}

bool KyAnimationManager::visibleAtTime(double t) const {
    // The windows are kept in local seconds, so the track time is converted before it is compared.
    const double l = mTrack->speedTimeToLocal(t);
    std::lock_guard<std::mutex> lock(mMutex);
    return std::any_of(mAnimations.begin(), mAnimations.end(),
                       [l](const auto& e) { return e->isValid() && e->visibleAtTime(l); });
}

void KyAnimationManager::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& needed) {
    const double l = mTrack->speedTimeToLocal(t.seconds());
    std::lock_guard<std::mutex> lock(mMutex);
    if (KyAnimationEffectImpl* chosen = chosenLocked(l)) chosen->generateSourceTime(l, needed);
}

// Every animation adopts its newest template; of those visible, the last in the list is drawn
// with its layer placed so that at the composition's time t it stands at l minus its start.
void KyAnimationManager::draw(const TimeUnit& trackTime) {
    // Set before the early returns, so a frame without an animation passes the source picture
    // through.
    mOutputTexture = mSourceTexture;
    Orrin::Core::RenderComp* comp = mTrack->compositeImpl()->renderComp();
    if (comp == nullptr) return;
    const TimeUnit t = comp->currentLocalTime();
    const double l = mTrack->speedTimeToLocal(trackTime.seconds());
    Orrin::Core::RenderAVLayer* layer = nullptr;
    double start = 0.0;
    double length = 0.0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mAnimations) {
            // The texture must be set before prepare(), which feeds it to the template. Animations
            // out of view are prepared too, so their pending templates do not wait until they
            // show.
            e->setSourceTexture(mSourceTexture);
            e->prepare();
        }
        KyAnimationEffectImpl* chosen = chosenLocked(l);
        if (chosen != nullptr) {
            layer = chosen->drawableLayer();
            // With a raw start of 2, l = 5 and t = 10 the layer starts at 7, so at t it is 10 - 7
            // = 3 s in, the same as l minus the raw start.
            start = chosen->rawStartTime() + t.seconds() - l;
            length = chosen->rawDuration();
        }
    }
    if (layer == nullptr) return;
    const double rate = comp->frameRate();
    layer->setLayerStartTime(TimeUnit(start, rate));
    layer->setLayerInPoint(TimeUnit(start, rate));
    layer->setLayerDuration(TimeUnit(length, rate));
    comp->addLayer(layer, false, Orrin::Core::LayerGroupTypeTemplate);
    // The qualified name runs RenderComp's own draw even where the composition's class overrides
    // it.
    comp->Orrin::Core::RenderComp::draw(Orrin::Core::GLTexture(), t);
    // The composition renders without its output flip, so its rows are stored bottom-up.
    mOutputTexture = Orrin::Core::GLTexture(comp->readTexture().id, true);
}

void KyAnimationManager::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    writer.Key("anims");
    writer.StartArray();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Each call takes the animation's own mutex under the manager's, in the order the header
        // sets.
        for (const auto& e : mAnimations) e->toJson(writer);
    }
    writer.EndArray();
    writer.EndObject();
}

void KyAnimationManager::loadFromJson(const rapidjson::Value& json) {
    const rapidjson::Value* list = json.IsObject() ? rapidjson::Pointer("/anims").Get(json) : nullptr;
    if (list == nullptr || !list->IsArray()) return;
    // Adds to the list without clearing it; an element whose resource link finds nothing ends
    // without a template and is dropped.
    for (const rapidjson::Value& element : list->GetArray()) addAnimationFromJson(element, -1);
}

}  // namespace KyEdit
