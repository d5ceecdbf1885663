#pragma once
// The transition a render track carries into the next track of its group: a transition template
// with an outgoing ("first") and an incoming ("second") input, played once over the last
// transition-duration seconds of the track. The composite decides when it is active, draws both
// tracks alone into textures, hands them over and lets the transition draw the blend.
//
// Threading: mMutex guards the package and the pending and current render records (the host's
// thread loads and removes templates, the GL thread adopts and draws); the window scalars are the
// base's atomics.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyTransitionPackage.h"
#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/effect/KyTemplateRenderSlots.h"
#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYResource.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {
class RenderComp;
class TimeUnit;
}  // namespace Orrin::Core

namespace KyEdit {

class KyTransitionEffectImpl : public KyBaseEffectImpl {
public:
    explicit KyTransitionEffectImpl(KyRenderTrackImpl* track);
    KyTransitionEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json);
    ~KyTransitionEffectImpl() override;

    // False with -201 (invalid resource) or -202 (not a transition); the former template stays.
    bool setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error);
    // Drops the template; the duration becomes 0. What the template registered is released by the
    // GL thread before the next frame, as the transition is not drawn any more.
    void removeResource();
    KyWYResource* resource();
    KyPackage* package() const override;
    KyTransitionPackage* transitionPackage() const;
    // The base, then "tran" {"pack": link id} while a template is loaded.
    void toJson(KyJsonWriter& writer) override;
    void loadFromJson(const rapidjson::Value& value) override;

    void setFirstTexture(Orrin::Core::GLTexture texture);
    void setSecondTexture(Orrin::Core::GLTexture texture);
    // GL thread: adopts a template built since the last frame and feeds both pictures.
    void prepare();
    // GL thread: prepare, then whether a template is ready to draw (a template of which nothing
    // could be built is not).
    bool ready();
    void unprepare();
    // The template's main composition (pending record first), or null.
    Orrin::Core::RenderComp* getCurrentRender() const;
    // GL thread: renders the blend at composite time t into comp, emptied of layers; false when
    // nothing was drawn.
    bool draw(const Orrin::Core::TimeUnit& t, Orrin::Core::RenderComp* comp);
    // t: composite time.
    void generateSourceTime(const Orrin::Core::TimeUnit& t, std::map<std::string, std::vector<double>>& needed);
    // The template's progress at composite time t for a track ending at outPoint with a
    // transition of length seconds: 0 when the window opens, 1 when it closes, kept inside.
    static double progress(double t, double outPoint, double length);

private:
    std::unique_ptr<KyTemplateRenderData> createRender(KyTransitionPackage* package);
    void prepareLocked();

    mutable std::mutex mMutex;
    KyTemplateRenderSlots<KyTransitionPackage> mSlots;
    Orrin::Core::GLTexture mFirstTexture;
    Orrin::Core::GLTexture mSecondTexture;
};

}  // namespace KyEdit
