/*
 * Puts sticker templates into a host render as layers and runs them until they are removed. Adding
 * builds a template's compositions and sources once per id (the main composition's name), then
 * places its layer in the sticker group. While frames are drawn, the main composition sends its
 * time to setStickerCurrentTime, which maps it through intro, loops and outro. Removal only
 * disables and queues; clearRemovedSticker does the deleting and unloading. Where both locks are
 * needed, the context's draw lock is taken before mMutex, and mMutex is not recursive, so helpers
 * that lock it are called without it.
 */
#include "render/StickerManager.h"

#include <rapidjson/document.h>

#include "comp/RenderAVLayer.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/Unique.h"
#include "foundation/math/Euler.h"
#include "foundation/math/Quaternion.h"
#include "render/RenderContext.h"
#include "render/ReplaceSourceManager2.h"
#include "render/StickerMainComp.h"
#include "render/TemplateComps.h"
#include "source/AVSource.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/StickerData.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

namespace {

// Every layer shows the source under key; their compositions draw again.
void showOnLayers(const std::vector<RenderAVLayer*>& layers, const std::string& key) {
    for (RenderAVLayer* layer : layers) {
        layer->setSourceID(key, true);
        if (RenderComp* parent = layer->parentComp()) parent->markContentDirty(true);
    }
}

// The gate before anything is built: later steps such as placeLayer use the sticker data without a
// null check.
bool isStickerTemplate(const Config* config) {
    return config != nullptr && (config->templateType() & TemplateSticker) != 0 && config->stickerData() != nullptr;
}

}  // namespace

StickerManager::StickerManager(RenderContext* context) : mContext(context) {}

// Takes the context's draw lock and removes layers, compositions and sources from it, so the
// context must still be alive here.
StickerManager::~StickerManager() { clearRemovedSticker(true); }

// ---- loading ----

StickerManager::StickerRenderData* StickerManager::find(const std::string& id) {
    // Takes no lock itself: the callers hold mMutex around the lookup and the use of the record.
    auto it = mStickers.find(id);
    return it != mStickers.end() ? it->second : nullptr;
}

// Answers the main composition already built for a known id, so adding the same template twice
// builds nothing new. Null when the template has no composition of that id that could be made.
// Locks mMutex itself, at the start and at the end, so the caller must not hold it.
StickerMainComp* StickerManager::loadStickerTemplate(Config* config) {
    if (config == nullptr || mContext == nullptr) return nullptr;
    const std::string id = config->mainCompName();
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (StickerRenderData* known = find(id)) return known->mainComp;
    }
    std::vector<AssetConfig*> replaceable = config->getReplaceableAssets();

    std::vector<RenderComp*> comps;
    StickerMainComp* mainComp = nullptr;
    forEachTemplateComp(config->configContent(), [&](const std::string& name, const rapidjson::Value& element) {
        // A name another template already registered would leave this composition unregistered
        // and unowned: it is not built.
        if (mContext->comp(name) != nullptr) return;
        RenderComp* made = nullptr;
        // The composition bearing the id becomes the sticker's timed one; the others are plain
        // compositions that run on the time given to them.
        if (name == id && mainComp == nullptr) {
            mainComp = new StickerMainComp(this, mContext, name);
            made = mainComp;
        } else {
            made = new RenderComp(mContext, name);
        }
        made->loadFromJson(element, config);
        comps.push_back(made);
    });
    // Without a main composition nothing would own the ones just registered, so they are taken
    // back out by name.
    if (mainComp == nullptr) {
        for (RenderComp* made : comps) mContext->removeComp(made->name(), true);
        return nullptr;
    }

    auto* data = new StickerRenderData();
    data->mainComp = mainComp;
    data->comps = comps;
    data->config = config;
    data->sourceKeys = RenderManager::loadTemplateAsset(mContext, config);
    // The sticker's layer lies in the host and shows the main composition through a source made
    // around it. That source's key joins sourceKeys, so cleanUp removes it with the template's own
    // assets.
    const std::string key = mContext->createCompSource(mainComp, Unique::GenerateID(), "");
    data->layer = new RenderAVLayer(static_cast<RenderComp*>(mContext));
    data->layer->setSourceID(key, true);
    if (!key.empty()) data->sourceKeys.push_back(key);
    // The lowest bit of the template's settings turns the blend mode on for all its compositions
    // alike.
    const bool oit = (config->attrSettings() & 0x1) != 0;
    for (RenderComp* made : comps) {
        made->setOITBlend(oit);
        made->contentLoaded();
    }
    // The users of each asset are noted now, by the asset's position in the list. Later
    // replacements change which source those layers show, so they could no longer be found through
    // the original key. An asset without a registered source still gets an empty entry, which
    // getReplaceableAssetCount counts.
    for (size_t i = 0; i < replaceable.size(); ++i) {
        std::vector<RenderAVLayer*>& users = data->assetLayers[static_cast<int>(i)];
        if (AVSource* source = mContext->source(replaceable[i]->key)) {
            for (RenderAVLayer* user : source->passesUseThisSource()) users.push_back(user);
        }
    }
    std::lock_guard<std::mutex> guard(mMutex);
    mStickers[id] = data;
    return mainComp;
}

