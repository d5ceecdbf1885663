/*
 * Runs an editing session as its root composite: it builds the engine config and renderer, owns
 * the nested composites, and turns the whole session into project JSON and back. loadFromJson()
 * checks a document before it releases anything, loadDocument() then rebuilds the session from it,
 * and a refusal noted during the rebuild leaves an empty project. Released objects go through the
 * queue of context-safe tasks, which draw() and clean() run. mRender is null between clean() and
 * initEdit(), which is why so many methods test it.
 */
#include "edit/KyEditManagerInternal.h"

#include <rapidjson/pointer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "edit/KyAudioManagerImpl.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/KyMemberRules.h"
#include "edit/KyPackage.h"
#include "edit/KyTimeSeekPredictor.h"
#include "edit/WyEditRender.h"
#include "edit/public/KyWYKeyFrameData.h"
#include "foundation/CoreLog.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLFrameBufferManager.h"
#include "source/SourceManager.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "template/filecodec/md5.h"

namespace KyEdit {

using Orrin::Core::Color;

// Factor from the saved width to the current one: saved at 1280 and loaded at 1920 it is 1.5.
// Without a saved width it is 1.0, which also avoids a division by zero.
double KyEditManagerInternal::KyJsonLoadAttr::scaleX(int32_t currentWidth) const {
    return savedWidth > 0 ? static_cast<double>(currentWidth) / savedWidth : 1.0;
}

double KyEditManagerInternal::KyJsonLoadAttr::scaleY(int32_t currentHeight) const {
    return savedHeight > 0 ? static_cast<double>(currentHeight) / savedHeight : 1.0;
}

// The base class gets this pointer before the members of this class exist. Its constructor may
// keep the pointer but must not reach through it to the options, the renderer or the composites.
KyEditManagerInternal::KyEditManagerInternal(const KyWYOptions& options, bool outputFlip, unsigned customOutputTexture,
                                             int customOutputFramebuffer)
    : KyCompositeImpl(this),
      mOutputFlip(outputFlip),
      mCustomOutputTexture(customOutputTexture),
      mCustomOutputFramebuffer(customOutputFramebuffer),
      mOptions(options) {
    mAudioExtraData.enabled = true;
    initEdit();
}

// Ends with a usable session whatever the text holds: an empty or unreadable text gives an empty
// project, and a refused document makes loadFromJson() set one up. mLoadError keeps the reason.
KyEditManagerInternal::KyEditManagerInternal(const KyWYOptions& options, const std::string& json, bool outputFlip,
                                             unsigned customOutputTexture, int customOutputFramebuffer)
    : KyCompositeImpl(this),
      mOutputFlip(outputFlip),
      mCustomOutputTexture(customOutputTexture),
      mCustomOutputFramebuffer(customOutputFramebuffer),
      mOptions(options) {
    mAudioExtraData.enabled = true;
    // An empty text is no document: the session starts empty, as without one.
    rapidjson::Document doc;
    if (json.empty() || !parseDocument(json, doc)) {
        if (!json.empty()) WYLogWarn("KyWYEditManager:parse json failed! %s", mLoadError.c_str());
        initEdit();
        return;
    }
    loadFromJson(static_cast<const rapidjson::Value&>(doc));
    publishSound();
}

// Clears what the previous attempt reported, then accepts the text only if it parses and its root
// is an object. The caller's document must outlive the load, because resource entries are kept as
// pointers into it while loading.
bool KyEditManagerInternal::parseDocument(const std::string& text, rapidjson::Document& doc) {
    mLoadError.clear();
    mUnusable.clear();
    if (!Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size(), mLoadError)) return false;
    if (!doc.IsObject()) {
        mLoadError = "the project is not a JSON object";
        return false;
    }
    return true;
}

KyEditManagerInternal::~KyEditManagerInternal() {
    // The tracks and composites go while the audio manager still exists. clean() itself leaves
    // that manager alone, since a reload calls clean() too and goes on using it.
    clean();
    mAudioManager.reset();
}

// Builds config, renderer and seek predictor from the options. The settings go into the config
// before the renderer is made from it, and the session must have been cleaned or be new, as the
// members are simply replaced.
void KyEditManagerInternal::initEdit() {
    const int width = mOptions.width(false);
    const int height = mOptions.height(false);
    WYLogInfo("Init KyEditManagerInternal, w: %d, h: %d, fps : %d", width, height, mOptions.fps());
    mConfig = std::make_unique<Orrin::Core::Config>(width, height, static_cast<double>(mOptions.fps()), 1, kRootId,
                                                    Orrin::Core::TemplateGenerated);
    if (mOptions.sourceManagerEnabled()) {
        mConfig->getSettings()->enableSourceCache(true);
        mConfig->getSettings()->setSourceCacheSize(mOptions.sourceManagerCacheBytes());
    }
    if (!mOptions.defaultFont().empty()) Orrin::Core::RenderSettings::setDefaultFont(mOptions.defaultFont());
    // The engine's own audio stays off; the session's sound is published through the audio
    // manager.
    mConfig->getSettings()->setAudioEnable(false);
    // The preview scale is the engine's resolution ratio: every pass draws at the scaled size,
    // while the project keeps its edit size and coordinates.
    mConfig->getSettings()->setResolutionRatio(mOptions.previewScale());
    auto render = std::make_unique<WyEditRender>(this, mConfig.get(), mOutputFlip, mCustomOutputTexture,
                                                 mCustomOutputFramebuffer);
    // The composite takes the plain pointer before the next line moves the ownership. The move
    // does not change the address, so the pointer stays good until mRender is reset.
    setCurrentComp(render.get());
    mRender = std::move(render);
    // The GL context and the background colour are kept in the manager because a reload replaces
    // the renderer; each new one is given them again here.
    mRender->setGLContext(mGlContext);
    mRender->setBackgroundColor(mBackgroundColor);
    if (mOptions.sourceManagerEnabled()) {
        mRender->createSourceManager();
        mRender->startSourceManager();
    }
    // The predictor starts with a length of 0; setDurationInFrame() tells it the real one.
    mSeekPredictor = std::make_unique<KyTimeSeekPredictor>(static_cast<float>(mOptions.fps()), 0, false);
}

// Made on the first call, and null as long as the options leave audio off, so callers have to test
// the result.
KyAudioManagerImpl* KyEditManagerInternal::audioManager() {
    if (!mAudioManager && mOptions.audioManagerEnabled()) mAudioManager = std::make_unique<KyAudioManagerImpl>(this);
    return mAudioManager.get();
}

void KyEditManagerInternal::setBackgroundColor(const Color& color) {
    // Held as the project writes it (8 bits a channel): the session draws the colour a save of it
    // gives back, not one a load of its save would draw a shade apart.
    mBackgroundColor = Color(color.toHexString(true));
    if (mRender) mRender->setBackgroundColor(mBackgroundColor);
}

void KyEditManagerInternal::setGLContext(void* context) {
    mGlContext = context;
    if (mRender) mRender->setGLContext(context);
}

void* KyEditManagerInternal::getGLContext() const { return mRender ? mRender->glContext() : nullptr; }

void KyEditManagerInternal::setOutputTexture(unsigned texture) {
    if (!mRender) return;
    // Remembered besides being applied, so that a renderer built by a later initEdit() is given
    // the same texture.
    mCustomOutputTexture = texture;
    if (mRender->flipPass() != nullptr) mRender->flipPass()->setCustomOutput(texture);
}

void KyEditManagerInternal::setDrawToTextureFirst(bool first) {
    if (mRender) mRender->setDrawFinalToReadTextureFirst(first);
}

Orrin::Core::Semaphore* KyEditManagerInternal::drawLock() { return mRender ? mRender->drawLock() : nullptr; }

