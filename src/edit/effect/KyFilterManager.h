#pragma once
// The ordered filters of one render track, and the second stage of the track's effect chain (see
// KyTrackEffectStage): each frame the visible filters are laid, in list order, over an input layer
// that shows the incoming texture in the track's effect composition, which is drawn once; the
// result is the stage's output.
//
// Threading: the list's mutex guards the filters (see KyTemplateEffectList); the input layer and
// the textures belong to the GL thread.

#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/effect/KyFilterEffectImpl.h"
#include "edit/effect/KyTemplateEffectList.h"
#include "edit/effect/KyTrackEffectStage.h"
#include "foundation/TimeUnit.h"
#include "gl/GLTexture.h"

namespace KyEdit {

class KyFilterManager final : public KyTrackEffectStage {
public:
    explicit KyFilterManager(KyRenderTrackImpl* track);
    // Copies of every filter of source, in order, on track.
    KyFilterManager(KyRenderTrackImpl* track, const KyFilterManager& source);
    ~KyFilterManager() override;
    KyFilterManager(const KyFilterManager&) = delete;
    KyFilterManager& operator=(const KyFilterManager&) = delete;

    // Each null, with nothing kept, when the filter gets no template.
    KyFilterEffectImpl* addFilter(const KyWYResource& resource, int index) { return mFilters.add(resource, index); }
    KyFilterEffectImpl* addFilterByCopy(const KyFilterEffectImpl* filter, int index) {
        return mFilters.addByCopy(filter, index);
    }
    KyFilterEffectImpl* addFilterFromJson(const rapidjson::Value& json, int index) {
        return mFilters.addFromJson(json, index);
    }
    bool removeFilter(const std::string& uuid) { return mFilters.remove(uuid); }
    KyFilterEffectImpl* getFilter(const std::string& uuid) const { return mFilters.get(uuid); }
    // Appends, in list order, without clearing filters.
    template <class Out>
    void getFilters(std::vector<Out*>& filters) const {
        mFilters.getAll(filters);
    }
    size_t numFilters() const { return mFilters.size(); }
    void updateTimeline() { mFilters.updateTimeline(); }
    // The filters are laid out again; the input layer of the old size goes.
    void markTrackContentChanged() override;
    // time is the track time; the filters name what their templates need at the local time.
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed) override {
        mFilters.generateSourceTime(time, needed);
    }
    // The input layer too: the effect composition holds it only while it draws, so the
    // composition's own unprepare never reaches it.
    void unprepare() override {
        mFilters.unprepare();
        if (mInputLayer) mInputLayer->unprepare();
    }

    // GL thread, per frame in this order.
    void setSourceTexture(Orrin::Core::GLTexture texture) override { mSourceTexture = texture; }
    void draw(const Orrin::Core::TimeUnit& time) override;
    Orrin::Core::GLTexture getOutputTexture() const override { return mOutputTexture; }
    Orrin::Core::GLTexture sourceTexture() const { return mSourceTexture; }
    // The layer that shows the incoming texture; null until a frame drew a filter.
    Orrin::Core::RenderAVLayer* inputLayer() const { return mInputLayer.get(); }

    // {"filters":[...]}.
    void toJson(KyJsonWriter& writer) const { mFilters.toJson(writer, "filters"); }
    void loadFromJson(const rapidjson::Value& json) { mFilters.loadFromJson(json, "/filters"); }

private:
    void makeInputLayer();

    KyRenderTrackImpl* mTrack;  // not owned: the track owns the manager
    KyTemplateEffectList<KyFilterEffectImpl> mFilters;
    std::unique_ptr<Orrin::Core::RenderAVLayer> mInputLayer;
    std::string mInputSourceKey;
    Orrin::Core::GLTexture mSourceTexture;
    Orrin::Core::GLTexture mOutputTexture;
};

}  // namespace KyEdit