// Values 1 to 9 name a 3 x 3 grid over the main composition, row by row from the origin; 5 and any
// unlisted value give the centre. For a 200 x 100 sticker, 3 gives (200, 0), 6 gives (200, 50) and
// 8 gives (100, 100).
Vec2 StickerManager::calculateDefaultAnchor(const Config* config) {
    if (config == nullptr || config->stickerData() == nullptr) return Vec2();
    const float w = static_cast<float>(config->mainCompWidth());
    const float h = static_cast<float>(config->mainCompHeight());
    switch (config->stickerData()->anchor) {
        case 1:
            return Vec2(0.0f, 0.0f);
        case 2:
            return Vec2(w * 0.5f, 0.0f);
        case 3:
            return Vec2(w, 0.0f);
        case 4:
            return Vec2(0.0f, h * 0.5f);
        case 6:
            return Vec2(w, h * 0.5f);
        case 7:
            return Vec2(0.0f, h);
        case 8:
            return Vec2(w * 0.5f, h);
        case 9:
            return Vec2(w, h);
        default:
            return Vec2(w * 0.5f, h * 0.5f);
    }
}

// Anchors the layer at its centre, so it turns and scales about the middle, and shifts the
// position so that anchorPoint still lands on the sticker's position. With a 200 x 100 sticker,
// anchorPoint (0, 0) and position (300, 400), the centre goes to (400, 450) and the corner to
// (300, 400). The config must have sticker data, with the position already in pixels.
void StickerManager::placeLayer(RenderAVLayer* layer, Config* config) {
    StickerData* sticker = config->stickerData();
    const float w = static_cast<float>(config->mainCompWidth());
    const float h = static_cast<float>(config->mainCompHeight());
    layer->setAnchorAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), 0);
    layer->setPositionAtTime(Vec3(w * 0.5f - sticker->anchorPoint.x + sticker->position.x,
                                  h * 0.5f - sticker->anchorPoint.y + sticker->position.y, 0.0f),
                             0);
}

RenderLayer* StickerManager::createStickerMainLayer(Config* config, long long startFrame) {
    if (!isStickerTemplate(config) || mContext == nullptr) return nullptr;
    SemaphoreGuard lock(mContext->drawLock());
    return createStickerMainLayerLocked(config, startFrame);
}

// The caller holds the draw lock but not mMutex. The layer comes back disabled and, when new, in
// no layer list; addWith inserts it, and setEnable makes it show.
RenderAVLayer* StickerManager::createStickerMainLayerLocked(Config* config, long long startFrame) {
    if (!isStickerTemplate(config) || mContext == nullptr) return nullptr;
    // One hold of the draw lock from loading to placing: a removal pass in between would delete
    // a known id's layer under our hands.
    StickerMainComp* mainComp = loadStickerTemplate(config);
    if (mainComp == nullptr) return nullptr;
    RenderAVLayer* layer = nullptr;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        StickerRenderData* data = find(config->mainCompName());
        if (data == nullptr) return nullptr;
        layer = data->layer;
        StickerData* sticker = config->stickerData();
        // A relative position is a percentage of the host's main composition: x = 50 in a host
        // 1080 wide becomes 540. Without a host configuration it becomes 0. The flag matters
        // because the config is changed in place: a second add would otherwise scale 540 again.
        if (!sticker->absolute) {
            Config* host = mContext->config();
            const double W = host != nullptr ? host->mainCompWidth() : 0;
            const double H = host != nullptr ? host->mainCompHeight() : 0;
            sticker->position = Vec2(static_cast<float>(sticker->position.x * (W / 100.0)),
                                     static_cast<float>(sticker->position.y * (H / 100.0)));
            sticker->absolute = true;  // converted once
        }
        sticker->startFrame = startFrame;
        sticker->anchorPoint = calculateDefaultAnchor(config);
    }
    // The layer may stand in the list already (the same id added again): its placement changes
    // only while no frame is drawn.
    const double fps = mContext->frameRate();
    const int64_t duration = static_cast<int64_t>(mContext->durationFrame());
    // The layer runs from its start frame to the end of the host: with 300 host frames and a start
    // at 60 it lasts 240.
    layer->setLayerStartTime(TimeUnit(static_cast<int64_t>(startFrame), fps));
    layer->setLayerInPoint(TimeUnit(static_cast<int64_t>(startFrame), fps));
    layer->setLayerDuration(TimeUnit(duration - static_cast<int64_t>(startFrame), fps));
    placeLayer(layer, config);
    layer->setEnabled(false);
    return layer;
}

