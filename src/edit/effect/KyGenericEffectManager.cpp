#include "edit/effect/KyGenericEffectManager.h"

#include <rapidjson/pointer.h>

#include <algorithm>

#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyEffectList.h"
#include "foundation/math/Vec2i.h"

namespace KyEdit {

using Orrin::Core::GLTexture;
using Orrin::Core::TimeUnit;

KyGenericEffectManager::KyGenericEffectManager(KyRenderTrackImpl* track) : mTrack(track) {}

KyGenericEffectManager::KyGenericEffectManager(KyRenderTrackImpl* track, const KyGenericEffectManager& source)
    : mTrack(track) {
    std::vector<KyGenericEffectImpl*> effects;
    source.getGenericEffects(effects);
    for (KyGenericEffectImpl* e : effects) addGenericEffectByCopy(e, -1);
}

KyGenericEffectManager::~KyGenericEffectManager() = default;

KyGenericEffectImpl* KyGenericEffectManager::insert(std::unique_ptr<KyGenericEffectImpl> effect, int index) {
    if (!effect) return nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    return insertEffectAt(mEffects, std::move(effect), index);
}

KyGenericEffectImpl* KyGenericEffectManager::addGenericEffect(int kind, int index) {
    return insert(KyGenericEffectImpl::create(mTrack, kind), index);
}

KyGenericEffectImpl* KyGenericEffectManager::addGenericEffectByCopy(const KyGenericEffectImpl* effect, int index) {
    if (effect == nullptr) return nullptr;
    return insert(KyGenericEffectImpl::copy(mTrack, *effect), index);
}

KyGenericEffectImpl* KyGenericEffectManager::addGenericEffectFromJson(const rapidjson::Value& json, int index) {
    return insert(KyGenericEffectImpl::fromJson(mTrack, json), index);
}

void KyGenericEffectManager::releaseLocked(std::vector<std::unique_ptr<KyGenericEffectImpl>>::iterator it) {
    std::shared_ptr<KyGenericEffectImpl> held(std::move(*it));
    mEffects.erase(it);
    // The GL thread may be drawing it now; it is deleted there, before the next frame.
    mTrack->editManager()->addContextSafeTask([held]() mutable { held.reset(); });
}

bool KyGenericEffectManager::removeGenericEffect(const KyGenericEffectImpl* effect) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mEffects.begin(), mEffects.end(), [&](const auto& e) { return e.get() == effect; });
    if (it == mEffects.end()) return false;
    releaseLocked(it);
    return true;
}

bool KyGenericEffectManager::removeGenericEffect(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mEffects.begin(), mEffects.end(), [&](const auto& e) { return e->uuid() == uuid; });
    if (it == mEffects.end()) return false;
    releaseLocked(it);
    return true;
}

KyGenericEffectImpl* KyGenericEffectManager::getGenericEffect(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mEffects) {
        if (e->uuid() == uuid) return e.get();
    }
    return nullptr;
}

size_t KyGenericEffectManager::numGenericEffects() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEffects.size();
}

void KyGenericEffectManager::updateTimeline() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mEffects) e->updateTimeLine();
}

void KyGenericEffectManager::unprepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mEffects) e->unprepareEffect();
}

void KyGenericEffectManager::generateSourceTime(const TimeUnit& time,
                                                std::map<std::string, std::vector<double>>& times) {
    const double local = mTrack->speedTimeToLocal(time.seconds());
    const TimeUnit u(local, time.fps());
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& e : mEffects) {
        if (e->duration() > 0.0 && e->visibleAtTime(local)) e->generateSourceTime(u, times);
    }
}

// Each visible effect draws into a target of its own and the next one reads it; an effect
// outside its window gives its target back. A lone effect that changes each colour on its own,
// on a picture that goes straight to the layer, is left to the layer's composite pass: on a
// software rasterizer a pass whose picture the next pass reads makes the GL thread wait for it.
void KyGenericEffectManager::draw(const TimeUnit& time) {
    // The effects' targets take the canvas record's size, which the layer sets only later in the
    // frame.
    mTrack->layerSizeExtendData().reset(Orrin::Core::Vec2i(mTrack->trackWidth(), mTrack->trackHeight()));
    const double local = mTrack->speedTimeToLocal(time.seconds());
    const TimeUnit u(local, time.fps());
    GLTexture current = mSourceTexture;
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<KyGenericEffectImpl*> visible;
    for (const auto& e : mEffects) {
        if (e->visibleAtTime(local)) {
            visible.push_back(e.get());
        } else {
            e->unprepareEffect();
        }
    }
    // Each effect draws what the effects after it read: the shown part grown by their reach. One
    // effect that reads anywhere, moves pixels or grows the canvas (so that the shown part is no
    // longer where the track's size puts it) makes every effect draw whole.
    std::vector<int> margins(visible.size(), 0);
    bool near = true;
    int after = 0;
    for (size_t i = visible.size(); i-- > 0;) {
        margins[i] = after;
        const int reach = visible[i]->inputReach();
        near = near && reach >= 0;
        after += std::max(reach, 0);
    }
    const Orrin::Core::Rect whole(0.0f, 0.0f, 1.0f, 1.0f);
    mColorStepAwaited = nullptr;
    if (mStraightToLayer && visible.size() == 1) {
        KyGenericEffectImpl* effect = visible[0];
        effect->setDrawnRegion(near ? mShownRegion : whole, 0);
        mColorStepAwaited =
            effect->pointwiseStep([track = mTrack, effect, alive = effect->lifetime(), input = current, u]() {
                if (alive.expired()) return input;
                // The effect's target takes its size from the track's canvas record, which the
                // layer's own drawing has moved on by now.
                Orrin::Core::LayerSizeExtendData& canvas = track->layerSizeExtendData();
                const Orrin::Core::LayerSizeExtendData kept = canvas;
                canvas.reset(Orrin::Core::Vec2i(track->trackWidth(), track->trackHeight()));
                const GLTexture changed = effect->drawEffect(input, u);
                canvas = kept;
                return changed;
            });
        if (mColorStepAwaited != nullptr) {
            mOutputTexture = current;
            return;
        }
    }
    for (size_t i = 0; i < visible.size(); ++i) {
        visible[i]->setDrawnRegion(near ? mShownRegion : whole, margins[i]);
        current = visible[i]->drawEffect(current, u);
    }
    mOutputTexture = current;
}

void KyGenericEffectManager::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    writer.Key("gens");
    writer.StartArray();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mEffects) e->toJson(writer);
    }
    writer.EndArray();
    writer.EndObject();
}

void KyGenericEffectManager::loadFromJson(const rapidjson::Value& json) {
    const rapidjson::Value* list = json.IsObject() ? rapidjson::Pointer("/gens").Get(json) : nullptr;
    if (list == nullptr || !list->IsArray()) return;
    for (const rapidjson::Value& element : list->GetArray()) addGenericEffectFromJson(element, -1);
}

}  // namespace KyEdit
