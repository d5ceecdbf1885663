/*
 * Builds the render data of an effect's template and places its main composition as a layer in the
 * track's effect composition. A new render goes through beginRender, then finishRender, then
 * store, which leaves it pending; adopt later makes it the current one and releases the one it
 * replaces. mMutex guards the package, both renders and the changed flag, so one thread can store
 * while another adopts. Lookups and relayout prefer the pending render, while unprepare and
 * generateSourceTime work on the adopted one.
 */
#include "edit/effect/KyTemplateEffectRender.h"

#include <utility>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "edit/KyConfigBasedPackage.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/effect/KyFilterEffectComp.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "template/Config.h"

namespace KyEdit {

using Orrin::Core::RenderAVLayer;
using Orrin::Core::RenderComp;
using Orrin::Core::TimeUnit;
using Orrin::Core::Vec3;

namespace {
// 0x1 audio-visual, 0x1000 composition source, 0x20000 collapsed: the template's layers are drawn
// in place in the effect composition, over what lies beneath the effect layer.
constexpr int64_t kEffectLayerType = 0x21001;
}  // namespace

KyTemplateEffectRender::KyTemplateEffectRender(KyBaseEffectImpl* effect, const char* kind)
    : mEffect(effect), mKind(kind) {}

KyTemplateEffectRender::~KyTemplateEffectRender() {
    deleteRender(mPending);
    deleteRender(mCurrent);
}

// Null once the track has no session; deleteRender relies on this to tell whether there is still a
// manager to release from.
WyEditRender* KyTemplateEffectRender::renderManager() const {
    KyEditManagerInternal* session = mEffect->track()->editManager();
    return session != nullptr ? session->render() : nullptr;
}

std::unique_ptr<KyTemplateEffectRender::RenderData> KyTemplateEffectRender::beginRender(
    const std::shared_ptr<KyConfigBasedPackage>& package) {
    WyEditRender* render = renderManager();
    auto data = std::make_unique<RenderData>();
    // The render keeps its own share of the package, so the config it was loaded from outlives a
    // later store() of another package.
    data->package = package;
    const auto makeMain = [&](const std::string& name) { return new KyFilterEffectComp(mEffect, render, name); };
    // Without its main composition the effect would show nothing and its layer would be empty.
    if (!data->load(render, package != nullptr ? package->configObject() : nullptr, makeMain, mKind)) return nullptr;
    return data;
}

// Scales each axis on its own, so the template fills the track without keeping its aspect ratio: a
// 1280x720 package on a 1920x1920 track gives (1.5, 2.67, 1). A package without a width or height
// keeps 1 on that axis, which avoids dividing by zero.
Vec3 KyTemplateEffectRender::stretchScale(const KyConfigBasedPackage& package) const {
    const KyResourceData& r = package.resourceData();
    KyRenderTrackImpl* track = mEffect->track();
    const auto W = static_cast<float>(r.width);
    const auto H = static_cast<float>(r.height);
    return {W > 0.0f ? static_cast<float>(track->trackWidth()) / W : 1.0f,
            H > 0.0f ? static_cast<float>(track->trackHeight()) / H : 1.0f, 1.0f};
}

// Needs a render that beginRender returned with a package, and a live session: both are
// dereferenced unchecked.
void KyTemplateEffectRender::finishRender(RenderData& data, const Vec3& scale) {
    WyEditRender* render = renderManager();
    KyRenderTrackImpl* track = mEffect->track();
    const KyResourceData& r = data.package->resourceData();
    data.layer = std::make_unique<RenderAVLayer>(track->getEffectComp());
    // Package centre pinned to track centre, so scaling spreads evenly to all sides: a 1280x720
    // package on a 1920x1080 track has its anchor at (640, 360) and its position at (960, 540).
    data.layer->setAnchorAtTime(Vec3(static_cast<float>(r.width) * 0.5f, static_cast<float>(r.height) * 0.5f, 0.0f), 0);
    data.layer->setPositionAtTime(
        Vec3(static_cast<float>(track->trackWidth()) * 0.5f, static_cast<float>(track->trackHeight()) * 0.5f, 0.0f), 0);
    data.layer->setScaleAtTime(scale, 0);
    data.sourceKey = render->createCompSource(data.mainComp, Orrin::Core::Unique::GenerateID(), "");
    data.layer->setLayerType(kEffectLayerType, true);
    data.layer->setSourceID(data.sourceKey, true);
    data.sourceKeys.push_back(data.sourceKey);
    data.finishLoading(data.package->configObject());
}

// Takes no lock itself, because store and adopt call it with the non-recursive mMutex already
// held.
void KyTemplateEffectRender::deleteRender(std::unique_ptr<RenderData>& data) {
    if (data == nullptr) return;
    // A session that is gone took its registrations with it: only the layer is left to drop.
    if (renderManager() == nullptr) data->manager = nullptr;
    data->release();
    data.reset();
}

// A null render with a package is allowed: adopt then keeps showing the current render. A null
// package makes adopt drop the current one.
void KyTemplateEffectRender::store(std::shared_ptr<KyConfigBasedPackage> package, std::unique_ptr<RenderData> render) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPackage = std::move(package);
    // A render that was still waiting is replaced without ever becoming current; mCurrent is left
    // alone until adopt.
    deleteRender(mPending);
    mPending = std::move(render);
    mRenderChanged = true;
}

