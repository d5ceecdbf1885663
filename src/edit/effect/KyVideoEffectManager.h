#pragma once
// The ordered video effects of one render track, and the third stage of the track's effect chain
// (see KyTrackEffectStage): each visible effect draws its template, fed with the previous stage's
// picture, alone in the track's effect composition; the result feeds the next effect.
//
// Threading: the list's mutex guards the effects (see KyTemplateEffectList) and is held only
// while the visible effects are collected; the textures belong to the GL thread.

#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/effect/KyTemplateEffectList.h"
#include "edit/effect/KyTrackEffectStage.h"
#include "edit/effect/KyVideoEffectImpl.h"
#include "foundation/TimeUnit.h"
#include "gl/GLTexture.h"

namespace KyEdit {

class KyVideoEffectManager final : public KyTrackEffectStage {
public:
    explicit KyVideoEffectManager(KyRenderTrackImpl* track);
    // Copies of every effect of source, in order, on track.
    KyVideoEffectManager(KyRenderTrackImpl* track, const KyVideoEffectManager& source);
    ~KyVideoEffectManager() override;
    KyVideoEffectManager(const KyVideoEffectManager&) = delete;
    KyVideoEffectManager& operator=(const KyVideoEffectManager&) = delete;

    // Each null, with nothing kept, when the effect gets no template.
    KyVideoEffectImpl* addVideoEffect(const KyWYResource& resource, int index) { return mEffects.add(resource, index); }
    KyVideoEffectImpl* addVideoEffectByCopy(const KyVideoEffectImpl* effect, int index) {
        return mEffects.addByCopy(effect, index);
    }
    KyVideoEffectImpl* addVideoEffectFromJson(const rapidjson::Value& json, int index) {
        return mEffects.addFromJson(json, index);
    }
    bool removeVideoEffect(const std::string& uuid) { return mEffects.remove(uuid); }
    KyVideoEffectImpl* getVideoEffect(const std::string& uuid) const { return mEffects.get(uuid); }
    // Appends, in list order, without clearing effects.
    template <class Out>
    void getVideoEffects(std::vector<Out*>& effects) const {
        mEffects.getAll(effects);
    }
    size_t numVideoEffects() const { return mEffects.size(); }
    void updateTimeline() { mEffects.updateTimeline(); }
    void markTrackContentChanged() override { mEffects.markTrackContentChanged(); }
    // time is the track time; the effects name what their templates need at the local time.
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed) override {
        mEffects.generateSourceTime(time, needed);
    }
    void unprepare() override { mEffects.unprepare(); }

    // GL thread, per frame in this order.
    void setSourceTexture(Orrin::Core::GLTexture texture) override { mSourceTexture = texture; }
    void draw(const Orrin::Core::TimeUnit& time) override;
    Orrin::Core::GLTexture getOutputTexture() const override { return mOutputTexture; }

    // {"v_effs":[...]}.
    void toJson(KyJsonWriter& writer) const { mEffects.toJson(writer, "v_effs"); }
    void loadFromJson(const rapidjson::Value& json) { mEffects.loadFromJson(json, "/v_effs"); }

private:
    KyRenderTrackImpl* mTrack;  // not owned: the track owns the manager
    KyTemplateEffectList<KyVideoEffectImpl> mEffects;
    Orrin::Core::GLTexture mSourceTexture;
    Orrin::Core::GLTexture mOutputTexture;
};

}  // namespace KyEdit