// Makes the target that holds the finished picture the current one: the flip pass's target when
// that pass is on and draws to a custom output, otherwise the renderer's. endReadContent() pops it
// again, so the calls belong in pairs.
void KyEditManagerInternal::beginReadContent() {
    if (!mRender || !mRender->isValid()) return;
    Orrin::Core::FullScreenRenderPass* flip = mRender->flipPass();
    if (mRender->flipPassEnabled() && flip != nullptr && flip->useCustomOutputDestination()) {
        mRender->frameBufferManager()->pushDestination(flip->getDestination());
    } else {
        mRender->frameBufferManager()->pushDestination(mRender->getDestination());
    }
}

void KyEditManagerInternal::endReadContent() {
    if (mRender) mRender->frameBufferManager()->popDestination(false);
}

// Moves the compositions to a frame, while setCurrentFrame() merely stores the number. The source
// cache hears of the frame first, then of the one predicted to follow.
bool KyEditManagerInternal::setEditorCurrentFrame(int64_t frame) {
    if (mRender && mRender->sourceManager() != nullptr && mSeekPredictor) {
        Orrin::Core::SourceManager* cache = mRender->sourceManager();
        cache->setFrameIndex(frame);
        mSeekPredictor->updateFrame(frame);
        // These defaults mean no prediction and the current frame, which the cache receives if the
        // predictor leaves them as they are.
        WyAssetTimeSeekPredictMode mode = KyTimeSeekPredictor::kNoPrediction;
        int64_t index = frame;
        mSeekPredictor->predictFrame(&mode, &index);
        cache->setPredictMode(mode);
        cache->setPredictIndex(index);
    }
    return KyCompositeImpl::setCurrentFrame(frame);
}

void KyEditManagerInternal::draw() {
    {
        // The deferred deletions change the document (the track tables, the sound's records, the
        // compositions' content): they wait for, and hold off, the host's document calls.
        Orrin::Core::SemaphoreGuard document(drawLock());
        // The frame is read once from the atomic here, so a seek that arrives later takes effect
        // at the next draw.
        setEditorCurrentFrame(mCurrentFrame.load());
        forceClearContextSafeTasks();
        // Published after the deletions have run, so the sound no longer holds tracks released by
        // them.
        publishSound();
    }
    if (mRender) mRender->draw(Orrin::Core::GLTexture());
}

void KyEditManagerInternal::publishSound() {
    // Uses the member and not audioManager(), which would create a manager for a session that
    // never asked for sound.
    if (mAudioManager) mAudioManager->publish();
}

// Stores the frame to show, kept from 0 to the last frame. The result tells whether the request
// was in range, not whether anything was stored: an out-of-range request stores the nearest end
// and returns false.
bool KyEditManagerInternal::setCurrentFrame(int64_t frame) {
    if (frame < 0) {
        mCurrentFrame.store(0);
        return false;
    }
    // Without a length the placeholder frame is still the one a session shows and may seek to.
    const int64_t count = KyCompositeImpl::frames();
    if (frame < count) {
        mCurrentFrame.store(frame);
        return true;
    }
    // With 100 frames, a request for 100 stores 99. With none, count - 1 would be -1, so 0 is
    // stored.
    mCurrentFrame.store(std::max<int64_t>(count - 1, 0));
    return false;
}

bool KyEditManagerInternal::setCurrentTime(double seconds) {
    return setCurrentFrame(Orrin::Core::WySeconds2Frames(seconds, fps(), false));
}

// At the last frame this returns false and stays there, so a loop that steps until false visits
// the frames up to the end.
bool KyEditManagerInternal::stepForward() { return setCurrentFrame(currentFrame() + 1); }

// Reports 0 until a length has been set, although the base class may count a placeholder frame.
// setCurrentFrame() therefore asks the base class directly.
int64_t KyEditManagerInternal::frames() { return mLengthSet ? KyCompositeImpl::frames() : 0; }

void KyEditManagerInternal::setDurationInFrame(int64_t frames) {
    mLengthSet = true;
    // A negative length is raised to 0 before the cast, since -1 as an unsigned 64-bit number
    // would be an enormous length.
    if (mSeekPredictor) mSeekPredictor->updateDuration(static_cast<uint64_t>(std::max<int64_t>(frames, 0)));
    KyCompositeImpl::setDurationInFrame(frames);
}

// Puts off work until the next draw() or clean(). The mutex guards the list alone, so a task may
// be queued while others run.
void KyEditManagerInternal::addContextSafeTask(const ContextSafeTask& task) {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    mContextSafeTasks.push_back(task);
}

void KyEditManagerInternal::forceClearContextSafeTasks() {
    // The list is taken out and run unlocked, so that a task may queue another (which waits for
    // the next run) without deadlocking on the non-recursive mutex.
    std::list<ContextSafeTask> tasks;
    {
        std::lock_guard<std::mutex> lock(mTaskMutex);
        tasks.swap(mContextSafeTasks);
    }
    // Tasks run in the order they were queued. deleteComposite() relies on this to have the tracks
    // that show a composite released before the composite.
    for (ContextSafeTask& task : tasks) {
        if (task) task();
    }
}

// Both sides must lie from 1 to kMaxSide and a renderer must exist. The new composite takes the
// session's frame rate and belongs to the session; the returned pointer is not the caller's to
// free.
KyCompositeImpl* KyEditManagerInternal::createComposite(int width, int height, int64_t frames, KyWY_ERROR_CODE* error) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !mRender) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    auto composite = std::make_unique<KyCompositeImpl>(this, width, height, fps(), frames);
    return enterComposite(std::move(composite));
}

KyCompositeImpl* KyEditManagerInternal::createComposite(int64_t frames, KyWY_ERROR_CODE* error) {
    if (!mRender) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    auto composite = std::make_unique<KyCompositeImpl>(this, frames);
    return enterComposite(std::move(composite));
}

KyCompositeImpl* KyEditManagerInternal::createCompositeFromJson(const rapidjson::Value& json, KyWY_ERROR_CODE* error) {
    auto composite = std::make_unique<KyCompositeImpl>(this);
    composite->loadShellFromJson(json);
    // A shell without a composition cannot hold tracks, so the content is not read for it.
    if (composite->renderComp() == nullptr) {
        KySetError(error, KyWY_ERROR_FAILED);
        return nullptr;
    }
    composite->loadContentFromJson(json);
    // The composite enters the session after its content is loaded. An id that is already taken
    // therefore shows up only here, and the composite is dropped with the tracks it has just made.
    KyCompositeImpl* entered = enterComposite(std::move(composite));
    if (entered == nullptr) KySetError(error, KyWY_ERROR_FAILED);
    return entered;
}

// Hands the composite over to the session under its uuid. On success the pointer stays valid until
// deleteComposite() or clean(); when the id belongs to the root or to another composite, the
// result is null.
KyCompositeImpl* KyEditManagerInternal::enterComposite(std::unique_ptr<KyCompositeImpl> composite) {
    KyCompositeImpl* result = composite.get();
    const std::string id = result->uuid();
    // Replacing a composite would free one that tracks and the loader still point at.
    if (id == uuid() || !mComposites.try_emplace(id, std::move(composite)).second) {
        WYLogError("composite id \"%s\" is taken; the second composite is dropped", id.c_str());
        refuseLoad("two composites have the id \"" + id + "\"");
        // The composite is still owned here: the root's id skips try_emplace, and try_emplace
        // leaves its argument unmoved when the key exists.
        std::shared_ptr<KyCompositeImpl> held(std::move(composite));
        // The queue copies its tasks, so the lambda needs a copyable owner; a unique_ptr could not
        // be captured this way. The release then waits for the next run of the queue.
        addContextSafeTask([held]() mutable { held.reset(); });
        return nullptr;
    }
    return result;
}

KyCompositeImpl* KyEditManagerInternal::composite(const std::string& id) {
    auto it = mComposites.find(id);
    return it != mComposites.end() ? it->second.get() : nullptr;
}

