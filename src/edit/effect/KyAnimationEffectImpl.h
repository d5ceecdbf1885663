#pragma once
// An animation of a render track: an animation template played over a window of the track, with
// the track's picture, drawn alone, fed into the template's input asset. The template's main
// composition is shown by one layer stretched over the whole composite frame, so the animation
// may move the picture anywhere in it. The composite draws it after the track (the manager's
// draw); a new template is built on the caller's thread and adopted by the next frame.
//
// Threading: mMutex guards the package and the pending and current render records; the window
// scalars are the base's atomics. prepare, draw and unprepare run on the GL thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyAnimationPackage.h"
#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/effect/KyTemplateRenderSlots.h"
#include "edit/public/KyWYAnimationEffect.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {
class AVSource;
class RenderAVLayer;
class RenderComp;
}  // namespace Orrin::Core

namespace KyEdit {

class KyAnimationEffectImpl : public KyWYAnimationEffect, public KyBaseEffectImpl {
public:
    explicit KyAnimationEffectImpl(KyRenderTrackImpl* track);
    KyAnimationEffectImpl(KyRenderTrackImpl* track, const KyAnimationEffectImpl& source);
    KyAnimationEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyAnimationEffectImpl() override;

    // -201 invalid resource, -202 not an animation; the former template stays then.
    bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYResource* resource() override;
    KyPackage* package() const override;
    // The base, then "anim" {"pack": link id} while a template is loaded.
    void toJson(KyJsonWriter& writer) override;
    void loadFromJson(const rapidjson::Value& value) override;

    // GL thread: adopts a template built since the last frame and feeds the track picture.
    void prepare();
    void unprepare();
    void setSourceTexture(Orrin::Core::GLTexture texture);
    // The layer that shows the template (pending record first), or null.
    Orrin::Core::RenderAVLayer* getRenderLayer() const;
    // The template's main composition (pending record first), or null.
    Orrin::Core::RenderComp* getCurrentRender() const;
    // GL thread, after prepare: the layer of the adopted template, null when there is nothing to
    // draw (no package, or a template of which nothing could be built).
    Orrin::Core::RenderAVLayer* drawableLayer() const;
    // l: the track's local seconds; adds what the template's sources need then.
    void generateSourceTime(double l, std::map<std::string, std::vector<double>>& needed);
    // Lays the layer over the composite frame again (its size may have changed).
    void markTrackContentChanged();

private:
    bool loadResource(const KyWYResource& resource, bool applySettings, KyWY_ERROR_CODE* error);
    std::unique_ptr<KyTemplateRenderData> createRender(KyAnimationPackage* package, bool applySettings);
    void compositeSize(float& w, float& h) const;
    static void templateSize(KyAnimationPackage* package, float& w, float& h);

    mutable std::mutex mMutex;
    KyTemplateRenderSlots<KyAnimationPackage> mSlots;
    Orrin::Core::GLTexture mSourceTexture;
};

}  // namespace KyEdit
