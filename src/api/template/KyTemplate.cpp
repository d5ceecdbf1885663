/*
 * Builds a template from a folder, camera, video or given size, and connects it to the render
 * context its owner makes. The creation paths end in a Config, which then takes the host's slot
 * and render settings. Binding a context sets up the overlays, fills the replaceable slots and
 * builds the sound mix, in that order; clearing it drops the ids that belonged to that context.
 * Layer and segment calls run as closures handed to the owner's thread, with a generation number
 * that tells handles of one binding from those of another. Audio items outlive a binding, and
 * their mixer tracks are made anew at the next one.
 */
#include "api/template/KyTemplate.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>

#include "api/KyCommon.h"
#include "api/template/internal/TemplateLayerAccess.h"
#include "audio/AudioTrackManager.h"
#include "comp/RenderLayer.h"
#include "foundation/Common.h"
#include "foundation/TempFolder.h"
#include "foundation/math/Color.h"
#include "platform/CameraSourceProvider.h"
#include "platform/VideoSourceProvider.h"
#include "render/RenderContext.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "template/TemplateType.h"
#include "template/VersionManager.h"

using Orrin::Core::Config;

std::string KyTemplate::getCoreVersion() { return Orrin::Core::KyVersion(); }

void KyTemplate::setDefaultFontPath(const std::string& path) { Orrin::Core::RenderSettings::setDefaultFont(path); }

void KyTemplate::setFontFolder(const std::string& folder) { Orrin::Core::RenderSettings::loadFontFromFolder(folder); }

KyTemplate::KyTemplate() = default;

// Defined here, where Config and CameraSourceProvider are complete types: the header merely
// declares them, and a unique_ptr cannot delete an incomplete type. The render context is a plain
// pointer and is not deleted with the template.
KyTemplate::~KyTemplate() = default;

// The engine's own version stands for the generated kinds, so compareWithCurrentVersion finds them
// equal; create overwrites it with the version read from the folder.
void KyTemplate::initCommon() {
    setNeedSourcePrepare(false);
    mVersion = Orrin::Core::KyVersion();
}

std::shared_ptr<KyTemplate> KyTemplate::create(const std::string& folder, uint32_t type) {
    // The constructor is private, so std::make_shared could not call it. The object must still
    // live in a shared_ptr, because replaceSource takes a reference to itself through
    // weak_from_this.
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->mSource = SourceFolder;
    t->mType = type;
    t->mConfig = std::make_unique<Config>(folder);
    // Filter, sticker and camera templates are not templates one plays or exports on their own.
    const int kind = t->mConfig->templateType();
    // One of the two type bits is enough, but the Config must be valid as well. A refused folder
    // still gives an object rather than null, so a caller has to ask isVaild(); commit() turns
    // such a template down.
    t->mIsVaild = (kind & (Orrin::Core::TemplateNormal | Orrin::Core::TemplateDynamic)) != 0 && t->mConfig->isValid();
    t->mVersion = t->mConfig->version();
    const Orrin::Core::Color bg = t->mConfig->backgroundColor();
    t->mBackgroundColor = {bg.r, bg.g, bg.b, bg.a};
    return t;
}

std::shared_ptr<KyTemplate> KyTemplate::createWithCamera(std::shared_ptr<KyCamera> camera, uint32_t type) {
    // A null camera does not stop the creation: generatedGeometry falls back to size 0 and frame
    // rate 0 of KyCamera's tables.
    if (!camera) {
        KyCommon::printLog("camera is null", 5);
    }
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->mSource = SourceCamera;
    t->mType = type;
    t->mCamera = std::move(camera);
    t->makeGeneratedConfig("camera");
    return t;
}

