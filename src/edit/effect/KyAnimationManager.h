#pragma once
// The animations of one render track in list order, a stage of the track's effects drawn by the
// composite (see KyTrackEffectStage): the composite asks whether one is visible, draws the track
// alone, hands the picture over and lets the manager draw the last visible animation over it in
// the composite's own composition; only that one is drawn and preloaded.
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
#include "edit/effect/KyTrackEffectStage.h"
#include "gl/GLTexture.h"

namespace KyEdit {

class KyAnimationManager final : public KyTrackEffectStage {
public:
    explicit KyAnimationManager(KyRenderTrackImpl* track);
    KyAnimationManager(KyRenderTrackImpl* track, const KyAnimationManager& source);
    ~KyAnimationManager() override;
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
    void markTrackContentChanged() override;
    void unprepare() override;

    // t: seconds from the track layer's start.
    bool visibleAtTime(double t) const;
    // t: track time; only the animation that would be drawn adds source times.
    void generateSourceTime(const Orrin::Core::TimeUnit& t,
                            std::map<std::string, std::vector<double>>& needed) override;
    void setSourceTexture(Orrin::Core::GLTexture texture) override { mSourceTexture = texture; }
    // GL thread: draws the last visible animation at track time t into the composite's
    // composition (emptied of layers), at that composition's current time. The output is then the
    // composition's result (its read texture, rows bottom-up); without an animation to draw the
    // composition is left as it was and the output is the source texture.
    void draw(const Orrin::Core::TimeUnit& t) override;
    Orrin::Core::GLTexture getOutputTexture() const override { return mOutputTexture; }

    // {"anims":[...]}.
    void toJson(KyJsonWriter& writer);
    void loadFromJson(const rapidjson::Value& json);

private:
    KyAnimationEffectImpl* insert(std::unique_ptr<KyAnimationEffectImpl> effect, int index);
    // The last animation with a template and a window that covers local seconds l.
    KyAnimationEffectImpl* chosenLocked(double l) const;

    KyRenderTrackImpl* mTrack;  // not owned: the track owns the manager
    Orrin::Core::GLTexture mSourceTexture;
    Orrin::Core::GLTexture mOutputTexture;
    mutable std::mutex mMutex;
    std::vector<std::unique_ptr<KyAnimationEffectImpl>> mAnimations;
};

}  // namespace KyEdit
