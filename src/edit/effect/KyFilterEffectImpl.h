#pragma once
// A filter on a render track: a filter template whose main composition is laid, collapsed, over
// the track's picture in the track's effect composition for the effect's time window, faded by
// the filter's alpha. The template acts on what lies beneath its layer.
//
// Threading: the host's edit thread sets the resource and alpha; the GL thread adopts and draws
// (the template record's own mutex guards the exchange).

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/effect/KyTemplateEffectRender.h"
#include "edit/public/KyWYFilterEffect.h"

namespace KyEdit {

class KyFilterPackage;

class KyFilterEffectImpl : public KyWYFilterEffect, public KyBaseEffectImpl {
public:
    explicit KyFilterEffectImpl(KyRenderTrackImpl* track);
    // The source's base (a new id), alpha and a template of its resource.
    KyFilterEffectImpl(KyRenderTrackImpl* track, const KyFilterEffectImpl& source);
    KyFilterEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyFilterEffectImpl() override;

    float getAlpha() const override { return mAlpha.load(); }
    void setAlpha(float alpha) override;
    bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYResource* resource() override { return mRender->resource(); }
    KyPackage* package() const override;
    // The window, and only while the alpha is above 0.
    bool visibleAtTime(const double& t) const override;
    void loadFromJson(const rapidjson::Value& value) override;
    // The base, then "filter" {"alpha", "pack"}.
    void toJson(KyJsonWriter& writer) override;

    // GL thread: adopts a new template and fades the layer by alpha; the layer to draw, or null
    // when no template could be built.
    Orrin::Core::RenderAVLayer* prepare();
    void unprepare() { mRender->unprepare(); }
    Orrin::Core::RenderAVLayer* getRenderLayer() const { return mRender->renderLayer(); }
    Orrin::Core::RenderComp* getCurrentRender() const { return mRender->renderComp(); }
    void setSourceTexture(Orrin::Core::GLTexture texture) { mSourceTexture = texture; }
    void generateSourceTime(double t, std::map<std::string, std::vector<double>>& needed) {
        mRender->generateSourceTime(t, needed);
    }
    void markTrackContentChanged() {
        mRender->relayout([this](const KyConfigBasedPackage& package) { return mRender->stretchScale(package); });
    }
    KyTemplateEffectRender& templateRender() { return *mRender; }

private:
    std::atomic<float> mAlpha{1.0f};
    Orrin::Core::GLTexture mSourceTexture;  // kept for the host; the input comes through the manager
    std::unique_ptr<KyTemplateEffectRender> mRender;
};

}  // namespace KyEdit