std::shared_ptr<KyTemplate> KyTemplate::createWithVideo(const std::string& videoPath, uint32_t type) {
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->mSource = SourceVideo;
    t->mType = type;
    t->mVideoPath = videoPath;
    // The probe has to come before makeGeneratedConfig, which reads the size, rate and length
    // found here through generatedGeometry.
    Orrin::Core::VideoSourceProvider probe(videoPath, nullptr);
    if (probe.isValid()) {
        Orrin::Core::VideoSourceMetadata& m = probe.getMetadata();
        // Upright size: a quarter turn swaps width and height.
        const long quarterTurns = std::lround(m.rotation / 90.0);
        // Compared with 0 rather than 1 because the remainder keeps the sign: -90 degrees gives -1
        // % 2 = -1 and still swaps, while 180 gives 2 and does not. A 1920 x 1080 file turned by
        // 90 becomes 1080 x 1920.
        const bool swap = (quarterTurns % 2) != 0;
        t->mVideoWidth = swap ? m.height : m.width;
        t->mVideoHeight = swap ? m.width : m.height;
        t->mVideoRate = m.getFrameRate();
        t->mVideoSeconds = m.getDurationInSeconds();
        t->mVideoHasSound = m.hasAudio;
    } else {
        KyCommon::printLog("can not read video " + videoPath, 5);
    }
    t->makeGeneratedConfig("video");
    return t;
}

std::shared_ptr<KyTemplate> KyTemplate::createWithSize(double width, double height, int32_t frameRate,
                                                       std::shared_ptr<KyCamera> camera, uint32_t type) {
    std::shared_ptr<KyTemplate> t(new KyTemplate());
    t->initCommon();
    t->mSource = SourceSizedCamera;
    t->mType = type;
    // Size and rate must be stored before makeGeneratedConfig reads them. The later setters
    // setContextSize and setContextFrameRate merely store their values and do not rebuild the
    // Config.
    t->mContextSize = {width, height};
    t->mContextFrameRate = frameRate;
    t->mCamera = std::move(camera);
    t->makeGeneratedConfig("camera");
    return t;
}

// Depends on mSource and on the fields that go with it, so a creation path sets those first. A
// folder template has no generated geometry and gets zeros.
KyTemplate::Geometry KyTemplate::generatedGeometry() const {
    Geometry g;
    switch (mSource) {
        case SourceCamera:
            KyCamera::dimensionsFor(mCamera ? mCamera->size : 0, g.width, g.height);
            g.rate = KyCamera::framesPerSecondFor(mCamera ? mCamera->frameRate : 0);
            g.frames = kCameraFrames;
            break;
        case SourceVideo:
            g.width = mVideoWidth;
            g.height = mVideoHeight;
            // The float is for the Config; the frame count below is worked out from the double. A
            // 2.5 s file at 29.97 gives 74.925 and so 74 frames: a begun frame does not count.
            g.rate = static_cast<float>(mVideoRate);
            // Duration × nominal rate, truncated (the small allowance keeps 10 s × 30 at 300).
            g.frames = static_cast<int32_t>(std::floor(mVideoSeconds * mVideoRate + 1e-6));
            break;
        case SourceSizedCamera:
            // The cast drops the fraction, so a width of 720.9 becomes 720.
            g.width = static_cast<int32_t>(mContextSize.first);
            g.height = static_cast<int32_t>(mContextSize.second);
            g.rate = static_cast<float>(mContextFrameRate);
            g.frames = kCameraFrames;
            break;
        default:
            break;
    }
    return g;
}

void KyTemplate::makeGeneratedConfig(const char* folderName) {
    const Geometry g = generatedGeometry();
    mBackgroundColor = {0, 0, 0, 1};
    // The frame count is raised to 0 before it becomes unsigned; a negative one would otherwise
    // turn into an enormous length.
    mConfig = std::make_unique<Config>(g.width, g.height, g.rate, static_cast<uint64_t>(std::max(0, g.frames)),
                                       folderName, Orrin::Core::TemplateGenerated);
    mIsVaild = true;
}

KyColor KyTemplate::backgroundColor() const { return mBackgroundColor; }

// The Config answers once it exists; the geometry is the fallback before that. Height and frame
// rate follow the same rule.
int32_t KyTemplate::mainCompWidth() const { return mConfig ? mConfig->mainCompWidth() : generatedGeometry().width; }

int32_t KyTemplate::mainCompHeight() const { return mConfig ? mConfig->mainCompHeight() : generatedGeometry().height; }

float KyTemplate::frameRate() const {
    return mConfig ? static_cast<float>(mConfig->frameRate()) : generatedGeometry().rate;
}

int64_t KyTemplate::getOutputWidth() { return mConfig ? mConfig->outputWidth() : mainCompWidth(); }