// ---- adding ----

std::string StickerManager::addWith(Config* config, long long startFrame, Placement placement, unsigned long index,
                                    const std::string& refId) {
    if (mContext == nullptr) return "";
    // A first look at the reference before anything is loaded, so that an unknown refId costs
    // nothing. It is looked up again below because mMutex is released while waiting for the draw
    // lock, and a removal pass may run in that gap.
    if (placement == Placement::Above || placement == Placement::Below) {
        std::lock_guard<std::mutex> guard(mMutex);
        if (find(refId) == nullptr) return "";
    }
    SemaphoreGuard lock(mContext->drawLock());
    RenderAVLayer* layer = createStickerMainLayerLocked(config, startFrame);
    if (layer == nullptr) return "";
    const std::string id = config->mainCompName();
    RenderAVLayer* reference = nullptr;
    if (placement == Placement::Above || placement == Placement::Below) {
        std::lock_guard<std::mutex> guard(mMutex);
        StickerRenderData* ref = find(refId);
        if (ref == nullptr) return "";  // removed meanwhile
        reference = ref->layer;
        if (reference == layer) return id;  // above or below itself: it stays where it is
    }
    switch (placement) {
        case Placement::GroupStart:
        case Placement::GroupEnd:
            // addLayer takes the layer out of the list first, so a known id moves.
            mContext->addLayer(layer, placement == Placement::GroupStart, LayerGroupTypeSticker);
            break;
        case Placement::Index:
            // The insertions expect a layer in no list: a known id's layer leaves it first, so
            // that one layer never stands in the list twice.
            mContext->removeLayer(layer);
            mContext->insertLayerAt(layer, index, LayerGroupTypeSticker);
            break;
        case Placement::Above:
            mContext->removeLayer(layer);
            mContext->insetLayerAbove(layer, reference);
            break;
        case Placement::Below:
            mContext->removeLayer(layer);
            mContext->insetLayerBelow(layer, reference);
            break;
    }
    // Comes after the insertion, when the layer has its place in the host's list.
    layer->contentLoaded();
    return id;
}

std::string StickerManager::add(Config* config, long long startFrame, bool atGroupStart) {
    return addWith(config, startFrame, atGroupStart ? Placement::GroupStart : Placement::GroupEnd, 0, "");
}

std::string StickerManager::insertAt(Config* config, long long startFrame, unsigned long index) {
    return addWith(config, startFrame, Placement::Index, index, "");
}

std::string StickerManager::insertAbove(Config* config, long long startFrame, std::string refId) {
    return addWith(config, startFrame, Placement::Above, 0, refId);
}

std::string StickerManager::insertBelow(Config* config, long long startFrame, std::string refId) {
    return addWith(config, startFrame, Placement::Below, 0, refId);
}

// ---- removing ----

void StickerManager::removeLocked(const std::string& id) {
    // The caller holds mMutex. Nothing is freed here, because setStickerCurrentTime gets here from
    // inside the sticker's own composition, which must outlive the call. The record stays in
    // mStickers until the next clearRemovedSticker.
    StickerRenderData* data = find(id);
    if (data == nullptr) return;
    data->layer->setEnabled(false);
    mRemoveQueue.push(id);
}

void StickerManager::remove(const std::string& id) {
    if (mContext == nullptr) return;
    SemaphoreGuard lock(mContext->drawLock());
    std::lock_guard<std::mutex> guard(mMutex);
    removeLocked(id);
}

