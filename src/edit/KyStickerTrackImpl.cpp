/*
 * Turns a sticker template into a composition source that the track's layer shows. setResource
 * builds a record and stores it as pending; preparePropertyForFrame has prepareRender swap it in
 * for the current record, applies a waiting replace text and points the layer back at the
 * sticker's source. Queries about compositions, source keys and needed times answer from the
 * pending record first, while layerOriginSource knows only the current one. mRenderMutex is not
 * recursive, so a method that locks it must be called after the caller has released it.
 */
#include "edit/KyStickerTrackImpl.h"

#include <rapidjson/pointer.h>

#include "comp/RenderComp.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyPackage.h"
#include "edit/KyStickerPackage.h"
#include "edit/WyEditRender.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "render/ReplaceSourceManager2.h"
#include "source/AVSource.h"
#include "template/AssetConfig.h"
#include "template/Config.h"

namespace KyEdit {

using Orrin::Core::RenderComp;
using Orrin::Core::TimeUnit;

namespace {
constexpr double kDefaultDuration = 3.0;
}  // namespace

KyStickerTrackImpl::KyStickerTrackImpl(KyCompositeImpl* composite, const KyWYResource& resource, double duration)
    : KyRenderTrackImpl(composite, KyWYTrackTypeSticker) {
    KyRenderTrackImpl::setLoop(true);
    setResource(resource, duration, nullptr);
}

KyStickerTrackImpl::KyStickerTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json)
    : KyRenderTrackImpl(composite, KyWYTrackTypeSticker) {
    loadTrackFromJson(json);
}

KyStickerTrackImpl::KyStickerTrackImpl(KyCompositeImpl* composite, const KyStickerTrackImpl* source)
    : KyRenderTrackImpl(composite, source) {
    // The resource is copied under the source's lock, which is released before setResource starts
    // to build. The copy gets a package and a record of its own and shares neither with the
    // source.
    KyWYResource copy;
    {
        std::lock_guard<std::mutex> lock(source->mRenderMutex);
        if (source->mStickerPackage) copy = *source->mStickerPackage->resource();
    }
    setResource(copy, source->trackDuration(), nullptr);
    // Follows setResource, which re-applies loop() as it stands; this call makes the copy loop
    // whatever that flag was.
    setLoop(true);
    copyEffectsFrom(*source);
}

KyStickerTrackImpl::~KyStickerTrackImpl() {
    if (avSource() != nullptr) setAVSource(nullptr);
    std::lock_guard<std::mutex> lock(mRenderMutex);
    deleteRender(mPendingRender);
    deleteRender(mCurrentRender);
    mStickerPackage.reset();
}

std::unique_ptr<KyRenderTrackImpl> KyStickerTrackImpl::clone() {
    return std::make_unique<KyStickerTrackImpl>(compositeImpl(), this);
}

KyWYResource* KyStickerTrackImpl::resource() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mStickerPackage ? mStickerPackage->resource() : nullptr;
}

bool KyStickerTrackImpl::isValid() const {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mStickerPackage != nullptr;
}

double KyStickerTrackImpl::trackSourceDuration() const {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mStickerPackage ? mStickerPackage->resourceData().duration : 0.0;
}