int64_t KyTemplate::getOutputHeight() { return mConfig ? mConfig->outputHeight() : mainCompHeight(); }

int32_t KyTemplate::videoDuration() {
    // Each composition is at most kMaxFrameCount frames, but a dynamic template's segments add up.
    const auto frames = [](uint64_t count) {
        if (count > Orrin::Core::kMaxFrameCount) {
            KyCommon::printLog("KyTemplate: the template has " + std::to_string(count) + " frames, more than " +
                                   std::to_string(Orrin::Core::kMaxFrameCount) + "; its length is cut there",
                               5);
        }
        return static_cast<int32_t>(std::min<uint64_t>(count, Orrin::Core::kMaxFrameCount));
    };
    // A bound context's length takes precedence over the Config's. A negative length becomes 0
    // before the unsigned cast, since -1 would otherwise wrap to a huge count and come back as
    // kMaxFrameCount.
    if (mRenderContext) {
        return frames(static_cast<uint64_t>(std::max<int64_t>(0, mRenderContext->durationFrame())));
    }
    // Without a context, a folder template is measured by its Config and goes through the cut
    // above, while the generated kinds return the frame count of their geometry as it is.
    switch (mSource) {
        case SourceFolder:
            return mConfig ? frames(mConfig->duration()) : 0;
        case SourceCamera:
        case SourceSizedCamera:
        case SourceVideo:
            return generatedGeometry().frames;
        default:
            return 0;
    }
}

void KyTemplate::setNeedSourcePrepare(bool need) {
    if (!mConfig) {
        return;
    }
    mConfig->getSettings()->enableSourceCache(need);
    // A cache size of 0 means that none was chosen, so the default is filled in. A size set
    // earlier stays, and switching preparation off leaves the size alone.
    if (need && mCacheSize == 0) {
        setPrepareCacheSize(kDefaultPrepareCacheSize);
    }
}

void KyTemplate::setPrepareCacheSize(int64_t bytes) {
    // Remembered even without a Config, so that cacheSize() answers with it.
    mCacheSize = bytes;
    if (mConfig) {
        mConfig->getSettings()->setSourceCacheSize(bytes);
    }
}

void KyTemplate::setResolutionRatio(uint32_t percent) {
    // The ratio is fixed for as long as a context is bound; a call made then is dropped without a
    // log line.
    if (mRenderContext || !mConfig) {
        return;
    }
    mConfig->getSettings()->setResolutionRatio(static_cast<Orrin::Public::ResolutionRatio>(percent));
    // The delegate is held weakly: once the owner is gone, lock() gives null, the setting stands
    // and no one is told. The other delegate calls here rely on the same test.
    if (auto delegate = mDelegate.lock()) {
        delegate->updateContentScale();
    }
}

void KyTemplate::setDefaultAssetLoop(bool loop) {
    if (mConfig) {
        mConfig->getSettings()->setLoopAsset(loop);
    }
}

int KyTemplate::compareWithCurrentVersion() const {
    return Orrin::Core::VersionManager::compareVersion(mVersion, Orrin::Core::KyVersion(), false);
}

void KyTemplate::setReplaceableFilePaths(const std::vector<std::string>& paths, bool isAdaptVideo) {
    if (!mConfig) {
        return;
    }
    // This copy is what replaceFilePaths() returns. setReplaceableJson and setFile do not touch
    // it, so it can differ from what the slots hold now.
    mReplaceFilePaths = paths;
    mConfig->setReplaceableFilePaths(paths, isAdaptVideo);
}

void KyTemplate::setReplaceableJson(const std::string& json, bool isAdaptVideo) {
    if (mConfig && !mConfig->setReplaceableConfig(json, isAdaptVideo)) {
        KyCommon::printLog("replace document refused: not a JSON array of slot entries; the slots keep their files", 4);
    }
}

std::string KyTemplate::getAssetDataForUIKey(const std::string& uiKey) const {
    if (!mConfig) {
        return {};
    }
    const std::string text = mConfig->getAssetJsonForUIKey(uiKey);
    if (text.empty()) {
        return {};
    }
    // The parse is a check and nothing more: the Config's text is returned unchanged when it is a
    // JSON object, while an array, a bare value or broken text becomes "".
    rapidjson::Document doc;
    if (!Orrin::Core::JsonUtil::parse(doc, text.data(), text.size()) || !doc.IsObject()) {
        return {};
    }
    return text;
}