void StickerManager::removeAll() {
    if (mContext == nullptr) return;
    SemaphoreGuard lock(mContext->drawLock());
    std::lock_guard<std::mutex> guard(mMutex);
    // The loop may walk the map directly, since removeLocked leaves the entries in it.
    for (const auto& entry : mStickers) removeLocked(entry.first);
}

// Expects a record already taken out of mStickers, and the draw lock held. The layer leaves the
// host's list before it is deleted, so the list never holds a dangling pointer; then the
// compositions go, and last the sources, including those added by replacements.
void StickerManager::cleanUp(StickerRenderData* data) {
    mContext->removeLayer(data->layer);
    delete data->layer;
    for (RenderComp* made : data->comps) mContext->removeComp(made->name(), true);
    for (const std::string& key : data->sourceKeys) mContext->removeSource(key, true);
    delete data;
}

// The one place where sticker records are deleted. With all set it takes every sticker, queued or
// not; otherwise just the queued ones. Code that holds the draw lock can therefore keep using a
// record or layer pointer after it has let go of mMutex.
void StickerManager::clearRemovedSticker(bool all) {
    if (mContext == nullptr) return;
    SemaphoreGuard lock(mContext->drawLock());
    std::vector<StickerRenderData*> gone;
    std::vector<std::string> unload;
    {
        // Records and keys are moved out under mMutex and worked on after it is released; by then
        // no lookup can find the records.
        std::lock_guard<std::mutex> guard(mMutex);
        if (all) {
            for (const auto& entry : mStickers) gone.push_back(entry.second);
            mStickers.clear();
            mRemoveQueue = {};
        } else {
            while (!mRemoveQueue.empty()) {
                auto it = mStickers.find(mRemoveQueue.front());
                mRemoveQueue.pop();
                if (it == mStickers.end()) continue;  // queued twice, or gone already
                gone.push_back(it->second);
                mStickers.erase(it);
            }
        }
        // Swapping empties the shared list, so each queued key is handled by one pass.
        unload.swap(mUnloadKeys);
    }
    for (StickerRenderData* data : gone) cleanUp(data);
    // Runs after the stickers are gone: a key whose source was removed with its sticker is no
    // longer found and is skipped. The others are unloaded but stay registered, because their keys
    // still belong to a sticker's sourceKeys.
    for (const std::string& key : unload) {
        if (AVSource* source = mContext->source(key)) mContext->unloadSource(source);
    }
}

void StickerManager::addUnloadKey(const std::string& key) {
    // Just queues the key; the source keeps its content until the next clearRemovedSticker.
    std::lock_guard<std::mutex> guard(mMutex);
    mUnloadKeys.push_back(key);
}

// ---- layer and placement ----

template <typename F>
void StickerManager::withLayer(const std::string& id, F&& f) {
    // Runs f on the sticker's record with both locks held, and does nothing for an unknown id. f
    // must not call methods that lock again, such as layer() or assetLayers(): mMutex would block
    // on itself.
    if (mContext == nullptr) return;
    SemaphoreGuard lock(mContext->drawLock());
    std::lock_guard<std::mutex> guard(mMutex);
    if (StickerRenderData* data = find(id)) f(*data);
}

template <typename F>
Vec3 StickerManager::readLayer(const std::string& id, F&& f) {
    // An unknown id leaves the default Vec3, which the caller cannot tell from a real value.
    Vec3 value;
    withLayer(id, [&](StickerRenderData& data) { value = f(data.layer); });
    return value;
}

void StickerManager::swap(const std::string& a, const std::string& b) {
    if (mContext == nullptr) return;
    SemaphoreGuard lock(mContext->drawLock());
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* first = find(a);
    StickerRenderData* second = find(b);
    // Both must exist, otherwise neither layer moves.
    if (first != nullptr && second != nullptr) mContext->swapLayer(first->layer, second->layer);
}

// The pointer lasts until a removal pass deletes the sticker; a caller that must rely on it holds
// the draw lock, as getCropLayerTransform does.
RenderAVLayer* StickerManager::layer(const std::string& id) {
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    return data != nullptr ? data->layer : nullptr;
}

void StickerManager::setEnable(const std::string& id, bool enable) {
    withLayer(id, [&](StickerRenderData& data) { data.layer->setEnabled(enable); });
}

