#pragma once
// The animations of one render track in list order. The composite asks whether one is visible,
// draws the track alone, hands the picture over and lets the manager draw the last visible
// animation over it; only that one is drawn and preloaded.
//
// Threading: mMutex guards the list; the host's thread adds and removes, the GL thread draws.
// A removed animation is deleted by a context-safe task on the GL thread, so a frame in progress
// never sees it freed. Lock order: manager mutex, then an animation's own.

#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/effect/KyAnimationEffectImpl.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {
class RenderComp;
class TimeUnit;
}  // namespace Orrin::Core

namespace KyEdit {

class KyAnimationManager {
public:
    explicit KyAnimationManager(KyRenderTrackImpl* track);
    KyAnimationManager(KyRenderTrackImpl* track, const KyAnimationManager& source);
    ~KyAnimationManager();
    KyAnimationManager(const KyAnimationManager&) = delete;
    KyAnimationManager& operator=(const KyAnimationManager&) = delete;

    // Each null (and the new effect deleted) when it ends without a template.
    KyAnimationEffectImpl* addAnimation(const KyWYResource& resource, int index);
    KyAnimationEffectImpl* addAnimationByCopy(const KyAnimationEffectImpl* effect, int index);
    KyAnimationEffectImpl* addAnimationFromJson(const rapidjson::Value& json, int index);
    bool removeAnimation(const std::string& uuid);
    bool removeAnimation(const KyAnimationEffectImpl* effect);
    KyAnimationEffectImpl* getAnimation(const std::string& uuid);
    // Clears out, then appends in list order.
    template <class Out>
    void getAnimations(std::vector<Out*>& out) const {
        out.clear();
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mAnimations) out.push_back(e.get());
    }
    size_t numAnimations() const;
    void updateTimeline();
    void markTrackContentChanged();
    void unprepare();

    // t: seconds from the track layer's start.
    bool visibleAtTime(double t) const;
    // t: track time; only the animation that would be drawn adds source times.
    void generateSourceTime(const Orrin::Core::TimeUnit& t, std::map<std::string, std::vector<double>>& needed);
    void setSourceTexture(Orrin::Core::GLTexture texture) { mSourceTexture = texture; }
    // GL thread: draws the last visible animation into comp (emptied of layers) at its local time
    // t; false when there was none to draw, comp is then left as it was.
    bool draw(const Orrin::Core::TimeUnit& t, Orrin::Core::RenderComp* comp);

    // {"anims":[...]}.
    void toJson(KyJsonWriter& writer);
    void loadFromJson(const rapidjson::Value& json);

private:
    KyAnimationEffectImpl* insert(std::unique_ptr<KyAnimationEffectImpl> effect, int index);
    // The last animation with a template and a window that covers local seconds l.
    KyAnimationEffectImpl* chosenLocked(double l) const;

    KyRenderTrackImpl* mTrack;  // not owned: the track owns the manager
    Orrin::Core::GLTexture mSourceTexture;
    mutable std::mutex mMutex;
    std::vector<std::unique_ptr<KyAnimationEffectImpl>> mAnimations;
};

}  // namespace KyEdit