bool KyTemplate::setFile(const std::string& filePath, const std::string& uiKey) {
    return mConfig && mConfig->setFileForAsset(uiKey, filePath);
}

std::string KyTemplate::getExtraDataForUIKey(const std::string& uiKey) const {
    return mConfig ? mConfig->getExtraDataForUIKey(uiKey) : std::string();
}

bool KyTemplate::commit() {
    if (!mIsVaild) {
        return false;
    }
    // The result speaks for the template's validity alone: with no owner attached nothing is
    // rebuilt, yet the call returns true.
    if (auto delegate = mDelegate.lock()) {
        delegate->commit();
    }
    return true;
}

void KyTemplate::setRenderContext(Orrin::Core::RenderContext* context) {
    // Null is refused and leaves the present binding as it was; unbinding goes through
    // clearRenderContext.
    if (!context) {
        KyCommon::printLog("set render context error", 5);
        return;
    }
    // Set before the calls below, because replaceSource and manageAudio return at once without a
    // context.
    mRenderContext = context;
    // A new context may be allocated at the address of a deleted one, so the pointer alone could
    // not tell an old handle from a current one; the count can.
    ++mContextGeneration;
    bindOverlays();
    replaceSource();
    manageAudio();
}

void KyTemplate::replaceSource() {
    if (!mRenderContext) {
        return;
    }
    // The callback keeps the template alive while the context may still call it.
    std::shared_ptr<KyTemplate> self = weak_from_this().lock();
    // The copy of self is there for its reference alone. Each slot is written out as compact JSON,
    // and the pair from drawReplaceText, a path and whether the host drew it, goes back to the
    // engine.
    mRenderContext->handleConfigReplaceJson([this, self](const rapidjson::Value& slot) {
        rapidjson::StringBuffer buffer(nullptr, 256);
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        slot.Accept(writer);
        return drawReplaceText(buffer.GetString());
    });
}

void KyTemplate::clearRenderContext() {
    // Moved aside rather than deleted, because the engine may read a sticker's Config until the
    // context itself is gone. An owner that took them beforehand leaves nothing to move here.
    for (auto& config : takeStickerConfigs()) {
        mLeftStickerConfigs.push_back(std::move(config));
    }
    mRenderContext = nullptr;
    // Unbinding counts too, so handles from this context stop matching at once and not just at the
    // next binding.
    ++mContextGeneration;
    // The tracks went with the context's mixer.
    mContextAudioIds.clear();
    // The audio items keep their old ids for now; putAudioItemIntoMixer empties each list before
    // it mixes the item again.
    mLoopAudioId.clear();
}

// The shared path of the layer, segment and slot methods. The closures capture the caller's locals
// by reference, which is sound because the delegate returns only after the work has run or been
// given up.
bool KyTemplate::withLayerAccess(const std::function<void(TemplateLayerAccess&)>& work) {
    bool ran = false;
    const auto body = [&] {
        // Tested inside the closure, on the owner's thread, and not before handing it over: the
        // context may be bound or cleared while the call waits.
        if (!mRenderContext) return;
        // The access object lives for this one call. Layer pointers taken from it are used inside
        // the work, and callers carry out plain values or handles.
        TemplateLayerAccess access(*mRenderContext, mContextGeneration);
        work(access);
        ran = true;
    };
    if (auto delegate = mDelegate.lock()) {
        // The delegate's own result is not needed: ran is set by the work itself, so it also
        // covers the case where the delegate ran the closure but no context was bound.
        delegate->performWithRenderContext(body);
    } else {
        body();
    }
    return ran;
}

std::vector<KyTemplateHandle> KyTemplate::getCompsForUIKey(const std::string& uiKey) {
    // Declared before the hand-over so that it already holds the answer for work that never runs:
    // an empty list here, and a null handle, false or nothing in the methods below.
    std::vector<KyTemplateHandle> comps;
    withLayerAccess([&](TemplateLayerAccess& access) { comps = access.compsForUIKey(uiKey); });
    return comps;
}