// Writes to the layer alone and leaves the sticker data's position as it was, which is how
// resetTransform can find the placement again.
void StickerManager::setTranslate(const std::string& id, float x, float y) {
    withLayer(id, [&](StickerRenderData& data) { data.layer->setPositionAtTime(Vec3(x, y, 0.0f), 0); });
}

void StickerManager::setAnchor(const std::string& id, float x, float y) {
    withLayer(id, [&](StickerRenderData& data) { data.layer->setAnchorAtTime(Vec3(x, y, 0.0f), 0); });
}

void StickerManager::setScale(const std::string& id, float x, float y) {
    // z stays 1: a zero depth scale makes a 3-D sticker's matrix singular and its hit test wrong.
    withLayer(id, [&](StickerRenderData& data) { data.layer->setScaleAtTime(Vec3(x, y, 1.0f), 0); });
}

void StickerManager::setRotation(const std::string& id, float degrees) {
    withLayer(id, [&](StickerRenderData& data) { data.layer->setRotationAtTime(Vec3(0.0f, 0.0f, degrees), 0); });
}

Vec3 StickerManager::position(const std::string& id) {
    return readLayer(id, [](RenderAVLayer* l) { return l->getPosition(0); });
}

Vec3 StickerManager::anchor(const std::string& id) {
    return readLayer(id, [](RenderAVLayer* l) { return l->getAnchor(0); });
}

Vec3 StickerManager::rotation(const std::string& id) {
    return readLayer(id, [](RenderAVLayer* l) { return l->getRotation(0); });
}

Vec3 StickerManager::scale(const std::string& id) {
    return readLayer(id, [](RenderAVLayer* l) { return l->getScale(0); });
}

// Goes back to the placement used when the sticker was added: the position kept in the sticker
// data, the template's default anchor, no turn and unit scale.
void StickerManager::resetTransform(const std::string& id) {
    withLayer(id, [&](StickerRenderData& data) {
        if (data.config == nullptr || data.config->stickerData() == nullptr) return;
        data.config->stickerData()->anchorPoint = calculateDefaultAnchor(data.config);
        placeLayer(data.layer, data.config);
        data.layer->setRotationAtTime(Vec3(0.0f, 0.0f, 0.0f), 0);
        data.layer->setScaleAtTime(Vec3(1.0f, 1.0f, 1.0f), 0);
    });
}

// Puts the layer's anchor at the middle of the host. The sticker itself is centred while its
// anchor is the centre that placeLayer gave it; after setAnchor it is the chosen point that lands
// there. Without a host configuration the target is (0, 0).
void StickerManager::moveToCenter(const std::string& id) {
    Config* host = mContext != nullptr ? mContext->config() : nullptr;
    const float w = host != nullptr ? static_cast<float>(host->mainCompWidth()) : 0.0f;
    const float h = host != nullptr ? static_cast<float>(host->mainCompHeight()) : 0.0f;
    withLayer(id, [&](StickerRenderData& data) { data.layer->setPositionAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), 0); });
}

// ---- timeline ----

void StickerManager::pause(const std::string& id) {
    // Takes mMutex without the draw lock: the flag is read by setStickerCurrentTime under the same
    // mutex. While it is set, the composition keeps the last time it was given.
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    if (data != nullptr && data->config != nullptr) data->config->stickerData()->paused = true;
}

// The host's time went on during the pause and no offset is kept, so the next new frame is mapped
// as if there had been no pause.
void StickerManager::resume(const std::string& id) {
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    if (data != nullptr && data->config != nullptr) data->config->stickerData()->paused = false;
}

bool StickerManager::paused(const std::string& id) {
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    return data != nullptr && data->config != nullptr && data->config->stickerData()->paused;
}

// Gives loop type 1 its full number of loops again as the limit for removal, and ends a pause. The
// time itself still comes from the next frame drawn.
void StickerManager::restart(const std::string& id) {
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    if (data == nullptr || data->config == nullptr) return;
    StickerData* sticker = data->config->stickerData();
    sticker->loopLimit = sticker->loopNum;
    sticker->paused = false;
}