// A template that cannot be built changes nothing: the track keeps the sticker it showed, rather
// than a package without a record to show.
bool KyStickerTrackImpl::setResource(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) {
    if (!resource.isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    if (resource.resourceType() != KyWYResourceTypeSticker) {
        KySetError(error, KyWY_ERROR_RESOURCE_TYPE);
        return false;
    }
    std::shared_ptr<KyStickerPackage> package(
        dynamic_cast<KyStickerPackage*>(KyPackage::createPackageFromResource(resource, nullptr).release()));
    // Built without the lock, so the GL thread can go on using the current record meanwhile. A
    // null package ends in the same error as a failed build.
    std::unique_ptr<RenderData> render = package != nullptr ? createRender(package) : nullptr;
    if (!render) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    {
        // Package, pending record and flag change under one lock, so prepareRender cannot see one
        // without the others. An earlier pending record that no frame has adopted is deleted here,
        // and deleteRender first takes its source off the layer.
        std::lock_guard<std::mutex> lock(mRenderMutex);
        mStickerPackage = package;
        deleteRender(mPendingRender);
        mPendingRender = std::move(render);
        mRenderChanged = true;
        // The layer has a source from the first sticker on.
        if (!mCurrentRender) setSourceID(mPendingRender->source->key(), true);
    }
    // A duration of 0 becomes 3.0, while 2.5 stays 2.5.
    setDuration(Orrin::Core::WySecondsLEqualThan(duration, 0.0, true) ? kDefaultDuration : duration);
    // Called after the lock is released because setLoop takes mRenderMutex itself. It reaches the
    // current record only; the pending one gets the flag in prepareRender.
    setLoop(loop());
    markTrackContentChanged();
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

std::unique_ptr<KyStickerTrackImpl::RenderData> KyStickerTrackImpl::createRender(
    const std::shared_ptr<KyStickerPackage>& package) {
    WyEditRender* render = editManager()->render();
    Orrin::Core::Config* config = package->configObject();
    auto data = std::make_unique<RenderData>();
    data->package = package;
    const auto makeMain = [&](const std::string& name) { return new RenderComp(render, name); };
    // Without its main composition the track would have nothing to show.
    if (!data->load(render, config, makeMain, "sticker")) return nullptr;
    const std::string key = render->createCompSource(data->mainComp, Orrin::Core::Unique::GenerateID(), "");
    data->sourceKeys.push_back(key);
    data->source = render->source(key);
    data->finishLoading(config);
    if (data->source == nullptr) {
        WYLogError("sticker template error");
        deleteRender(data);
        return nullptr;
    }
    return data;
}

// Takes no lock: for the two member records the caller must already hold mRenderMutex. A null
// record is ignored and the pointer is null afterwards, so a repeated call does nothing.
void KyStickerTrackImpl::deleteRender(std::unique_ptr<RenderData>& render) {
    if (render == nullptr) return;
    // The layer lets go of the record's source before it goes.
    if (render->source != nullptr && avSource() == render->source) setAVSource(nullptr);
    // A session that is gone took its registrations with it.
    if (editManager()->render() == nullptr) render->manager = nullptr;
    // The reset below runs ~RenderData, which calls release() again, so release() has to stand a
    // second call on the same record.
    render->release();
    render.reset();
}

// Does nothing until setResource has raised mRenderChanged. The old record is deleted here, at the
// swap, and not in setResource, because a frame may still be drawing it then.
void KyStickerTrackImpl::prepareRender() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    if (!mRenderChanged) return;
    if (!mStickerPackage) {
        deleteRender(mCurrentRender);
    } else if (mPendingRender) {
        deleteRender(mCurrentRender);
        mCurrentRender = std::move(mPendingRender);
        // setLoop passes the flag to the current record only, so a record that was pending has not
        // received it yet.
        passLoopToSource(mCurrentRender.get());
    }
    mPendingRender.reset();
    mRenderChanged = false;
}

// Reads the whole attribute struct, changes loop and writes it back, so that the source's other
// attributes are kept.
void KyStickerTrackImpl::passLoopToSource(RenderData* render) {
    if (render == nullptr || render->source == nullptr) return;
    Orrin::Core::WyReplaceableAssetInfo info = render->source->sourceExtraAttribute();
    info.loop = loop() ? 1 : 0;
    render->source->setSourceExtraAttribute(info);
}

void KyStickerTrackImpl::setLoop(bool loop) {
    KyRenderTrackImpl::setLoop(loop);
    std::lock_guard<std::mutex> lock(mRenderMutex);
    passLoopToSource(mCurrentRender.get());
}

std::vector<std::string> KyStickerTrackImpl::getReplaceableAssets() {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(mRenderMutex);
    if (!mStickerPackage) return out;
    Orrin::Core::Config* config = mStickerPackage->configObject();
    if (config == nullptr) return out;
    for (const Orrin::Core::AssetConfig* asset : config->getReplaceableAssets()) out.push_back(asset->json);
    return out;
}

// Holds one text at a time: a second call before the next frame replaces the first, and an empty
// text applies nothing.
void KyStickerTrackImpl::replaceWithJson(const std::string& replaceText, ReplaceCallback callback) {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    mReplaceJson = replaceText;
    mReplaceCallback = std::move(callback);
}

RenderComp* KyStickerTrackImpl::getCurrentRender() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    const RenderData* data = mPendingRender ? mPendingRender.get() : mCurrentRender.get();
    return data != nullptr ? data->mainComp : nullptr;
}