KyTemplateHandle KyTemplate::getLayerForUIKey(const std::string& uiKey, const KyTemplateHandle& comp) {
    KyTemplateHandle layer;
    withLayerAccess([&](TemplateLayerAccess& access) { layer = access.layerForUIKey(uiKey, comp); });
    return layer;
}

std::optional<std::string> KyTemplate::getLayerExtraData(const KyTemplateHandle& layer) {
    std::optional<std::string> extra;
    withLayerAccess([&](TemplateLayerAccess& access) {
        if (Orrin::Core::RenderLayer* found = access.layer(layer)) extra = found->extraData();
    });
    return extra;
}

bool KyTemplate::isLayerEnable(const KyTemplateHandle& layer) {
    // False can mean a disabled layer or a handle that no longer resolves; getLayerExtraData tells
    // them apart, as it returns nothing just for the latter.
    bool enabled = false;
    withLayerAccess([&](TemplateLayerAccess& access) {
        if (Orrin::Core::RenderLayer* found = access.layer(layer)) enabled = found->enabled();
    });
    return enabled;
}

bool KyTemplate::setLayerIsEnabled(const KyTemplateHandle& layer, bool enabled) {
    bool done = false;
    withLayerAccess([&](TemplateLayerAccess& access) {
        if (Orrin::Core::RenderLayer* found = access.layer(layer)) {
            found->setEnabled(enabled);
            // Reports that the layer was found, not its new state, so disabling a layer returns
            // true as well.
            done = true;
        }
    });
    return done;
}

KySize KyTemplate::getLayerSize(const KyTemplateHandle& layer) {
    KySize size;
    withLayerAccess([&](TemplateLayerAccess& access) {
        if (Orrin::Core::RenderLayer* found = access.layer(layer)) {
            size = {double(found->width(false)), double(found->height(false))};
        }
    });
    return size;
}

std::optional<std::string> KyTemplate::getLayerAssetJson(const KyTemplateHandle& layer) {
    std::optional<std::string> json;
    withLayerAccess([&](TemplateLayerAccess& access) { json = access.layerAssetJson(layer); });
    return json;
}

bool KyTemplate::setLayerAVSource(const KyTemplateHandle& layer, const std::string& path) {
    bool done = false;
    withLayerAccess([&](TemplateLayerAccess& access) {
        if (Orrin::Core::RenderAVLayer* found = access.avLayer(layer)) done = access.setLayerFile(*found, path);
    });
    return done;
}

KyTemplateHandle KyTemplate::segmentThatUsesFile(const std::string& path) {
    KyTemplateHandle segment;
    withLayerAccess([&](TemplateLayerAccess& access) { segment = access.segmentThatUsesFile(path); });
    return segment;
}

bool KyTemplate::replaceOldFile(const std::string& oldPath, const std::string& newPath,
                                const KyTemplateHandle& segment) {
    bool done = false;
    withLayerAccess([&](TemplateLayerAccess& access) { done = access.replaceSegmentFile(oldPath, newPath, segment); });
    return done;
}

void KyTemplate::setDynamicText(const std::vector<KyDynamicSlot>& slots, bool isImage) {
    // There is no result to return, so a caller is not told when the work could not run.
    withLayerAccess([&](TemplateLayerAccess& access) { access.setDynamicText(slots, isImage); });
}

bool KyTemplate::replaceTextLayer(const KyTemplateHandle& layer, const std::string& content, bool isImage) {
    bool done = false;
    withLayerAccess([&](TemplateLayerAccess& access) {
        if (Orrin::Core::RenderAVLayer* found = access.avLayer(layer)) {
            done = access.replaceTextLayer(*found, content, isImage);
        }
    });
    return done;
}

bool KyTemplate::setLayerWithCamera(const std::string& uiKey) {
    bool done = false;
    withLayerAccess([&](TemplateLayerAccess& access) {
        if (auto camera = access.setLayerCamera(uiKey)) {
            // Appended and not exchanged for an earlier camera, even for the same key, because the
            // context's sources may read the earlier one until the context is deleted.
            mLayerCameras.push_back(std::move(camera));
            done = true;
        }
    });
    return done;
}