// Does its work once per store; with the flag clear it just returns the current render, which may
// be null.
KyTemplateEffectRender::RenderData* KyTemplateEffectRender::adopt() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRenderChanged) {
        if (mPackage == nullptr) {
            deleteRender(mCurrent);
        } else if (mPending != nullptr) {
            deleteRender(mCurrent);
            mCurrent = std::move(mPending);
        }
        mPending.reset();
        mRenderChanged = false;
    }
    return mCurrent.get();
}

KyConfigBasedPackage* KyTemplateEffectRender::package() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage.get();
}

KyWYResource* KyTemplateEffectRender::resource() const {
    KyConfigBasedPackage* pack = package();
    return pack != nullptr ? pack->resource() : nullptr;
}

// Holds a share of the package while copying, so a store() meanwhile cannot free it. Gives a
// default resource without a package.
KyWYResource KyTemplateEffectRender::resourceCopy() const {
    std::shared_ptr<KyConfigBasedPackage> pack = sharedPackage();
    return pack != nullptr ? *pack->resource() : KyWYResource();
}

std::shared_ptr<KyConfigBasedPackage> KyTemplateEffectRender::sharedPackage() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage;
}

RenderAVLayer* KyTemplateEffectRender::renderLayer() const {
    const RenderData* data = shownRender();
    return data != nullptr ? data->layer.get() : nullptr;
}

RenderComp* KyTemplateEffectRender::renderComp() const {
    const RenderData* data = shownRender();
    return data != nullptr ? data->mainComp : nullptr;
}

// The pending render comes first, so callers see the result of a store() before adopt has run.
const KyTemplateEffectRender::RenderData* KyTemplateEffectRender::shownRender() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPending != nullptr ? mPending.get() : mCurrent.get();
}

void KyTemplateEffectRender::unprepare() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCurrent != nullptr) mCurrent->unprepare();
}

// scaleFor runs under mMutex, so it must not call a method here that locks it; stretchScale takes
// no lock and may be used.
void KyTemplateEffectRender::relayout(const std::function<Vec3(const KyConfigBasedPackage&)>& scaleFor) {
    std::lock_guard<std::mutex> lock(mMutex);
    RenderData* data = mPending != nullptr ? mPending.get() : mCurrent.get();
    if (mPackage == nullptr || data == nullptr) return;
    KyRenderTrackImpl* track = mEffect->track();
    // Sizes come from the render's own package, not mPackage: after a store() without a render the
    // two can differ.
    const KyResourceData& r = data->package->resourceData();
    data->layer->setParentComp(track->getEffectComp());
    data->layer->setAnchorAtTime(Vec3(static_cast<float>(r.width) * 0.5f, static_cast<float>(r.height) * 0.5f, 0.0f),
                                 0);
    data->layer->setPositionAtTime(
        Vec3(static_cast<float>(track->trackWidth()) * 0.5f, static_cast<float>(track->trackHeight()) * 0.5f, 0.0f), 0);
    data->layer->setScaleAtTime(scaleFor(*data->package), 0);
    data->layer->setSourceID(data->sourceKey, true);
}

// Start time and in point are equal, so the template begins at its own start when the effect does.
void KyTemplateEffectRender::timeLayer(RenderAVLayer* layer, double fps) const {
    layer->setLayerStartTime(TimeUnit(mEffect->rawStartTime(), fps));
    layer->setLayerInPoint(TimeUnit(mEffect->rawStartTime(), fps));
    layer->setLayerDuration(TimeUnit(mEffect->rawDuration(), fps));
}

void KyTemplateEffectRender::generateSourceTime(double t, std::map<std::string, std::vector<double>>& needed) {
    RenderComp* parent = mEffect->track()->compositeImpl()->renderComp();
    const double fps = parent != nullptr ? parent->frameRate() : 25.0;
    std::lock_guard<std::mutex> lock(mMutex);
    // Written as a negated comparison so that a NaN duration is turned away along with zero and
    // negative ones.
    if (mPackage == nullptr || mCurrent == nullptr || !(mEffect->duration() > 0.0) || !mEffect->visibleAtTime(t)) {
        return;
    }
    // The layer must have the effect's present times before it is asked, since they may have
    // changed since the last call.
    timeLayer(mCurrent->layer.get(), fps);
    mCurrent->layer->generateSourceTime(TimeUnit(t, fps), needed);
}

// The swap has to come before the fetch, as it changes which texture the track hands out. The flip
// is set on the local copy.
Orrin::Core::GLTexture KyTemplateEffectRender::takeStageOutput(KyRenderTrackImpl* track) {
    track->swapEffectTempTexture();
    Orrin::Core::GLTexture out = track->getEffectTempTexture();
    // A composition's targets hold its picture top row first: whoever samples it must flip it, as
    // for every composition source.
    out.flip = true;
    return out;
}

// Writes {base members, key: {own's members, "pack": the string addResource returns}}. own runs
// inside the inner object, so it must write complete key and value pairs; "pack" is left out
// without a package.
void KyTemplateEffectRender::toJson(KyJsonWriter& writer, const char* key,
                                    const std::function<void(KyJsonWriter&)>& own) {
    writer.StartObject();
    // The qualified call bypasses any override in the effect's class, which could otherwise lead
    // back here and recurse.
    mEffect->KyBaseEffectImpl::toJson(writer);
    writer.Key(key);
    writer.StartObject();
    own(writer);
    std::shared_ptr<KyConfigBasedPackage> package = sharedPackage();
    if (package != nullptr) {
        writer.Key("pack");
        writer.String(mEffect->track()->editManager()->addResource(package->resource()));
    }
    writer.EndObject();
    writer.EndObject();
}

}  // namespace KyEdit
