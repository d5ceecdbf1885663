#pragma once
// A video effect on a render track: a video-effect template over the effect's time window whose
// input asset is replaced by a texture source fed with the track's picture, so the template may
// move, distort or frame it. With size adaptation the picture is fitted into the input asset's
// frame (an adapter composition) and the template covers the track with a uniform scale; without,
// both are stretched.
//
// Threading: the host's edit thread sets the resource; the GL thread adopts, feeds and draws (the
// template record's own mutex guards the exchange).

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/effect/KyTemplateEffectRender.h"
#include "edit/public/KyWYVideoEffect.h"

namespace KyEdit {

class KyVideoEffectImpl : public KyWYVideoEffect, public KyBaseEffectImpl {
public:
    explicit KyVideoEffectImpl(KyRenderTrackImpl* track);
    // The source's base (a new id), size adaptation and a template of its resource.
    KyVideoEffectImpl(KyRenderTrackImpl* track, const KyVideoEffectImpl& source);
    KyVideoEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyVideoEffectImpl() override;

    bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYResource* resource() override { return mRender->resource(); }
    KyPackage* package() const override;
    void loadFromJson(const rapidjson::Value& value) override;
    // The base, then "v_eff" {"s_adapt", "pack"}.
    void toJson(KyJsonWriter& writer) override;

    // 1 fits the picture into the input asset and covers the track; any other value stretches.
    int sizeAdapt() const { return mSizeAdapt.load(); }
    void setSizeAdapt(int adapt) { mSizeAdapt.store(adapt); }

    // GL thread: adopts a new template (under size adaptation, one built again when the track's
    // size is no longer the one the current template fitted) and hands the source texture to its
    // input; the layer to draw, or null when no template could be built.
    Orrin::Core::RenderAVLayer* prepare();
    void unprepare() { mRender->unprepare(); }
    Orrin::Core::RenderAVLayer* getRenderLayer() const { return mRender->renderLayer(); }
    Orrin::Core::RenderComp* getCurrentRender() const { return mRender->renderComp(); }
    void setSourceTexture(Orrin::Core::GLTexture texture) { mSourceTexture = texture; }
    void generateSourceTime(double t, std::map<std::string, std::vector<double>>& needed) {
        mRender->generateSourceTime(t, needed);
    }
    // Re-lays the effect layer for the track's new size, keeping the size adaptation's scale.
    void markTrackContentChanged();
    // The covering scale under size adaptation, else the stretch.
    Orrin::Core::Vec3 layerScale(const KyConfigBasedPackage& package) const;
    KyTemplateEffectRender& templateRender() { return *mRender; }

private:
    // The template of package at the track's present size; takeSettings takes the template's own
    // follow, extend and size adaptation settings where its resource asks for them.
    std::unique_ptr<KyTemplateEffectRender::RenderData> createRender(
        const std::shared_ptr<KyConfigBasedPackage>& package, bool takeSettings);
    // GL thread: under size adaptation, a template built anew when the track's size is no longer
    // the one the newest template was built for.
    void fitToTrackSize();
    // Replaces the template's input asset source by a texture source (through an adapter
    // composition when the aspect ratios differ under size adaptation).
    void bindInput(KyTemplateEffectRender::RenderData& data, const std::string& inputKey);

    std::atomic<int> mSizeAdapt{0};
    // The track's size the newest template was built for: the fitting of the input depends on it.
    std::atomic<int> mBuiltWidth{0};
    std::atomic<int> mBuiltHeight{0};
    Orrin::Core::GLTexture mSourceTexture;  // GL thread
    std::unique_ptr<KyTemplateEffectRender> mRender;
};

}  // namespace KyEdit
