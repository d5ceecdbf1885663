#pragma once
// The ordered list of one kind of template effect of a track, as its manager keeps it: adds that
// discard an effect without a template, the insert rule, removal handed to the GL thread, lookup,
// the calls passed on to every effect, and the list's JSON array.
//
// Threading: mMutex guards the list; adds, removes and lookups run on the host's thread while
// the GL thread walks the list under the same mutex. A removed effect leaves the list at once and
// is deleted by a context-safe task on the GL thread, so a frame being drawn never loses it.

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/KyUtilTools.h"
#include "edit/effect/KyEffectList.h"
#include "foundation/TimeUnit.h"

namespace KyEdit {

template <class Effect>
class KyTemplateEffectList {
public:
    explicit KyTemplateEffectList(KyRenderTrackImpl* track) : mTrack(track) {}
    ~KyTemplateEffectList() = default;
    KyTemplateEffectList(const KyTemplateEffectList&) = delete;
    KyTemplateEffectList& operator=(const KyTemplateEffectList&) = delete;

    // An effect without a package is deleted and gives null.
    Effect* insert(std::unique_ptr<Effect> effect, int index) {
        if (!effect || !effect->isValid()) return nullptr;
        std::lock_guard<std::mutex> lock(mMutex);
        return insertEffectAt(mEffects, std::move(effect), index);
    }

    // A new effect on the track with resource's template.
    Effect* add(const KyWYResource& resource, int index) {
        auto effect = std::make_unique<Effect>(mTrack);
        effect->setResource(resource, nullptr);
        return insert(std::move(effect), index);
    }
    Effect* addByCopy(const Effect* effect, int index) {
        if (effect == nullptr) return nullptr;
        return insert(std::make_unique<Effect>(mTrack, *effect), index);
    }
    Effect* addFromJson(const rapidjson::Value& json, int index) {
        return insert(std::make_unique<Effect>(mTrack, json), index);
    }

    // Copies of every effect of source, in its order, appended.
    void addCopiesOf(const KyTemplateEffectList& source) {
        std::vector<Effect*> effects;
        source.getAll(effects);
        for (Effect* e : effects) addByCopy(e, -1);
    }

    bool remove(const std::string& uuid) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = std::find_if(mEffects.begin(), mEffects.end(), [&](const auto& e) { return e->uuid() == uuid; });
        if (it == mEffects.end()) return false;
        std::shared_ptr<Effect> held(std::move(*it));
        mEffects.erase(it);
        // The GL thread may be drawing it now; it is deleted there, before the next frame.
        mTrack->editManager()->addContextSafeTask([held]() mutable { held.reset(); });
        return true;
    }

    Effect* get(const std::string& uuid) const {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mEffects) {
            if (e->uuid() == uuid) return e.get();
        }
        return nullptr;
    }

    // Appends, in list order, without clearing out.
    template <class Out>
    void getAll(std::vector<Out*>& out) const {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mEffects) out.push_back(e.get());
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEffects.size();
    }

    // Runs fn on every effect in list order under the mutex.
    void forEach(const std::function<void(Effect&)>& fn) const {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mEffects) fn(*e);
    }

    void updateTimeline() const {
        forEach([](Effect& e) { e.updateTimeLine(); });
    }
    void unprepare() const {
        forEach([](Effect& e) { e.unprepare(); });
    }
    void markTrackContentChanged() const {
        forEach([](Effect& e) { e.markTrackContentChanged(); });
    }
    // time is the track time; each effect names what its template needs at the local time.
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed) const {
        const double local = mTrack->speedTimeToLocal(time.seconds());
        forEach([&](Effect& e) { e.generateSourceTime(local, needed); });
    }

    // {listKey: [effect, ...]}.
    void toJson(KyJsonWriter& writer, const char* listKey) const {
        writer.StartObject();
        writer.Key(listKey);
        writer.StartArray();
        forEach([&writer](Effect& e) { e.toJson(writer); });
        writer.EndArray();
        writer.EndObject();
    }

    // Every element of the array at pointer, appended; a missing or non-array value adds nothing.
    void loadFromJson(const rapidjson::Value& json, const char* pointer) {
        const rapidjson::Value* list = json.IsObject() ? rapidjson::Pointer(pointer).Get(json) : nullptr;
        if (list == nullptr || !list->IsArray()) return;
        for (const rapidjson::Value& element : list->GetArray()) addFromJson(element, -1);
    }

private:
    KyRenderTrackImpl* mTrack;  // not owned: the track owns the manager that owns the list
    mutable std::mutex mMutex;
    std::vector<std::unique_ptr<Effect>> mEffects;
};

}  // namespace KyEdit