std::vector<std::string> KyStickerTrackImpl::renderSourceKeys() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    const RenderData* data = mPendingRender ? mPendingRender.get() : mCurrentRender.get();
    return data != nullptr ? data->sourceKeys : std::vector<std::string>();
}

std::vector<std::string> KyStickerTrackImpl::renderCompNames() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    const RenderData* data = mPendingRender ? mPendingRender.get() : mCurrentRender.get();
    return data != nullptr ? data->compNames : std::vector<std::string>();
}

Orrin::Core::AVSource* KyStickerTrackImpl::layerOriginSource() const {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mCurrentRender ? mCurrentRender->source : nullptr;
}

void KyStickerTrackImpl::preparePropertyForFrame(const TimeUnit& time) {
    // Adoption comes first, so that a sticker and a replace text set between two frames meet in
    // the next one: the text goes to the new record.
    prepareRender();
    {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        if (!mReplaceJson.empty()) {
            if (mCurrentRender) {
                // mRenderMutex is held across replace(), so a callback invoked from there must not
                // call methods of this track that lock it.
                Orrin::Core::ReplaceSourceManager2 binder(mCurrentRender->mainComp, mCurrentRender->compNames,
                                                          mCurrentRender->package->configObject(), mReplaceCallback);
                binder.replace(mReplaceJson);
                // Released with the record.
                for (const std::string& key : binder.getNewSources()) mCurrentRender->sourceKeys.push_back(key);
                for (const std::string& name : binder.getNewComps()) mCurrentRender->compNames.push_back(name);
            }
            mReplaceJson.clear();
        }
    }
    // Undoes the texture source that the previous frame's effect chain left on the layer; a track
    // that never got a sticker shows nothing.
    if (Orrin::Core::AVSource* origin = layerOriginSource()) setSourceID(origin->key(), true);
    KyRenderTrackImpl::preparePropertyForFrame(time);
}

void KyStickerTrackImpl::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& needed) {
    {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        // The pending record is asked first, so that the times collected already cover the sticker
        // that the next frame adopts.
        const RenderData* data = mPendingRender ? mPendingRender.get() : mCurrentRender.get();
        if (data != nullptr && data->source != nullptr) {
            data->source->generateSourceTime(this, parentTimeToSourceTime(time), needed);
        }
    }
    KyRenderTrackImpl::generateSourceTime(time, needed);
}

void KyStickerTrackImpl::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    KyRenderTrackImpl::toJson(writer);
    writer.Key("sticker");
    writer.StartObject();
    std::shared_ptr<KyStickerPackage> package;
    {
        // The copied shared_ptr keeps the package alive while addResource runs without the lock,
        // even if setResource replaces mStickerPackage meanwhile.
        std::lock_guard<std::mutex> lock(mRenderMutex);
        package = mStickerPackage;
    }
    if (package) {
        writer.Key("pack");
        writer.String(editManager()->addResource(package->resource()));
    }
    writer.EndObject();
    writer.EndObject();
}

void KyStickerTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    const rapidjson::Value* link = json.IsObject() ? rapidjson::Pointer("/sticker/pack").Get(json) : nullptr;
    if (link != nullptr && link->IsString()) {
        if (KyWYResource* found = editManager()->getResource(link->GetString())) {
            setResource(*found, trackDuration(), nullptr);
        }
    }
    // The base class loads last, so that what it sets from json is not overwritten by the
    // setDuration and setLoop calls inside setResource.
    KyRenderTrackImpl::loadTrackFromJson(json);
}

}  // namespace KyEdit