std::vector<std::unique_ptr<Orrin::Core::CameraSourceProvider>> KyTemplate::takeLayerCameras() {
    // Leaves the member empty, so a second call hands over nothing and no camera ends up with two
    // owners.
    return std::exchange(mLayerCameras, {});
}

std::pair<std::string, bool> KyTemplate::drawReplaceText(const std::string& slotJson) {
    // The host is asked first; without a draw delegate, or when it returns nothing, the engine
    // gets a new file to draw into. Only the optional is tested, so an empty string from the host
    // counts as drawn.
    if (auto delegate = mDrawDelegate.lock()) {
        if (std::optional<std::string> drawn = delegate->drawReplaceTextWithJson(slotJson)) {
            return {*drawn, true};
        }
    }
    // A file created exclusively in the SDK's private folder: nobody else can have placed it.
    return {Orrin::Core::TempFolder::createFile(".png"), false};
}

void KyTemplate::addAudioTrack(const std::shared_ptr<KyAudioItem>& item) {
    // Items are compared as objects, not by file: the same item is refused a second time, but two
    // items on one file are both mixed.
    if (!item || std::find(mAudioTrackArray.begin(), mAudioTrackArray.end(), item) != mAudioTrackArray.end()) {
        return;
    }
    mAudioTrackArray.push_back(item);
    // Without a context the item just waits in the list, and manageAudio mixes it at the next
    // binding.
    if (mRenderContext) {
        addAudioTrackToManager(item);
    }
}

void KyTemplate::deleteAudioTrack(const std::shared_ptr<KyAudioItem>& item) {
    mAudioTrackArray.erase(std::remove(mAudioTrackArray.begin(), mAudioTrackArray.end(), item), mAudioTrackArray.end());
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    // Tracks are removed by the ids the item carries, whether or not it was in the list, so an
    // item mixed through addAudioTrackToManager alone is removed too.
    if (item && mixer) {
        for (const std::string& id : item->getAudioIds()) {
            mixer->removeTrack(id);
        }
    }
}

void KyTemplate::addAudioTrackToManager(const std::shared_ptr<KyAudioItem>& item) {
    if (!item) {
        return;
    }
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    if (!mixer) {
        // With no mixer the item has no tracks; ids left from an earlier mixer would name tracks
        // that do not exist in the next one.
        item->getAudioIds().clear();
        return;
    }
    putAudioItemIntoMixer(*mixer, *item, compositionSeconds());
}

Orrin::Audio::AudioTrackManager* KyTemplate::getAuidoManager() const {
    return mRenderContext ? mRenderContext->audioManager() : nullptr;
}

float KyTemplate::compositionSeconds() const {
    return mRenderContext ? static_cast<float>(mRenderContext->duration()) : 0.0f;
}

void KyTemplate::manageAudio() {
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    if (!mixer) {
        return;
    }
    mixer->setTotalLength(compositionSeconds());
    mixer->removeAllTracks();
    // Those tracks are gone; ids kept from them would stop the asset sound from coming back.
    mContextAudioIds.clear();
    // An id left here would make addLoopAudio ask the mixer to remove a track it no longer has.
    mLoopAudioId.clear();
    // The template's own music comes first, so that its sound is in every preview and export.
    mRenderContext->pushAudioTrackToAudioManager();
    // A video template shows a video file: its sound is heard with it, from the start for as long
    // as the template lasts (a file without sound adds no track).
    if (mSource == SourceVideo && mVideoHasSound) {
        const std::string id = mixer->addTrack(mVideoPath, 0.0f);
        if (!id.empty()) mixer->setTrackOutPoint(id, compositionSeconds());
    }
    addLoopAudio();
    // The ids are collected so that setIsKeepAssetVoice(false) can later remove exactly these
    // tracks.
    if (mIsKeepAssetVoice) {
        mRenderContext->addAudiosOfVideo(mContextAudioIds);
    }
    for (const auto& item : mAudioTrackArray) {
        addAudioTrackToManager(item);
    }
}