// Picks the one sound window of a nested composite that several tracks may show. The first player
// with an enabled window wins, looking in the root and then in the other composites; if there is
// none, the composite is silenced.
void KyEditManagerInternal::updateNestedWindow(KyCompositeImpl* nested) {
    // The root is always element 0, so the search below starts at the second element and looks
    // among the nested composites alone.
    std::vector<KyCompositeImpl*> owners{this};
    for (auto& [id, composite] : mComposites) owners.push_back(composite.get());
    // A composite deleted from the session has no window to keep.
    if (std::find(owners.begin() + 1, owners.end(), nested) == owners.end()) return;
    for (KyCompositeImpl* owner : owners) {
        for (KyMediaTrackImpl* player : owner->playersOf(nested)) {
            const KyAudioExtraData window = player->nestedWindow();
            if (!window.enabled) continue;
            nested->setAudioExtraData(window);
            return;
        }
    }
    // Reached when no player has an enabled window, for instance after the last track that showed
    // the composite was deleted.
    KyAudioExtraData silent;
    silent.enabled = false;
    nested->setAudioExtraData(silent);
}

void KyEditManagerInternal::followNestedLength(KyCompositeImpl* nested) {
    std::vector<KyCompositeImpl*> owners{this};
    for (auto& [id, composite] : mComposites) owners.push_back(composite.get());
    // A composite not (or no longer) in the session is played by no track.
    if (std::find(owners.begin() + 1, owners.end(), nested) == owners.end()) return;
    for (KyCompositeImpl* owner : owners) {
        // Unlike the sound window, of which there is one, the length concerns each track that
        // plays the composite, so the loop does not stop at the first.
        for (KyMediaTrackImpl* player : owner->playersOf(nested)) player->followNestedLength();
    }
}

void KyEditManagerInternal::deleteComposite(const std::string& id) {
    auto it = mComposites.find(id);
    if (it == mComposites.end()) return;
    // Taken out of the map before the owners are collected, so the composite is not among them,
    // and composite() no longer finds its id while its tracks are being deleted.
    std::shared_ptr<KyCompositeImpl> held(std::move(it->second));
    mComposites.erase(it);
    // A track that shows the composite would draw a composition that is gone; a save of the
    // session cannot name it either, and its load leaves such a track out. The session does the
    // same now: every track that shows it, at any level, is deleted (queued before the composite,
    // so that it is released first).
    std::vector<KyCompositeImpl*> owners{this};
    for (auto& [otherId, composite] : mComposites) owners.push_back(composite.get());
    for (KyCompositeImpl* owner : owners) {
        for (KyMediaTrackImpl* player : owner->playersOf(held.get())) owner->deleteTrack(player->trackId());
    }
    // The composites it played sound through another track that plays them, or not at all.
    std::set<KyCompositeImpl*> played;
    for (const KyCompositeImpl* other : owners) {
        // The root is not in the map of nested composites, so it has no window to choose.
        if (other == this) continue;
        for (KyMediaTrackImpl* player : held->playersOf(other)) {
            if (KyCompositeImpl* nested = player->nestedComposite()) played.insert(nested);
        }
    }
    // Runs after the composite has left the map, so its own tracks no longer count as players when
    // the new window is chosen.
    for (KyCompositeImpl* nested : played) updateNestedWindow(nested);
    // Queued behind the track deletions above; the lambda's copy keeps the composite alive until
    // then.
    addContextSafeTask([held]() mutable { held.reset(); });
}

// Changes the size by saving the session to text and loading that text at the new size, so the
// loader does the rescaling. Pointers to tracks and composites from before the call are dead
// afterwards. With force set, the rebuild happens even at an unchanged size.
bool KyEditManagerInternal::resetEditSize(int width, int height, bool force) {
    if (!force && width == mOptions.width(false) && height == mOptions.height(false)) return false;
    const std::string text = toJson();
    rapidjson::Document doc;
    if (!parseDocument(text, doc)) return false;
    // Must follow toJson(): the text has to carry the old size. Going from 1280x720 to 1920x1080,
    // the loader then finds 1280 saved and 1920 current, and scales by 1.5.
    mOptions.setSize(std::clamp(width, 0, kMaxSide), std::clamp(height, 0, kMaxSide));
    loadFromJson(static_cast<const rapidjson::Value&>(doc));
    publishSound();
    return true;
}

bool KyEditManagerInternal::exportVideo(const std::string&, float) {
    WYLogError("Not support for ios!");
    return false;
}