std::string StickerManager::getStickerAtPoint(float x, float y) {
    if (mContext == nullptr) return "";
    SemaphoreGuard lock(mContext->drawLock());
    const std::vector<int> range = mContext->groupRange(LayerGroupTypeSticker);
    const std::vector<RenderLayer*> list = mContext->layers();
    const Vec2 point(x, y);
    std::lock_guard<std::mutex> guard(mMutex);
    // The range is half open and walked backwards: {3, 6} tests 5, 4, 3, so where stickers
    // overlap, the one later in the list wins. Indices outside the list are skipped.
    for (int i = range[1] - 1; i >= range[0]; --i) {
        if (i < 0 || static_cast<size_t>(i) >= list.size()) continue;
        auto* candidate = dynamic_cast<RenderAVLayer*>(list[static_cast<size_t>(i)]);
        if (candidate == nullptr || !candidate->isPointInLayerTightBoundingBox(point, false)) continue;
        // A hit counts only when the layer belongs to a known sticker, matched by layer id;
        // otherwise the search goes on below it.
        for (const auto& entry : mStickers) {
            if (entry.second->layer->layerID() == candidate->layerID()) return entry.first;
        }
    }
    return "";
}

// Called by StickerMainComp with the sticker's incoming time; sets the mapped time through
// setTimelineTime. False means there is no such sticker. True also covers a repeated frame and a
// paused sticker, where the time is left as it is.
bool StickerManager::setStickerCurrentTime(RenderComp* comp, const TimeUnit& time) {
    auto* main = dynamic_cast<StickerMainComp*>(comp);
    if (main == nullptr) return false;
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(main->name());
    if (data == nullptr || data->config == nullptr) return false;
    StickerData* s = data->config->stickerData();
    const int64_t t = time.frame();
    if (t == s->lastFrame || s->paused) return true;
    s->lastFrame = t;
    const double fps = main->frameRate();

    // Type 1 repeats the whole composition with a gap after it. With a duration of 100 and an
    // interval of 20 the period is 120, so frame 250 is loop 2 at local frame 10. Local frames 100
    // to 119 lie past the end, where nothing shows.
    if (s->loopType == 1) {
        const uint64_t period =
            static_cast<uint64_t>(static_cast<int64_t>(main->durationFrame()) + static_cast<int64_t>(s->interval));
        const uint64_t ut = static_cast<uint64_t>(t);
        const int32_t k = static_cast<int32_t>(period != 0 ? ut / period : 0);
        // With a loopLimit of 2 this first holds at frame 240. mMutex is already held, as
        // removeLocked needs; later frames may queue the id again, which the removal pass
        // tolerates.
        if (!s->loop && k >= s->loopLimit) removeLocked(main->name());
        const uint64_t local = period != 0 ? ut % period : ut;
        main->setTimelineTime(TimeUnit(static_cast<int64_t>(local), fps));
        // Replaced videos and GIFs get the start of the new loop as their offset, once per change
        // of loop: loop 2 with a period of 120 at 30 frames a second gives 240 / 30 = 8.
        if (k != s->loopIndex) {
            s->loopIndex = k;
            const double rate = data->config->frameRate();
            for (const auto& entry : data->loopSources) {
                AVSource* source = mContext->source(entry.second);
                if (source != nullptr && rate > 0) {
                    source->setOffsetTime(static_cast<double>(static_cast<uint64_t>(k) * period) / rate);
                }
            }
        }
        return true;
    }

    // The other types play an intro up to S, repeat S to E with a pause of I, then play the rest.
    // With S = 10, E = 40, I = 5 and N = 2, one round P is 35 and limit is 2 * 35 + 10 - 5 = 75:
    // the interval is taken off because none follows the last round.
    const int32_t S = s->startTime;
    const int32_t E = s->endTime;
    const int32_t I = s->interval;
    const int32_t N = s->loopNum;
    const int64_t P = static_cast<int64_t>(E - S) + I;
    const int64_t r = t - s->startFrame;
    const int32_t limit = s->loop ? 0 : static_cast<int32_t>(static_cast<int64_t>(N) * P + S - I);
    int64_t value = 0;
    if (r <= S) {
        value = r;
    } else if (s->loop || r < limit) {
        // In the example above, r = 30 gives 30, r = 42 gives 42 and is held at E = 40 for the
        // interval, and r = 45 starts again at 10. The test on P avoids a division by zero. The
        // unsigned comparison sends a negative local to E as well.
        const int64_t local = P != 0 ? S + (((r - S) % P) + P) % P : r;
        value = static_cast<uint64_t>(local) < static_cast<uint64_t>(static_cast<int64_t>(E)) ? local : E;
    } else {
        // The outro goes on from E without a jump: with C = 60 the example has end = 75 + 60 - 40
        // = 95, so r = 75 gives 40, r = 95 gives 60, and later frames stay at 60.
        const int64_t C = static_cast<int64_t>(data->config->duration());
        const int32_t end = static_cast<int32_t>(static_cast<int64_t>(limit) + C - E);
        value = r <= end ? r - limit + E : C;
    }
    main->setTimelineTime(TimeUnit(value, fps));
    return true;
}