void KyTemplate::addLoopAudio() {
    Orrin::Audio::AudioTrackManager* mixer = getAuidoManager();
    if (!mixer) {
        return;
    }
    // The old track goes first, or two loops would sound together. When the owner now gives no
    // file, or is gone, the call ends after this removal and so switches the loop off.
    if (!mLoopAudioId.empty()) {
        mixer->removeTrack(mLoopAudioId);
        mLoopAudioId.clear();
    }
    std::string path;
    if (auto delegate = mDelegate.lock()) {
        path = delegate->getLoopAudioPath();
    }
    if (!path.empty()) {
        mLoopAudioId = putLoopAudioIntoMixer(*mixer, path, compositionSeconds());
    }
}

void KyTemplate::setIsKeepAssetVoice(bool keep) {
    // Stored before the context test, so a choice made without a context takes effect when
    // manageAudio next builds the mix.
    mIsKeepAssetVoice = keep;
    if (!mRenderContext) {
        return;
    }
    // An empty id list stands for "not mixed yet", which keeps a repeated true from adding the
    // same sounds twice.
    if (mContextAudioIds.empty() && keep) {
        mRenderContext->addAudiosOfVideo(mContextAudioIds);
    } else if (!mContextAudioIds.empty() && !keep) {
        if (Orrin::Audio::AudioTrackManager* mixer = getAuidoManager()) {
            for (const std::string& id : mContextAudioIds) {
                mixer->removeTrack(id);
            }
        }
        // Must be emptied along with the tracks, or the next true would take the sound for still
        // mixed and add nothing.
        mContextAudioIds.clear();
    }
}

std::string KyTemplate::putLoopAudioIntoMixer(Orrin::Audio::AudioTrackManager& mixer, const std::string& path,
                                              float compositionSeconds) {
    if (path.empty()) {
        return {};
    }
    const std::string id = mixer.addTrack(path, 0.0f, Orrin::Audio::SoundPlacement::File);
    mixer.setTrackStartTime(id, 0.0f);
    mixer.setTrackOutPoint(id, compositionSeconds);
    mixer.setTrackLoop(id, true);
    return id;
}

void KyTemplate::putAudioItemIntoMixer(Orrin::Audio::AudioTrackManager& mixer, KyAudioItem& item,
                                       float compositionSeconds) {
    std::vector<std::string>& ids = item.getAudioIds();
    // Emptied before the validity test, so an invalid item ends with no ids instead of those of
    // earlier tracks.
    ids.clear();
    if (!item.isVaild()) {
        return;
    }
    // A duration under 0.1 s means "to the end": an item with inPoint 5 in a 30 s composition gets
    // 25 s.
    const float length = item.duration() < 0.1f ? compositionSeconds - item.inPoint() : item.duration();
    // in is where the piece begins in the composition, and start is where the file's own zero
    // falls there. With inPoint 5 and startTime 2, start is 3, so at second 5 the file is heard
    // from its second 2.
    auto addPiece = [&](float in, float start, float piece) {
        const std::string id = mixer.addTrack(item.filePath(), 0.0f, Orrin::Audio::SoundPlacement::File);
        ids.push_back(id);
        mixer.setTrackLoop(id, item.isLoop());
        mixer.setTrackStartTime(id, start);
        mixer.setTrackInPoint(id, in);
        mixer.setTrackOutPoint(id, in + piece);
        mixer.setTrackGain(id, item.volume());
    };
    // An endTime under 0.1 s means that no stretch was chosen, so one track covers the whole
    // length and the mixer does any looping.
    if (item.endTime() < 0.1f) {
        addPiece(item.inPoint(), item.inPoint() - item.startTime(), length);
        return;
    }
    // The stretch repeats as a row of tracks; a stretch shorter than 0.01 s makes none, so the
    // row always ends.
    for (float q = 0; q < length;) {
        // With inPoint 4, a stretch from 1 to 4 and length 8, a looping item gets tracks at 4, 7
        // and 10, lasting 3, 3 and 2 s. Their starts are 3, 6 and 9, so each begins at second 1 of
        // the file.
        const float in = item.inPoint() + q;
        const float piece = std::min(item.endTime() - item.startTime(), length - q);
        // This also drops a tiny remainder after the last whole repetition, such as 0.004 s, and
        // an endTime before startTime, which makes the piece negative.
        if (piece < 0.01f) {
            break;
        }
        addPiece(in, in - item.startTime(), piece);
        q += piece;
        // Without looping the stretch sounds once, even when the length has room for more.
        if (!item.isLoop()) {
            break;
        }
    }
}
