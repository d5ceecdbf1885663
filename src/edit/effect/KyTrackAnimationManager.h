#pragma once
// The ordered track animations of one render track and the two null layers they move the track
// with: the parent layer carries the track's placement, the animate layer (its child) the chosen
// animation's pose, and the track's layer hangs below the animate layer while an animation plays.
// A stage of the track's effects (see KyTrackEffectStage) that draws no picture: its draw poses
// the animate layer, and its output is the picture it was given.
//
// Threading: mMutex guards the list and is held while a frame samples the chosen animation, so a
// removal from the host's thread never frees an animation that a frame is using.

#include <rapidjson/document.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/effect/KyTrackAnimationEffectImpl.h"
#include "edit/effect/KyTrackEffectStage.h"

namespace Orrin::Core {
class RenderNullLayer;
}

namespace KyEdit {

class KyTrackAnimationManager final : public KyTrackEffectStage {
public:
    explicit KyTrackAnimationManager(KyRenderTrackImpl* track);
    KyTrackAnimationManager(KyRenderTrackImpl* track, const KyTrackAnimationManager& source);
    ~KyTrackAnimationManager() override;
    KyTrackAnimationManager(const KyTrackAnimationManager&) = delete;
    KyTrackAnimationManager& operator=(const KyTrackAnimationManager&) = delete;

    // Null when the resource gives no animation.
    KyTrackAnimationEffectImpl* addTrackAnimation(const KyWYResource& resource, double duration, int index);
    KyTrackAnimationEffectImpl* addTrackAnimationByCopy(const KyTrackAnimationEffectImpl* effect, int index);
    // Kept even without a package (it is then never chosen).
    KyTrackAnimationEffectImpl* addTrackAnimationFromJson(const rapidjson::Value& json, int index);
    bool removeTrackAnimation(const std::string& uuid);
    KyTrackAnimationEffectImpl* getTrackAnimation(const std::string& uuid);
    // Appends, in list order, without clearing out.
    template <class Out>
    void getTrackAnimations(std::vector<Out*>& out) const {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mAnimations) out.push_back(e.get());
    }
    size_t numTrackAnimations() const;
    void updateTimeLine();
    void markTrackContentChanged() override;

    // ---- the stage (GL thread) ----
    void setSourceTexture(Orrin::Core::GLTexture texture) override { mSourceTexture = texture; }
    // Poses the animate layer for track time time; active() then tells whether an animation did.
    void draw(const Orrin::Core::TimeUnit& time) override { mActive = updateTrackAnimation(time.seconds()); }
    Orrin::Core::GLTexture getOutputTexture() const override { return mSourceTexture; }
    void unprepare() override {}
    // The poses come from the animations' own records: no source is read.
    void generateSourceTime(const Orrin::Core::TimeUnit&, std::map<std::string, std::vector<double>>&) override {}
    // Whether the last draw posed the animate layer.
    bool active() const { return mActive; }

    // GL thread: poses the animate layer for track time t (seconds); false when no animation
    // covers t.
    bool updateTrackAnimation(double t);
    // The animation time for an effect's elapsed time e, by its extend type; false for an extend
    // type that writes no pose. A content or window of length 0 gives time 0.
    static bool animationTime(const KyTrackAnimationEffectImpl& effect, double e, double& x);

    Orrin::Core::RenderNullLayer* animateLayer() const { return mAnimateLayer.get(); }
    Orrin::Core::RenderNullLayer* parentLayer() const { return mParentLayer.get(); }
    KyRenderTrackImpl* track() const { return mTrack; }

    // {"t_anims":[...]}.
    void toJson(KyJsonWriter& writer);
    void loadFromJson(const rapidjson::Value& json);

private:
    KyTrackAnimationEffectImpl* insert(std::unique_ptr<KyTrackAnimationEffectImpl> effect, int index, bool check);

    KyRenderTrackImpl* mTrack;  // not owned: the track owns the manager
    mutable std::mutex mMutex;
    std::vector<std::unique_ptr<KyTrackAnimationEffectImpl>> mAnimations;
    std::unique_ptr<Orrin::Core::RenderNullLayer> mParentLayer;
    std::unique_ptr<Orrin::Core::RenderNullLayer> mAnimateLayer;
    Orrin::Core::GLTexture mSourceTexture;
    bool mActive = false;
};

}  // namespace KyEdit