// ---- media of replaceable assets ----

std::vector<RenderAVLayer*> StickerManager::assetLayers(const std::string& id, int index) {
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    if (data == nullptr) return {};
    auto it = data->assetLayers.find(index);
    return it != data->assetLayers.end() ? it->second : std::vector<RenderAVLayer*>();
}

// Registers a source for the file and keeps it only if it proves valid; on failure it is removed
// again and null comes back. The caller holds the draw lock and must record the key in sourceKeys,
// or remove it, since nothing else here owns it.
AVSource* StickerManager::validFileSource(const std::string& path) {
    const std::string key = mContext->createAVFileSource(path, Unique::GenerateID(), 0, "");
    AVSource* made = key.empty() ? nullptr : mContext->source(key);
    if (made != nullptr && made->isValid()) return made;
    if (!key.empty()) mContext->removeSource(key, true);
    return nullptr;
}

// Shows the file in place of asset index, fitted into a composition as large as the source shown
// now. Because the crop composition has that same size, replacing again through here keeps the
// slot's size. False leaves the layers as they were.
bool StickerManager::replaceSource(const std::string& id, std::string path, int index, bool adapt) {
    if (mContext == nullptr) return false;
    SemaphoreGuard lock(mContext->drawLock());
    const std::vector<RenderAVLayer*> users = assetLayers(id, index);
    if (users.empty()) return false;
    // The sticker's record lives while the draw lock is held: only the removal pass deletes it.
    AVSource* old = users.front()->layerSource();
    if (old == nullptr) return false;
    // The file is checked before the crop composition is made, so a failure leaves nothing behind.
    AVSource* file = validFileSource(path);
    if (file == nullptr) return false;
    // Fill takes the larger ratio: a 400 x 300 file in a 200 x 200 slot is scaled by 200 / 300
    // rather than 200 / 400, and its sides are cut.
    RenderComp* crop = ReplaceSourceManager2::createCompToCrop(mContext, old->width(false), old->height(false), file,
                                                               ReplaceSourceManager2::MediaAdaptFill);
    const std::string compKey = crop != nullptr ? mContext->createCompSource(crop, Unique::GenerateID(), "") : "";
    AVSource* shown = compKey.empty() ? nullptr : mContext->source(compKey);
    const std::vector<RenderLayer*> cropContent = crop != nullptr ? crop->layers() : std::vector<RenderLayer*>();
    auto* cropLayer = cropContent.empty() ? nullptr : dynamic_cast<RenderAVLayer*>(cropContent.front());
    // Undoes the steps made so far: the source around the composition, the composition, then the
    // file's source. The layers have not been touched yet.
    if (shown == nullptr || cropLayer == nullptr) {
        if (!compKey.empty()) mContext->removeSource(compKey, true);
        if (crop != nullptr) mContext->removeComp(crop->name(), true);
        mContext->removeSource(file->key(), true);
        return false;
    }
    // The crop composition's content repeats when the asset's layers run longer than the file.
    WyReplaceableAssetInfo attribute = shown->sourceExtraAttribute();
    attribute.loop = 1;
    shown->setSourceExtraAttribute(attribute);

    showOnLayers(users, compKey);
    const bool plays = file->fileType() == AVSource::FileTypeVideo || file->fileType() == AVSource::FileTypeGif;
    // Locked only now because assetLayers above takes mMutex itself. The new sources and the
    // composition are handed to the record here, so cleanUp removes them with the sticker.
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    data->sourceKeys.push_back(file->key());
    data->sourceKeys.push_back(compKey);
    data->comps.push_back(crop);
    data->cropLayers[index] = cropLayer;
    data->replacedPaths[index] = path;
    if (adapt && plays) {
        data->loopSources[index] = compKey;
        // The next frame of a later loop gives the new source its offset as well.
        if (data->config != nullptr && data->config->stickerData() != nullptr)
            data->config->stickerData()->loopIndex = 0;
    } else {
        // Drops the entry of an earlier video at this index, so that setStickerCurrentTime stops
        // giving offsets for it.
        data->loopSources.erase(index);
    }
    // The old source is no longer shown by these layers but stays registered; the next pass frees
    // its content.
    mUnloadKeys.push_back(old->key());
    return true;
}

