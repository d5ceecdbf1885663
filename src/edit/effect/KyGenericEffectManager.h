#pragma once
// The ordered generic effects of one render track, and the first stage of the track's effect
// chain (see KyTrackEffectStage): each frame the effects visible at the frame are drawn one after
// the other over the track's source texture.
//
// Threading: mMutex guards the list; the host's thread adds, removes and lists effects while the
// GL thread draws. A removed effect leaves the list at once and is deleted by a context-safe task
// on the GL thread, so a frame being drawn never loses an effect it holds.

#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/effect/KyGenericEffectImpl.h"
#include "edit/effect/KyTrackEffectStage.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Rect.h"
#include "gl/GLTexture.h"

namespace KyEdit {

class KyRenderTrackImpl;

class KyGenericEffectManager final : public KyTrackEffectStage {
public:
    explicit KyGenericEffectManager(KyRenderTrackImpl* track);
    // Copies of every effect of source, in order, on track.
    KyGenericEffectManager(KyRenderTrackImpl* track, const KyGenericEffectManager& source);
    ~KyGenericEffectManager() override;
    KyGenericEffectManager(const KyGenericEffectManager&) = delete;
    KyGenericEffectManager& operator=(const KyGenericEffectManager&) = delete;

    // Null for a kind outside 0 to 6.
    KyGenericEffectImpl* addGenericEffect(int kind, int index);
    KyGenericEffectImpl* addGenericEffectByCopy(const KyGenericEffectImpl* effect, int index);
    // Null without a valid "/gen/g_type".
    KyGenericEffectImpl* addGenericEffectFromJson(const rapidjson::Value& json, int index);
    bool removeGenericEffect(const KyGenericEffectImpl* effect);
    bool removeGenericEffect(const std::string& uuid);
    KyGenericEffectImpl* getGenericEffect(const std::string& uuid);
    // Appends, in list order, without clearing out.
    template <class Out>
    void getGenericEffects(std::vector<Out*>& out) const {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mEffects) out.push_back(e.get());
    }
    size_t numGenericEffects() const;
    void updateTimeline();
    // Generic effects take the track's size from the layer at every frame: nothing to lay out.
    void markTrackContentChanged() override {}

    // ---- the stage (GL thread) ----
    void unprepare() override;
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& times) override;
    void setSourceTexture(Orrin::Core::GLTexture texture) override { mSourceTexture = texture; }
    void draw(const Orrin::Core::TimeUnit& time) override;
    Orrin::Core::GLTexture getOutputTexture() const override { return mOutputTexture; }
    // The part of the track's picture that shows, as fractions of the track's size (see
    // RenderEffect::setDrawnRegion); the whole picture unless set. When every visible effect
    // reads near its own pixels, the effects draw only that part and what the effects after
    // them read around it.
    void setShownRegion(const Orrin::Core::Rect& region) { mShownRegion = region; }
    // The track's picture goes from this stage straight to its layer's composite pass (no stage,
    // animation or track animation after it). A single visible effect that only changes each
    // colour on its own then draws nothing: the output is the source texture and the change
    // awaits it (colorStepAwaited), for the composite pass to apply as it draws the layer.
    void setPictureGoesStraightToLayer(bool straight) { mStraightToLayer = straight; }
    // The change the output texture still awaits after the last draw, or null.
    std::shared_ptr<Orrin::Core::SourceColorStep> colorStepAwaited() const { return mColorStepAwaited; }

    // {"gens":[...]}.
    void toJson(KyJsonWriter& writer);
    // Appends the effects of "/gens" in document order; elements that give no effect are skipped.
    void loadFromJson(const rapidjson::Value& json);

private:
    KyGenericEffectImpl* insert(std::unique_ptr<KyGenericEffectImpl> effect, int index);
    // Hands the effect at it to the GL thread for deletion; mMutex held.
    void releaseLocked(std::vector<std::unique_ptr<KyGenericEffectImpl>>::iterator it);

    KyRenderTrackImpl* mTrack;  // not owned: the track owns the manager
    Orrin::Core::GLTexture mSourceTexture;
    Orrin::Core::GLTexture mOutputTexture;
    Orrin::Core::Rect mShownRegion{0.0f, 0.0f, 1.0f, 1.0f};
    bool mStraightToLayer = false;
    std::shared_ptr<Orrin::Core::SourceColorStep> mColorStepAwaited;
    mutable std::mutex mMutex;
    std::vector<std::unique_ptr<KyGenericEffectImpl>> mEffects;
};

}  // namespace KyEdit