std::string KyEditManagerInternal::toJson() {
    rapidjson::StringBuffer buffer;
    KyJsonWriter writer(buffer);
    toJson(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void KyEditManagerInternal::toJson(KyJsonWriter& writer) {
    // mResources is a work list for one save. The composites add to it through addResource() while
    // they write themselves, and it holds pointers it does not own, so it is emptied before and
    // after.
    mResources.clear();
    writer.StartObject();
    writer.Key("options");
    writer.StartObject();
    writer.Key("width");
    writer.Int(mOptions.width(false));
    writer.Key("height");
    writer.Int(mOptions.height(false));
    writer.Key("fps");
    writer.Int(mOptions.fps());
    writer.Key("audio");
    writer.Bool(mOptions.audioManagerEnabled());
    writer.Key("font");
    writer.String(mOptions.defaultFont());
    writer.Key("scale");
    writer.Int(mOptions.previewScale());
    writer.Key("cache");
    writer.Bool(mOptions.sourceManagerEnabled());
    writer.Key("cahce_s");
    writer.Int(mOptions.sourceManagerCacheSize());
    writer.EndObject();
    writer.Key("bg");
    writer.String(mBackgroundColor.toHexString(true));
    writer.Key("composite");
    writer.StartArray();
    for (auto& [id, composite] : mComposites) composite->toJson(writer);
    writer.EndArray();
    writer.Key("base");
    KyCompositeImpl::toJson(writer);
    // Has to come after the composites and the base: before they are written, the list of the
    // resources they use is not complete.
    writer.Key("resources");
    writer.StartArray();
    for (auto& [linkId, resource] : mResources) KyUtilTools::resourceToJson(resource->data(), &linkId, writer);
    writer.EndArray();
    writer.EndObject();
    mResources.clear();
}

// Registers a resource for the save under way and returns the link id by which a track or effect
// names it. The id comes from the first thing that identifies the resource: its package uuid, its
// path, its composite, and failing these a generated id. The resource must live until the save
// ends.
std::string KyEditManagerInternal::addResource(const KyWYResource* resource) {
    if (resource == nullptr) return std::string();
    if (!resource->packageUUid().empty()) {
        // emplace keeps an entry that is already there, so two resources with the same package
        // uuid are written once.
        mResources.emplace(resource->packageUUid(), resource);
        return resource->packageUUid();
    }
    if (!resource->resourcePath().empty()) {
        // A path listed earlier gives back the link id of that entry, even when the entry was
        // filed under a package uuid. The file is then described once.
        for (auto& [linkId, entry] : mResources) {
            if (entry->resourcePath() == resource->resourcePath()) return linkId;
        }
        // The hash depends on the path alone, so the same path gets the same link id in each save.
        const std::string linkId = MD5(resource->resourcePath()).toStr();
        mResources.emplace(linkId, resource);
        return linkId;
    }
    if (resource->resourceType() == KyWYResourceTypeComposite) {
        mResources.emplace(resource->compositeId(), resource);
        return resource->compositeId();
    }
    // Nothing identifies this resource, so each call makes an entry of its own, even for the same
    // object.
    const std::string linkId = Orrin::Core::Unique::GenerateID();
    mResources.emplace(linkId, resource);
    return linkId;
}

// Turns a link id into a resource while a document loads. Each entry is made on first use and then
// shared by the objects that name it. The manager owns the result and drops it when the load ends,
// so the pointer must not be kept beyond that.
KyWYResource* KyEditManagerInternal::getResource(const std::string& linkId) {
    auto it = mOwnedResources.find(linkId);
    if (it != mOwnedResources.end()) return it->second.get();
    auto entry = mResourceEntries.find(linkId);
    if (entry == mResourceEntries.end()) {
        // A link no entry backs would leave its track or effect out of every picture.
        refuseLoad((mLoadingTrack.empty() ? std::string("an object") : mLoadingTrack) +
                   ": the member \"pack\" names the resource \"" + linkId +
                   "\", which the member \"resources\" of the project does not list");
        return nullptr;
    }
    // The entry is still a pointer into the JSON document, which is why the document has to stay
    // alive during the load.
    auto made = std::make_unique<KyWYResource>(KyPackage::createResourceFromJson(*entry->second, this));
    return mOwnedResources.emplace(linkId, std::move(made)).first->second.get();
}

void KyEditManagerInternal::refuseLoad(const std::string& why) {
    // Outside a load there is no document to refuse: enterComposite() also reports here when a
    // call of the host brings in a composite, and mLoadError then stays as it was.
    if (!mLoading) return;
    WYLogError("project refused: %s", why.c_str());
    // The first reason is kept, as later ones often follow from it. A non-empty mLoadError is also
    // the sign by which the loader stops.
    if (mLoadError.empty()) mLoadError = why;
}

// Collects a resource that cannot be used without refusing the project. The result is false
// outside a load, which tells the caller that nothing was recorded.
bool KyEditManagerInternal::noteUnusableResource(int32_t type, const std::string& path, const std::string& reason) {
    if (!mLoading) return false;
    // Only the first kUnusableLogLines resources get a log line each; loadFromJson() logs the
    // number of the rest at the end.
    if (mUnusable.size() < kUnusableLogLines) {
        WYLogWarn("resource unusable: %s: %s", path.c_str(), reason.c_str());
    }
    mUnusable.push_back(KyWYUnusableResource{type, path, reason});
    return true;
}

KyWYResource KyEditManagerInternal::audioResource(const std::string& path) {
    if (!mLoading) return KyWYResource(KyWYResourceTypeAudioFile, path);
    // During a load, a path is turned into a resource once and copied after that: ten tracks on
    // one file build it a single time. Outside a load each call builds it afresh, so a changed
    // file is seen.
    auto found = mAudioProbes.find(path);
    if (found == mAudioProbes.end()) {
        found = mAudioProbes.emplace(path, KyWYResource(KyWYResourceTypeAudioFile, path)).first;
    }
    return found->second;
}

// A text that does not parse leaves the session untouched. Past that point the result depends on
// mLoadError, and the sound is published in either case, because a refused load can have emptied
// the session.
bool KyEditManagerInternal::loadFromJson(const std::string& text) {
    rapidjson::Document doc;
    if (!parseDocument(text, doc)) {
        WYLogError("project refused: %s", mLoadError.c_str());
        return false;
    }
    loadFromJson(static_cast<const rapidjson::Value&>(doc));
    publishSound();
    return mLoadError.empty();
}

namespace {
// A length in seconds as a message gives it. A document's length may lie beyond any integer (a
// rate near 0, a frame count near 2^63) or beyond any double: it is written as a number of
// significant digits then, never converted to an integer.
std::string lengthText(double seconds) {
    char text[64];
    // Infinity can come from a valid count: 1 frame at a rate of 1e-310 is 1e310 s, beyond the
    // largest double.
    if (!std::isfinite(seconds)) {
        std::snprintf(text, sizeof text, "more than %.6g s", std::numeric_limits<double>::max());
    } else if (std::fabs(seconds) < 1e15) {
        // Below 1e15 a double still holds whole numbers exactly, so the digits printed are true
        // ones; 90000.7 reads "90000 s".
        std::snprintf(text, sizeof text, "%.0f s", std::floor(seconds));
    } else {
        std::snprintf(text, sizeof text, "%.6g s", seconds);
    }
    return text;
}
}  // namespace

// Names a track in messages by its place, counted from 1, and by its id if it has one: index 2
// with the id "a1" gives track 3 ("a1") of the place passed in.
std::string KyEditManagerInternal::trackLabel(const rapidjson::Value& track, size_t index, const std::string& where) {
    const rapidjson::Value* holder = &track;
    const rapidjson::Value* type = track.IsObject() ? Orrin::Core::JsonUtil::member(track, "type") : nullptr;
    int kind = 0;
    if (type != nullptr && Orrin::Core::JsonUtil::toInt(*type, kind) && kind != KyWYTrackTypeAudio) {
        // A visual track keeps its id in "base", an audio track at its own top level. With no
        // readable type, the top level is tried.
        holder = Orrin::Core::JsonUtil::getObject(track, "base");
    }
    std::string id;
    if (holder == nullptr || !holder->IsObject() || !Orrin::Core::JsonUtil::getString(*holder, "id", id)) {
        id.clear();
    }
    return "track " + std::to_string(index + 1) + (id.empty() ? std::string() : " (\"" + id + "\")") + " of " + where;
}

std::string KyEditManagerInternal::optionsProblem(const rapidjson::Value& json) {
    // The session's own size and rate come first; the document has to supply them only where the
    // session has none.
    const bool noSize = mOptions.width(false) == 0 || mOptions.height(false) == 0;
    const bool noRate = mOptions.fps() == 0;
    if (!noSize && !noRate) return {};
    // A document without tracks draws nothing and loads into any session (the save of a session
    // without a size is one); tracks need a size and a rate to be made.
    auto holdsTracks = [](const rapidjson::Value* c) {
        const rapidjson::Value* tracks = c != nullptr ? Orrin::Core::JsonUtil::getArray(*c, "tracks") : nullptr;
        return tracks != nullptr && !tracks->Empty();
    };
    bool tracks = holdsTracks(Orrin::Core::JsonUtil::getObject(json, "base"));
    if (const rapidjson::Value* composites = Orrin::Core::JsonUtil::getArray(json, "composite")) {
        for (const rapidjson::Value& c : composites->GetArray()) tracks = tracks || holdsTracks(&c);
    }
    if (!tracks) return {};
    const rapidjson::Value* options = Orrin::Core::JsonUtil::getObject(json, "options");
    // Both may be lacking, but a message names one fault, and the size goes first.
    if (options == nullptr) {
        return "the member \"options\" is missing: the project has no " + std::string(noSize ? "size" : "frame rate");
    }
    auto problem = [options](const char* name, const char* what) {
        const rapidjson::Value* given = Orrin::Core::JsonUtil::member(*options, name);
        return "the member \"" + std::string(name) + "\" of \"options\" is " +
               (given != nullptr ? Orrin::Core::JsonUtil::shortText(*given) : std::string("missing")) +
               ": the project has no " + what;
    };
    if (noSize) {
        // The first side at fault is named, whether it is absent, no whole number, or not above 0.
        for (const char* side : {"width", "height"}) {
            const rapidjson::Value* given = Orrin::Core::JsonUtil::member(*options, side);
            int value = 0;
            if (given == nullptr || !Orrin::Core::JsonUtil::toInt(*given, value, side) || value <= 0) {
                return problem(side, "size");
            }
        }
    }
    // The rate is read with the say flag off, since a failure is reported through the returned
    // text.
    if (noRate && savedFps(json, false) <= 0) {
        return problem("fps", "frame rate") + " (a rate of 1 to " + std::to_string(KyWYOptions::kMaxFps) +
               " frames a second is needed)";
    }
    // Reached when the document fills the gap, for instance a session without a size and options
    // of 1920x1080, which loadDocument() then adopts.
    return {};
}

// Checks one track before anything is built from it and returns the first problem as text, or an
// empty text. The steps run only while no problem has been found, so a later check never hides an
// earlier one. In the rules, a number after the two bounds is how many values the member holds,
// such as 6 for "mat".
std::string KyEditManagerInternal::trackMemberProblem(const rapidjson::Value& track, int kind,
                                                      const std::string& label) {
    constexpr double kTime = kMaxProjectSeconds;
    // Positions and sizes in pixels, scales and turns: far beyond any picture, short of overflowing a float.
    constexpr double kPlace = 1e6;
    constexpr int kOther = -1;
    // Absent members named here are a matter for a warning, not a refusal, while those gathered in
    // the list called optional below are not mentioned at all.
    std::vector<std::string> missing;
    std::string why;
    if (kind == KyWYTrackTypeAudio) {
        why = KyMemberRules::check(track,
                                   {{"start", -kTime, kTime},
                                    {"offset", -kTime, kTime},
                                    {"dur", 0.0, kTime},
                                    {"vol", 0.0, 1000.0},
                                    {"fade_in", 0.0, kTime},
                                    {"fade_out", 0.0, kTime},
                                    {"speed", KyMediaTrackImpl::kMinSpeed, KyMediaTrackImpl::kMaxSpeed},
                                    {"pitch", 0.0, 100.0},
                                    {"enable", 0, 0, kOther},
                                    {"loop", 0, 0, kOther}},
                                   label, missing);
        // Asked after the bounds, so a track with a bad number and no resource is reported for the
        // number.
        if (why.empty()) why = resourceLinkProblem(track, "\"pack\"", "an audio track", label);
    } else {
        const rapidjson::Value* base = Orrin::Core::JsonUtil::getObject(track, "base");
        if (base == nullptr) return {};  // the track loader says so
        if (kind == KyWYTrackTypeMedia) {
            // Without its resource the track would be made of nothing and left out of every
            // picture, as a track naming an unlisted resource would.
            const rapidjson::Value* holder = Orrin::Core::JsonUtil::member(track, "media");
            if (holder == nullptr || !holder->IsObject()) {
                return label + ": the member \"media\" is " +
                       (holder != nullptr ? Orrin::Core::JsonUtil::shortText(*holder) : std::string("missing")) +
                       ": a media track names the resource it shows by the member \"pack\" of \"media\"";
            }
            why = resourceLinkProblem(*holder, "\"pack\" of \"media\"", "a media track", label);
            // Leaves before the bounds are looked at: a media track without its resource is
            // refused whatever its other members hold.
            if (!why.empty()) return why;
        }
        why = KyMemberRules::check(*base,
                                   {{"t_sta", -kTime, kTime},
                                    {"t_off", -kTime, kTime},
                                    {"t_dur", 0.0, kTime},
                                    {"mat", -kPlace, kPlace, 6},
                                    {"enable", 0, 0, kOther},
                                    {"loop", 0, 0, kOther},
                                    {"h_flip", 0, 0, kOther},
                                    {"v_flip", 0, 0, kOther}},
                                   label, missing);
        // Sticker and text tracks may lack this object; the checks of "speed", "audio" and the
        // rest are skipped when it is null.
        const rapidjson::Value* media = Orrin::Core::JsonUtil::getObject(track, "media");
        std::vector<std::string> optional;
        if (why.empty() && media != nullptr) {
            why = KyMemberRules::check(*media,
                                       {{"speed", KyMediaTrackImpl::kMinSpeed, KyMediaTrackImpl::kMaxSpeed},
                                        {"speed_r", 0.0, KyMediaTrackImpl::kMaxSpeed},
                                        {"freeze", -kTime, kTime}},
                                       label, optional);
        }
        const rapidjson::Value* sound = media != nullptr ? Orrin::Core::JsonUtil::getObject(*media, "audio") : nullptr;
        if (why.empty() && sound != nullptr) {
            why = KyMemberRules::check(
                *sound,
                {{"vol", 0.0, 1000.0}, {"fade_in", 0.0, kTime}, {"fade_out", 0.0, kTime}, {"pitch", 0.0, 100.0}}, label,
                optional);
        }
        const rapidjson::Value* text = Orrin::Core::JsonUtil::getObject(track, "text_o");
        const rapidjson::Value* look = text != nullptr ? Orrin::Core::JsonUtil::getObject(*text, "t_attr") : nullptr;
        if (why.empty() && look != nullptr) {
            why = KyMemberRules::check(
                *look, {{"f_size", 0.0, kPlace}, {"s_width", 0.0, kPlace}, {"tracking", -kPlace, kPlace}}, label,
                optional);
        }
        if (why.empty()) why = effectMemberProblem(*base, label);
        if (why.empty()) why = keyframeMemberProblem(*base, label);
    }
    // No warning is given for a track that is refused anyway, so the log shows the reason alone.
    if (why.empty()) KyMemberRules::warnMissing(label, missing);
    return why;
}

std::string KyEditManagerInternal::resourceLinkProblem(const rapidjson::Value& holder, const std::string& member,
                                                       const char* kind, const std::string& label) {
    const rapidjson::Value* link = Orrin::Core::JsonUtil::member(holder, "pack");
    // Only the kind of the member is tested here. Whether "resources" lists the link comes out
    // later, when getResource() looks it up during the load.
    if (link != nullptr && link->IsString()) return {};
    return label + ": the member " + member + " is " +
           (link != nullptr ? Orrin::Core::JsonUtil::shortText(*link) : std::string("missing")) + ": " + kind +
           " names its resource by a link id (a text) that the member \"resources\" of the project lists";
}

// Every effect of the track's stages (and its transition): its timing, and a filter's alpha.
std::string KyEditManagerInternal::effectMemberProblem(const rapidjson::Value& base, const std::string& label) {
    constexpr double kTime = kMaxProjectSeconds;
    // An effect's speed only divides its length: any positive one short of making it vanish.
    constexpr double kSpeed = 1e6;
    std::vector<std::string> optional;
    // Shared by the stage effects and the transition, which both keep their timing in a "base"
    // object. An effect without one passes.
    auto timing = [&](const rapidjson::Value& effect, const std::string& owner) {
        const rapidjson::Value* own = Orrin::Core::JsonUtil::getObject(effect, "base");
        std::string why =
            own == nullptr ? std::string()
                           : KyMemberRules::check(
                                 *own, {{"start", -kTime, kTime}, {"dur", 0.0, kTime}, {"speed", 1.0 / kSpeed, kSpeed}},
                                 owner, optional);
        const rapidjson::Value* filter = Orrin::Core::JsonUtil::getObject(effect, "filter");
        if (why.empty() && filter != nullptr)
            why = KyMemberRules::check(*filter, {{"alpha", 0.0, 1.0}}, owner, optional);
        return why;
    };
    // Each row gives the member that holds a stage, the array inside it, and the words for
    // messages. A new kind of effect needs a row here, or its members go unchecked.
    const struct {
        const char* stage;
        const char* list;
        const char* name;
    } stages[] = {{"g_eff", "gens", "generic effect"},
                  {"f_eff", "filters", "filter"},
                  {"v_eff", "v_effs", "video effect"},
                  {"ta_eff", "t_anims", "track animation"},
                  {"va_eff", "anims", "animation"}};
    for (const auto& stage : stages) {
        const rapidjson::Value* holder = Orrin::Core::JsonUtil::getObject(base, stage.stage);
        const rapidjson::Value* list =
            holder != nullptr ? Orrin::Core::JsonUtil::getArray(*holder, stage.list) : nullptr;
        if (list == nullptr) continue;
        rapidjson::SizeType index = 0;
        for (const rapidjson::Value& effect : list->GetArray()) {
            // Counted up before use, so messages start at 1: the second filter appears as filter 2
            // of "f_eff".
            ++index;
            const std::string why =
                timing(effect, label + ", " + stage.name + " " + std::to_string(index) + " of \"" + stage.stage + "\"");
            if (!why.empty()) return why;
        }
    }
    const rapidjson::Value* transition = Orrin::Core::JsonUtil::getObject(base, "tran");
    return transition != nullptr ? timing(*transition, label + ", its transition (\"tran\")") : std::string();
}

// Every keyframe's time and value (the value is a JSON text of its own: a number for opacity and
// rotation, two for position and scale).
std::string KyEditManagerInternal::keyframeMemberProblem(const rapidjson::Value& base, const std::string& label) {
    // Keyframe times are in milliseconds, so the 24 hours of a project become 86,400,000.
    constexpr double kMilliseconds = kMaxProjectSeconds * 1000.0;
    constexpr double kPlace = 1e6;
    const rapidjson::Value* lists = Orrin::Core::JsonUtil::getArray(base, "keyframe");
    if (lists == nullptr) return {};
    std::vector<std::string> optional;
    rapidjson::SizeType property = 0;
    for (const rapidjson::Value& list : lists->GetArray()) {
        // The place of a list in "keyframe" is the property it animates. Position and scale carry
        // two numbers per keyframe, the others one.
        const int count = property == KyWYKeyframeTypePosition || property == KyWYKeyframeTypeScale ? 2 : 0;
        const std::string owner = label + ", keyframe list " + std::to_string(property) + " of \"keyframe\"";
        // Raised before the list can be skipped below, so an unusable list still takes its place
        // and those after it keep the right property.
        ++property;
        const rapidjson::Value* map = list.IsObject() ? Orrin::Core::JsonUtil::getArray(list, "map") : nullptr;
        if (map == nullptr) continue;
        for (const rapidjson::Value& entry : map->GetArray()) {
            std::string why = KyMemberRules::check(entry, {{"time", -kMilliseconds, kMilliseconds}}, owner, optional);
            const rapidjson::Value* text = entry.IsObject() ? Orrin::Core::JsonUtil::member(entry, "value") : nullptr;
            rapidjson::Document value;
            // A value that is no text, or whose text does not parse, is passed over here; bounds
            // can be tested only on what was read.
            if (why.empty() && text != nullptr && text->IsString() &&
                Orrin::Core::JsonUtil::parse(value, text->GetString(), text->GetStringLength())) {
                why = KyMemberRules::check(value, {{"value", -kPlace, kPlace, count}}, owner, optional);
            }
            if (!why.empty()) return why;
        }
    }
    return {};
}

// Checks the members that belong to the project and its composites themselves, not to tracks:
// sizes, lengths and the background colour. The text returned names the first fault.
std::string KyEditManagerInternal::documentMemberProblem(const rapidjson::Value& json) {
    std::vector<std::string> missing;
    const double maxFps = KyWYOptions::kMaxFps;
    const rapidjson::Value* options = Orrin::Core::JsonUtil::getObject(json, "options");
    std::string why;
    if (options != nullptr) {
        // Zero is allowed for size and rate, because a session without a size can be saved;
        // optionsProblem() has already dealt with the case where tracks need them.
        why = KyMemberRules::check(*options, {{"width", 0, kMaxSide}, {"height", 0, kMaxSide}, {"fps", 0, maxFps}},
                                   "the member \"options\"", missing);
        if (!why.empty()) return why;
    }
    const rapidjson::Value* bg = Orrin::Core::JsonUtil::member(json, "bg");
    // A background of another type is refused, while a missing one only leads to the warning
    // further down.
    if (bg != nullptr && !bg->IsString()) {
        return "the member \"bg\" is " + Orrin::Core::JsonUtil::shortText(*bg) +
               ": a colour text (\"#AARRGGBB\") is needed";
    }
    std::vector<std::string> rootMissing;
    if (bg == nullptr) rootMissing.emplace_back("bg");
    const rapidjson::Value* base = Orrin::Core::JsonUtil::getObject(json, "base");
    if (base != nullptr) {
        // The base composite is the session's picture: the size and rate the options give, which
        // its own members repeat.
        why = KyMemberRules::check(*base,
                                   {{"width", 0, kMaxSide},
                                    {"height", 0, kMaxSide},
                                    {"dur_f", 0, static_cast<double>(std::numeric_limits<int64_t>::max())}},
                                   "the base composite", missing);
        if (!why.empty()) return why;
        for (const char* side : {"width", "height"}) {
            const rapidjson::Value* own = Orrin::Core::JsonUtil::member(*base, side);
            const rapidjson::Value* given =
                options != nullptr ? Orrin::Core::JsonUtil::member(*options, side) : nullptr;
            // A disagreement is logged and not refused, as the options decide. An options size of
            // 0 means none was given, so there is nothing to disagree with.
            if (own != nullptr && given != nullptr && own->IsNumber() && given->IsNumber() && given->GetDouble() > 0 &&
                own->GetDouble() != given->GetDouble()) {
                WYLogWarn(
                    "the base composite: the member \"%s\" is %s, but the member \"%s\" of \"options\" is %s: "
                    "the options' size is taken",
                    side, Orrin::Core::JsonUtil::shortText(*own).c_str(), side,
                    Orrin::Core::JsonUtil::shortText(*given).c_str());
            }
        }
    }
    KyMemberRules::warnMissing("the project", rootMissing);
    const rapidjson::Value* composites = Orrin::Core::JsonUtil::getArray(json, "composite");
    if (composites == nullptr) return {};
    for (const rapidjson::Value& c : composites->GetArray()) {
        std::string name;
        Orrin::Core::JsonUtil::getString(c, "name", name);
        // Collected because the check asks for a list, but not reported: absent members of a
        // nested composite pass in silence.
        std::vector<std::string> unused;
        // The sides start at 1 here, unlike in the options: a nested composite always needs a real
        // size, as in createComposite().
        why = KyMemberRules::check(c,
                                   {{"width", 1, kMaxSide},
                                    {"height", 1, kMaxSide},
                                    {"dur_f", 0, static_cast<double>(std::numeric_limits<int64_t>::max())}},
                                   "composite \"" + name + "\"", unused);
        if (!why.empty()) return why;
    }
    return {};
}

// Besides the bounds, the ids the document links by: composite names, track ids and resource link
// ids, each given once.
std::string KyEditManagerInternal::checkDocument(const rapidjson::Value& json) {
    // A composite without a rate of its own counts at the session's, which the document's options
    // give when the session has none (and at one frame a second without either).
    int fps = mOptions.fps();
    // The document's rate counts only when the session has none, as in loadDocument(), so lengths
    // are measured at the rate the load will use.
    if (fps <= 0) fps = savedFps(json, false);
    const double sessionFps = fps > 0 ? static_cast<double>(fps) : 1.0;
    // Read as the composite loader reads them: member by member, the last of the right kind standing
    // (a document may repeat a member).
    auto lastOf = [](const rapidjson::Value& c, const char* key, bool (*kind)(const rapidjson::Value&)) {
        const rapidjson::Value* found = nullptr;
        if (!c.IsObject()) return found;
        for (const auto& m : c.GetObject()) {
            // Goes on after a match, so with "id" given twice the second text wins. A later value
            // of the wrong kind does not displace an earlier good one.
            if (m.name == key && kind(m.value)) found = &m.value;
        }
        return found;
    };
    const auto isWhole = [](const rapidjson::Value& v) {
        int64_t whole = 0;
        return Orrin::Core::JsonUtil::toInt64(v, whole);
    };
    const auto isNumber = [](const rapidjson::Value& v) { return v.IsNumber(); };
    const auto isString = [](const rapidjson::Value& v) { return v.IsString(); };
    auto tooLong = [&lastOf, &isWhole, &isNumber, sessionFps](const rapidjson::Value& c, std::string& why) {
        const rapidjson::Value* frames = lastOf(c, "dur_f", isWhole);
        const rapidjson::Value* rate = lastOf(c, "fps", isNumber);
        int64_t count = 0;
        // An absent length, or one of 0 or less, is not too long.
        if (frames == nullptr || !Orrin::Core::JsonUtil::toInt64(*frames, count) || count <= 0) return false;
        // A rate that is 0, negative or not finite would make the division meaningless, so the
        // session's rate stands in for it.
        const double fps = rate != nullptr && rate->GetDouble() > 0.0 && std::isfinite(rate->GetDouble())
                               ? rate->GetDouble()
                               : sessionFps;
        const double seconds = static_cast<double>(count) / fps;
        // At 30 frames a second the limit of 86400 s is 2,592,000 frames; one frame more is
        // refused.
        if (seconds <= kMaxProjectSeconds) return false;
        why = "the member \"dur_f\" is " + Orrin::Core::JsonUtil::shortText(*frames) + ": it is " +
              lengthText(seconds) + " long; a project is at most " + lengthText(kMaxProjectSeconds) + " (24 hours)";
        return true;
    };
    // Track ids, as the track loaders read them: an audio track's own "id", a visual track's in
    // its "base". Groups name tracks by them and the sound mixer keys every track of the session
    // by them, so an id given twice would let the second track replace the first.
    std::set<std::string> trackIds;
    auto repeatedTrackId = [&lastOf, &isString, &trackIds](const rapidjson::Value& c, std::string& id) {
        const rapidjson::Value* tracks = c.IsObject() ? Orrin::Core::JsonUtil::getArray(c, "tracks") : nullptr;
        if (tracks == nullptr) return false;
        // The set of ids lies outside the lambda and is shared by its calls, so an id used in the
        // base and again in a nested composite is found too.
        for (const rapidjson::Value& t : tracks->GetArray()) {
            const rapidjson::Value* type = t.IsObject() ? Orrin::Core::JsonUtil::member(t, "type") : nullptr;
            int kind = 0;
            // A track without a readable type is left for trackOrGroupProblem(), which refuses it
            // with a message about the type.
            if (type == nullptr || !Orrin::Core::JsonUtil::toInt(*type, kind)) continue;
            const rapidjson::Value* holder = &t;
            if (kind != KyWYTrackTypeAudio) holder = Orrin::Core::JsonUtil::getObject(t, "base");
            const rapidjson::Value* named = holder != nullptr ? lastOf(*holder, "id", isString) : nullptr;
            if (named == nullptr) continue;
            id = Orrin::Core::JsonUtil::stringOf(*named);
            if (!trackIds.insert(id).second) return true;
        }
        return false;
    };
    // Every track of a kind the session makes, and every track in one group at most, each group
    // named once: a track the loader cannot make would be left out of every picture.
    auto trackOrGroupProblem = [&lastOf, &isString](const rapidjson::Value& c, const std::string& where) {
        const rapidjson::Value* tracks = c.IsObject() ? Orrin::Core::JsonUtil::getArray(c, "tracks") : nullptr;
        rapidjson::SizeType index = 0;
        for (const rapidjson::Value* t = tracks != nullptr ? tracks->Begin() : nullptr;
             tracks != nullptr && t != tracks->End(); ++t, ++index) {
            const rapidjson::Value* type = t->IsObject() ? Orrin::Core::JsonUtil::member(*t, "type") : nullptr;
            int kind = -1;
            // The four kinds are consecutive numbers from media (0) to audio (3), so one range
            // test covers them. kind starts at -1, outside the range.
            if (type != nullptr && Orrin::Core::JsonUtil::toInt(*type, kind) && kind >= KyWYTrackTypeMedia &&
                kind <= KyWYTrackTypeAudio) {
                if (std::string why = trackMemberProblem(*t, kind, trackLabel(*t, index, where)); !why.empty()) {
                    return why;
                }
                continue;
            }
            return trackLabel(*t, index, where) + ": the member \"type\" is " +
                   (type != nullptr ? Orrin::Core::JsonUtil::shortText(*type) : std::string("missing")) +
                   ", which names no kind of track (0 media, 1 sticker, 2 text, 3 audio)";
        }
        const rapidjson::Value* groups = c.IsObject() ? Orrin::Core::JsonUtil::getArray(c, "groups") : nullptr;
        // Without groups there is nothing further to compare; the tracks have been checked by now.
        if (groups == nullptr) return std::string();
        // Group ids name groups within their composite.
        std::set<std::string> groupIds;
        std::map<std::string, std::string> groupOf;
        for (const rapidjson::Value& g : groups->GetArray()) {
            const rapidjson::Value* named = lastOf(g, "id", isString);
            const std::string id = named != nullptr ? Orrin::Core::JsonUtil::stringOf(*named) : std::string();
            // Groups without an id are not compared with one another, since there is no id that
            // could repeat.
            if (named != nullptr && !groupIds.insert(id).second) {
                return "two groups of " + where + " have the id \"" + id + "\"";
            }
            const rapidjson::Value* members = g.IsObject() ? Orrin::Core::JsonUtil::getArray(g, "tracks") : nullptr;
            if (members == nullptr) continue;
            for (const rapidjson::Value& m : members->GetArray()) {
                if (!m.IsString()) continue;
                const std::string track = Orrin::Core::JsonUtil::stringOf(m);
                // emplace reports whether the track was new. If it was not, the iterator leads to
                // the group that named it first, which the message quotes.
                const auto [at, added] = groupOf.emplace(track, id);
                if (!added) {
                    return "track \"" + track + "\" of " + where + " is in two groups, \"" + at->second + "\" and \"" +
                           id + "\" (the member \"tracks\" of each names it)";
                }
            }
        }
        return std::string();
    };
    auto trackCount = [](const rapidjson::Value& c) -> size_t {
        const rapidjson::Value* tracks = Orrin::Core::JsonUtil::getArray(c, "tracks");
        return tracks != nullptr ? tracks->Size() : 0;
    };
    std::string why;
    std::string repeated;
    size_t tracks = 0;
    if (const rapidjson::Value* base = Orrin::Core::JsonUtil::getObject(json, "base")) {
        // The length of the base is tested first, then its track ids, and its tracks are counted
        // towards the limit for the whole project.
        if (tooLong(*base, why)) return "the project is too long: " + why;
        if (repeatedTrackId(*base, repeated)) return "two tracks have the id \"" + repeated + "\"";
        tracks += trackCount(*base);
    }
    const rapidjson::Value* composites = Orrin::Core::JsonUtil::getArray(json, "composite");
    if (composites != nullptr) {
        if (composites->Size() > kMaxComposites) {
            return "the project holds " + std::to_string(composites->Size()) + " composites; at most " +
                   std::to_string(kMaxComposites) + " are loaded";
        }
        // Starts with the root's id, so a nested composite that claims it is refused now.
        // Otherwise enterComposite() would refuse it when the old session is already gone.
        std::set<std::string> ids{kRootId};
        for (const rapidjson::Value& c : composites->GetArray()) {
            const rapidjson::Value* name = lastOf(c, "name", isString);
            const std::string id = name != nullptr ? Orrin::Core::JsonUtil::stringOf(*name) : std::string();
            if (name != nullptr && !ids.insert(id).second) return "two composites have the id \"" + id + "\"";
            if (c.IsObject() && tooLong(c, why)) return "composite \"" + id + "\" is too long: " + why;
            tracks += trackCount(c);
        }
        // A second loop, so the names and lengths of the composites are settled before track ids
        // are compared.
        for (const rapidjson::Value& c : composites->GetArray()) {
            if (repeatedTrackId(c, repeated)) return "two tracks have the id \"" + repeated + "\"";
        }
    }
    // Tracks and effects name their resources by link id: two entries under one would leave the
    // choice to the order of the entries.
    if (const rapidjson::Value* resources = Orrin::Core::JsonUtil::getArray(json, "resources")) {
        std::set<std::string> linkIds;
        // Looks at the entries as they are listed, used or not: a repeated link id refuses the
        // project even if no track names it.
        for (const rapidjson::Value& entry : resources->GetArray()) {
            std::string linkId;
            if (!Orrin::Core::JsonUtil::getString(entry, "link_id", linkId)) continue;
            if (!linkIds.insert(linkId).second) return "two resources have the link id \"" + linkId + "\"";
            // A path is a C string to every reader of a file: cut at a NUL, it would name another file.
            const rapidjson::Value* path = Orrin::Core::JsonUtil::member(entry, "path");
            if (path != nullptr && path->IsString() &&
                std::string_view(path->GetString(), path->GetStringLength()).find('\0') != std::string_view::npos) {
                return "resource \"" + linkId + "\": the member \"path\" holds a NUL character";
            }
        }
    }
    // The limit is for the sum over the base and the nested composites. Here it still comes before
    // the checks that go through each track member by member.
    if (tracks > kMaxTracks) {
        return "the project holds " + std::to_string(tracks) + " tracks; at most " + std::to_string(kMaxTracks) +
               " are loaded";
    }
    // The bounds come after the ids and limits. The order decides which fault of a document with
    // several is reported.
    if (why = documentMemberProblem(json); !why.empty()) return why;
    if (const rapidjson::Value* base = Orrin::Core::JsonUtil::getObject(json, "base")) {
        if (why = trackOrGroupProblem(*base, "the base composite"); !why.empty()) return why;
    }
    if (composites != nullptr) {
        for (const rapidjson::Value& c : composites->GetArray()) {
            const rapidjson::Value* name = lastOf(c, "name", isString);
            const std::string where =
                "composite \"" + (name != nullptr ? Orrin::Core::JsonUtil::stringOf(*name) : std::string()) + "\"";
            if (why = trackOrGroupProblem(c, where); !why.empty()) return why;
        }
    }
    return {};
}

// Replaces the session by a parsed document. Faults found by the checks leave an existing session
// as it was; a fault that appears while loading empties it. Both leave the reason in mLoadError,
// and a caller that needs the outcome reads it there.
void KyEditManagerInternal::loadFromJson(const rapidjson::Value& json) {
    documentChanged();
    // Must be set before anything can fail, because refuseLoad() and noteUnusableResource() do
    // nothing while it is false.
    mLoading = true;
    mLoadError.clear();
    mUnusable.clear();
    // Refused before anything is released: the session keeps what it held. A document the session
    // cannot draw names the member at fault before its tracks fail for that.
    std::string why = optionsProblem(json);
    if (why.empty()) why = checkDocument(json);
    if (!why.empty()) {
        refuseLoad(why);
        mLoading = false;
        // A session refused its very first document has no renderer yet, so an empty project is
        // set up. One that has a renderer goes on unchanged.
        if (!mRender) initEdit();
        return;
    }
    loadDocument(json);
    // Entries become resources only when something asks for them, so with 10 entries and 7 made, 3
    // are unused. The min keeps the unsigned subtraction from wrapping below 0.
    const size_t unused = mResourceEntries.size() - std::min(mResourceEntries.size(), mOwnedResources.size());
    if (unused > 0) WYLogInfo("%zu resource entries of the project are used by nothing; skipped", unused);
    if (mUnusable.size() > kUnusableLogLines) {
        WYLogWarn("%zu more resources of the project cannot be used", mUnusable.size() - kUnusableLogLines);
    }
    // The entries point into the caller's document, which may be gone after this call. The
    // resources and probes served this load alone.
    mResourceEntries.clear();
    mOwnedResources.clear();
    mAudioProbes.clear();
    mLoading = false;
    if (!mLoadError.empty()) {
        // Nothing of a refused document stays: the session is an empty project.
        clean();
        // clean() leaves no renderer, so the empty project needs a new one before the session can
        // be drawn or edited.
        initEdit();
    }
}

// The rate the document's options give, as wholeRate() reads it, or 0 when they give none; callers
// take 0 as no rate. say is passed on, so checks can ask without a message and the load itself can
// let one be given.
int KyEditManagerInternal::savedFps(const rapidjson::Value& json, bool say) {
    const rapidjson::Value* saved = rapidjson::Pointer("/options/fps").Get(json);
    return saved != nullptr ? wholeRate(*saved, say) : 0;
}

void KyEditManagerInternal::loadDocument(const rapidjson::Value& json) {
    // From here on the old session is gone, so whatever can be refused beforehand belongs in
    // checkDocument().
    clean();
    // The root's "dur_f" gives the length; a document without one has none.
    mLengthSet = false;
    auto readSize = [&json](const char* pointer, const char* field) {
        const rapidjson::Value* v = rapidjson::Pointer(pointer).Get(json);
        // Stays 0 when the member is absent, which the options take as no size.
        int value = 0;
        if (v != nullptr) Orrin::Core::JsonUtil::toInt(*v, value, field);
        return value;
    };
    // A document's sizes are bounded like every composite side, and its rate like the options'.
    const int savedWidth = std::clamp(readSize("/options/width", "width"), 0, kMaxSide);
    const int savedHeight = std::clamp(readSize("/options/height", "height"), 0, kMaxSide);
    const int savedRate = savedFps(json, mOptions.fps() == 0);
    // The session's size wins over the document's, which is what lets resetEditSize() work. If
    // either side is missing, both are taken from the document, so the two never mix into a shape
    // nobody chose.
    if (mOptions.width(false) == 0 || mOptions.height(false) == 0) mOptions.setSize(savedWidth, savedHeight);
    if (mOptions.fps() == 0) mOptions.setFps(savedRate);
    // The saved size is kept even when the session's own is used; scaleX() and scaleY() compare
    // the two.
    mJsonLoadAttr.savedWidth = savedWidth;
    mJsonLoadAttr.savedHeight = savedHeight;
    mJsonLoadAttr.keepIds = false;
    // Comes after the options are complete, as the config takes size and rate from them, and
    // before the composites, which are built on this session.
    initEdit();
    if (const rapidjson::Value* bg = rapidjson::Pointer("/bg").Get(json); bg != nullptr && bg->IsString()) {
        setBackgroundColor(Color(std::string(bg->GetString())));
    }
    // Composites first as shells (name, size, length), so that composite resources and tracks
    // showing a composite find it whatever the order of the composites in the document.
    std::vector<std::pair<KyCompositeImpl*, const rapidjson::Value*>> loaded;
    const rapidjson::Value* composites = rapidjson::Pointer("/composite").Get(json);
    if (composites != nullptr && composites->IsArray()) {
        for (const rapidjson::Value& c : composites->GetArray()) {
            auto composite = std::make_unique<KyCompositeImpl>(this);
            composite->loadShellFromJson(c);
            // A shell that got no composition is left out. The project still loads, and the loop
            // goes on with the next one.
            if (composite->renderComp() == nullptr) continue;
            // The shell is paired with its JSON value, so the second round can fill it without
            // searching the document again.
            if (KyCompositeImpl* entered = enterComposite(std::move(composite))) loaded.emplace_back(entered, &c);
        }
    }
    // A refused composite ends the load before any track is made; loadFromJson() then clears what
    // has been built.
    if (!mLoadError.empty()) return;
    const rapidjson::Value* resources = rapidjson::Pointer("/resources").Get(json);
    // The entries are only noted here. The resources are made on demand by getResource(), when the
    // shells they may refer to exist.
    if (resources != nullptr && resources->IsArray()) {
        for (const rapidjson::Value& entry : resources->GetArray()) {
            std::string linkId;
            // A link id given twice was refused before.
            if (Orrin::Core::JsonUtil::getString(entry, "link_id", linkId)) mResourceEntries[linkId] = &entry;
        }
    }
    for (auto& [composite, value] : loaded) {
        // Tested before each composite, because a track of the previous one may have named a
        // resource that is not listed.
        if (!mLoadError.empty()) return;
        composite->loadContentFromJson(*value);
    }
    if (const rapidjson::Value* base = rapidjson::Pointer("/base").Get(json); base != nullptr && base->IsObject()) {
        // The root's tracks come last, when the nested composites they may show already have their
        // content.
        if (mLoadError.empty()) KyCompositeImpl::loadFromJson(*base);
    }
}

// Empties the session down to its options, output settings and audio manager. initEdit() has to
// follow before the session can draw again; the destructor is the exception.
void KyEditManagerInternal::clean() {
    WYLogDebug("KyEditManagerInternal release");
    // Deletions that are already waiting run first, while the renderer and the composites they may
    // concern still exist.
    forceClearContextSafeTasks();
    KyCompositeImpl::clear();
    mComposites.clear();
    // Clearing the composites can queue further releases. They run now, because the renderer goes
    // next.
    forceClearContextSafeTasks();
    // The renderer was built on a pointer to the config, so it has to go before the config does.
    mRender.reset();
    mConfig.reset();
    mSeekPredictor.reset();
}

}  // namespace KyEdit