// The layers show the file's own source directly, at the file's own size, so no crop layer is
// made. A missing old source is accepted here, since no slot size has to be read from it.
bool StickerManager::replaceSourceWithNoCrop(const std::string& id, std::string path, int index) {
    if (mContext == nullptr) return false;
    SemaphoreGuard lock(mContext->drawLock());
    const std::vector<RenderAVLayer*> users = assetLayers(id, index);
    if (users.empty()) return false;
    AVSource* old = users.front()->layerSource();
    AVSource* file = validFileSource(path);
    if (file == nullptr) return false;
    showOnLayers(users, file->key());
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    data->sourceKeys.push_back(file->key());
    data->replacedPaths[index] = path;
    if (old != nullptr) mUnloadKeys.push_back(old->key());
    return true;
}

RenderAVLayer* StickerManager::getCropLayer(const std::string& id, int index) {
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    // Null until replaceSource has made a crop composition for this index.
    if (data == nullptr) return nullptr;
    auto it = data->cropLayers.find(index);
    return it != data->cropLayers.end() ? it->second : nullptr;
}

bool StickerManager::getCropLayerTransform(const std::string& id, int index, Mat4& crop, Mat4& full) {
    if (mContext == nullptr) return false;
    SemaphoreGuard lock(mContext->drawLock());
    // The record cannot go while the draw lock is held: only the removal pass deletes it.
    RenderAVLayer* cropLayer = getCropLayer(id, index);
    // These lookups lock mMutex one at a time, which is why only the draw lock is held across
    // them.
    RenderAVLayer* stickerLayer = layer(id);
    if (cropLayer == nullptr || stickerLayer == nullptr) return false;
    const std::vector<RenderAVLayer*> users = assetLayers(id, index);
    crop = cropLayer->getAETransform(0, false);
    const Mat4 asset = users.empty() ? Mat4() : users.front()->getWorldAETransformNoCollapse(0, false);
    // Chains the file's layer in the crop composition, the asset's layer in the sticker and the
    // sticker's layer in the host, all at time 0. When several layers show the asset, the first
    // one stands for all.
    full = stickerLayer->getAETransform(0, false) * asset * crop;
    return true;
}

bool StickerManager::setCropLayerTransform(const std::string& id, int index, Mat4 matrix) {
    if (mContext == nullptr) return false;
    SemaphoreGuard lock(mContext->drawLock());
    RenderAVLayer* cropLayer = getCropLayer(id, index);
    if (cropLayer == nullptr) return false;
    Vec3 position;
    Vec3 scale;
    Quaternion rotation;
    // The anchor is kept and passed in, so the position found belongs to that anchor and the layer
    // ends up where the matrix puts it.
    matrix.decompose(cropLayer->getAnchor(0), position, rotation, scale);
    Euler angles;
    angles.setWithQuaternion(rotation, Euler::Keep);
    // Only the turn in the picture plane is kept: the crop layer is flat.
    cropLayer->setPositionAtTime(position, 0);
    cropLayer->setScaleAtTime(scale, 0);
    // The layer takes degrees, so an angle of 0.5 radians is written as about 28.65.
    cropLayer->setRotationAtTime(Vec3(0.0f, 0.0f, angles.z * 57.29578f), 0);
    // The crop composition has to be marked, or its earlier picture could be shown again with the
    // old transform.
    if (RenderComp* parent = cropLayer->parentComp()) parent->markContentDirty(true);
    return true;
}

std::map<int, std::string> StickerManager::getReplacedSourcePaths(const std::string& id) {
    if (mContext == nullptr) return {};
    SemaphoreGuard lock(mContext->drawLock());
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    // A copy, so the caller can read it after the locks are gone. It holds the last path set for
    // each index by either replace method; untouched assets are absent.
    return data != nullptr ? data->replacedPaths : std::map<int, std::string>();
}

int StickerManager::getReplaceableAssetCount(const std::string& id) {
    if (mContext == nullptr) return 0;
    SemaphoreGuard lock(mContext->drawLock());
    std::lock_guard<std::mutex> guard(mMutex);
    StickerRenderData* data = find(id);
    // Counts the template's replaceable assets, including those that no layer shows.
    return data != nullptr ? static_cast<int>(data->assetLayers.size()) : 0;
}

}  // namespace Orrin::Core
