#include "render/RenderManager.h"

#include <algorithm>
#include <vector>

#include "audio/AudioFFmpegReader.h"
#include "audio/AudioTrackManager.h"
#include "comp/CompTreeQuery.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderLayer.h"
#include "comp/TimeData.h"
#include "foundation/CoreLog.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "render/DynamicComp.h"
#include "render/DynamicSegmentComp.h"
#include "render/DynamicSourceComp.h"
#include "render/FileNotExistPicture.h"
#include "render/ReplaceSourceManager.h"
#include "render/ReplaceSourceManager2.h"
#include "source/AVSource.h"
#include "source/ImageTexture.h"
#include "source/SourceManager.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/TemplatePath.h"
#include "template/TemplateType.h"
#include "template/filecodec/base64.h"

namespace Orrin::Core {

namespace {

std::string mainCompName(const Config* config) { return config != nullptr ? config->mainCompName() : std::string(); }

}  // namespace

RenderManager::RenderManager(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderComp(nullptr, mainCompName(config), forceFlip, customOutputTexture, customOutputFramebuffer),
      mConfig(config),
      mGlContext(glContext),
      mFrameBufferManager(new GLFrameBufferManager()),
      mReplaceSourceManager(new ReplaceSourceManager(this)) {
    if (config == nullptr) {
        WYLogError("RenderManager created without a template configuration");
        return;
    }
    mRenderSettings = *config->getSettings();
    // A template whose config.json failed to load may still carry a size and a rate read before
    // the failure; it must neither draw nor make sources.
    if (!config->isValid()) {
        WYLogError("RenderManager: template configuration of \"%s\" failed to load; nothing will be drawn",
                   config->folder().c_str());
    }
    mValid =
        config->isValid() && config->mainCompWidth() != 0 && config->mainCompHeight() != 0 && config->frameRate() > 0;
    setCompSize(config->mainCompWidth(), config->mainCompHeight());
    setCompDuration(static_cast<unsigned long>(config->duration()));
    setFrameRate(config->frameRate());
    setBackgroundColor(config->backgroundColor());
    contentLoaded();
}

RenderManager::RenderManager(Config* config, bool forceFlip, unsigned customOutputTexture, int customOutputFramebuffer)
    : RenderManager(config, nullptr, forceFlip, customOutputTexture, customOutputFramebuffer) {}

RenderManager::~RenderManager() {
    // The frame cache's workers stop first, their decodes given up: a source unregistering below
    // would otherwise wait for a decode of its file to finish.
    if (mSourceManager != nullptr) mSourceManager->stopWorkers();
    unprepare();
    // The root's own layers are deleted after this body, when the registries are gone; effects
    // that hold a source of this manager (a track matte's matte file) release it on deletion, so
    // they go now.
    for (RenderLayer* layer : layers()) {
        if (layer != nullptr) layer->clearEffects();
    }
    // The root's layers let go of their sources before any source is deleted.
    clearLayerSource();
    // Compositions go first so that none outlives a source it draws. No other thread may use
    // the manager now, so the registries are walked without their mutexes.
    for (auto& entry : mComps) {
        delete entry.second;
    }
    mComps.clear();
    for (auto& entry : mSources) {
        delete entry.second;
    }
    mSources.clear();
    // After the sources, which unregister from it.
    delete mSourceManager;
    mSourceManager = nullptr;
    delete mFrameBufferManager;
    mFrameBufferManager = nullptr;
    delete mReplaceSourceManager;
    mReplaceSourceManager = nullptr;
    for (GLTexture* texture : {&mFileNotExistTexture, &mTransparentTexture}) {
        if (texture->id != 0) {
            Driver::GL()->glDeleteTextures(1, &texture->id);
            texture->id = 0;
        }
    }
}

int RenderManager::width(bool scaled) const {
    if (scaled && mConfig != nullptr) {
        return mConfig->outputWidth();
    }
    return RenderComp::width(scaled);
}

int RenderManager::height(bool scaled) const {
    if (scaled && mConfig != nullptr) {
        return mConfig->outputHeight();
    }
    return RenderComp::height(scaled);
}

void RenderManager::initDefaultTexture() {
    if (mFileNotExistTexture.id == 0) {
        std::vector<unsigned char> jpeg(kFileNotExistPictureBase64Length / 4 * 3 + 1);
        const size_t length = base64_decode(kFileNotExistPictureBase64, kFileNotExistPictureBase64Length, jpeg.data());
        if (!UpdateImageTexture(jpeg.data(), length, &mFileNotExistTexture, nullptr, nullptr)) {
            WYLogError("RenderManager: the missing-file picture does not decode");
        }
    }
    if (mTransparentTexture.id == 0) {
        auto* gl = Driver::GL();
        const std::vector<unsigned char> zeros(10 * 10 * 4, 0);
        mTransparentTexture = GLTexture(CreateTexture(10, 10, true, nullptr), false);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, mTransparentTexture.id);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 10, 10, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
}

void RenderManager::createSourceManager() {
    if (!mValid || mSourceManager != nullptr || !mRenderSettings.isSourceCacheEnabled()) {
        return;
    }
    mSourceManager = new SourceManager(mRenderSettings.getSourceCacheSize());
    mSourceManager->loadFromManager(this);
}

void RenderManager::draw(GLTexture target) {
    initDefaultTexture();
    if (!mValid) {
        return;
    }
    draw(target, currentLocalTime());
    // The cache loads ahead from the frame after the one drawn; after the last frame there is
    // none, and the cache keeps what it holds.
    if (mSourceManager != nullptr && !isComeToEnd()) {
        mSourceManager->setFrameIndex(currentLocalTime().frame() + 1);
    }
}

void RenderManager::draw(GLTexture target, const TimeUnit& time) {
    SemaphoreGuard drawing(&mDrawLock);
    // Kept inside the composition: a time past the end draws the last frame. Set under the lock,
    // since host threads holding it read the time (a sticker hit test, for one).
    setCurrentCompTime(time);
    Driver::GL()->glDisable(GL_CULL_FACE);
    RenderComp::draw(target, time);
}

bool RenderManager::isComeToEnd() {
    if (!mValid) {
        return true;
    }
    return static_cast<uint64_t>(currentLocalTime().frame() + 1) >= static_cast<uint64_t>(durationFrame());
}

bool RenderManager::stepForward() {
    if (!mValid) {
        return false;
    }
    // Under the draw lock, as every change of the time that host threads may read.
    SemaphoreGuard lock(&mDrawLock);
    return setCurrentCompTime(TimeUnit(currentLocalTime().frame() + 1, frameRate()));
}

bool RenderManager::stepBackward() {
    if (!mValid) {
        return false;
    }
    // Under the draw lock, as every change of the time that host threads may read.
    SemaphoreGuard lock(&mDrawLock);
    return setCurrentCompTime(TimeUnit(currentLocalTime().frame() - 1, frameRate()));
}

DynamicConstructResult* RenderManager::dynamicConstructResult(size_t) { return nullptr; }

void RenderManager::handleConfigReplaceJson(const TextDrawCallback& drawText) {
    if (mConfig == nullptr) {
        return;
    }
    std::vector<std::string> keys;
    keys.reserve(mSources.size());
    for (const auto& entry : mSources) {
        keys.push_back(entry.first);
    }
    ReplaceSourceManager2::replace(this, keys, mConfig->replaceDocument(), mConfig, drawText);
}

// ---- creators ----

// A key already registered keeps its source; a second source under it would never be registered
// and so never deleted, so none is built. json, when given, is stored on the new source.
template <typename... Args>
std::string RenderManager::createSource(const std::string& key, const std::string* json, Args&&... args) {
    if (!mValid) {
        return {};
    }
    if (source(key) == nullptr) {
        auto* created = new AVSource(key, this, std::forward<Args>(args)...);  // registers itself
        if (json != nullptr) {
            created->setConfigJson(*json);
        }
    }
    return key;
}

std::string RenderManager::createAVFileSource(const std::string& path, const std::string& key, double frameRate,
                                              const std::string& json) {
    return createSource(key, &json, path, frameRate);
}

std::string RenderManager::createImageSequenceSource(const std::vector<std::string>& files, const std::string& key,
                                                     double frameRate, const std::string& json) {
    if (files.empty()) {
        return {};
    }
    return createSource(key, &json, files, frameRate);
}

std::string RenderManager::createTextureSource(GLTexture texture, ColorFormat format, int width, int height,
                                               const std::string& key) {
    return createSource(key, nullptr, texture, format, width, height);
}

std::string RenderManager::createSolidSource(const Color& color, int width, int height, const std::string& key,
                                             const std::string& json) {
    return createSource(key, &json, color, width, height);
}

std::string RenderManager::createTextSource(const std::string& descriptionPath, bool textAnimation,
                                            const std::string& key, const std::string& json) {
    AVSource::TextDescription text;
    text.path = descriptionPath;
    text.animation = textAnimation;
    return createSource(key, &json, text);
}

std::string RenderManager::createTextSource(TextSourceProvider* provider, const std::string& key,
                                            const std::string& json) {
    return createSource(key, &json, provider);
}

std::string RenderManager::createVideoSequenceSource(VideoSequenceData data, const std::string& key,
                                                     VideoSequenceDelegate* delegate) {
    return createSource(key, nullptr, std::move(data), delegate);
}

std::string RenderManager::createCustomVideoProviderSource(BaseVideoSourceProvider* provider, const std::string& key,
                                                           double frameRate) {
    if (provider == nullptr) {
        return {};
    }
    return createSource(key, nullptr, provider, frameRate);
}

std::string RenderManager::createImageSourceFromMemory(const unsigned char* bytes, size_t length,
                                                       const std::string& key, const std::string& json) {
    return createSource(key, &json, bytes, static_cast<uint64_t>(length));
}

std::string RenderManager::createCompSource(RenderComp* comp, const std::string& key, const std::string& json) {
    return createSource(key, &json, comp);
}

std::string RenderManager::createPreComp(int width, int height, size_t frames, double frameRate,
                                         const std::string& name) {
    if (!mValid) {
        return {};
    }
    // A name already registered keeps its composition; nothing is built.
    RenderComp* created = newRegisteredComp(name);
    if (created == nullptr) {
        return name;
    }
    created->setCompSize(width, height);
    created->setCompDuration(static_cast<unsigned long>(frames));
    created->setFrameRate(frameRate);
    created->contentLoaded();
    return name;
}

std::string RenderManager::duplicateSource(const std::string& key) {
    if (!mValid) {
        return {};
    }
    AVSource* original = source(key);
    if (original == nullptr) {
        return {};
    }
    return (new AVSource(*original))->key();
}

void RenderManager::clearUnusedSource(bool alsoComps) {
    if (!mValid) {
        return;
    }
    // Deleting a composition frees the sources its layers showed, which may leave them idle: the
    // visit starts again after every composition removed.
    bool again = true;
    while (again) {
        again = false;
        std::vector<std::string> idle;
        {
            std::lock_guard<std::mutex> lock(mSourcesMutex);
            for (const auto& entry : mSources) {
                if (entry.second->passesUseThisSource().empty()) {
                    idle.push_back(entry.first);
                }
            }
        }
        for (const std::string& key : idle) {
            AVSource* candidate = source(key);
            if (candidate == nullptr) {
                continue;
            }
            RenderComp* nested = alsoComps ? candidate->sourceComp() : nullptr;
            if (nested != nullptr) {
                removeComp(nested->name(), true);
                again = true;
            }
            removeSource(key, true);
            if (again) {
                break;
            }
        }
    }
}

void RenderManager::unloadSource(AVSource* source) {
    if (source != nullptr) {
        source->forceUnload(true);
    }
}

namespace {

// "frame.png" with 3 gives frame_0.png, frame_1.png, frame_2.png; a name without "." numbers the
// whole name. Empty when a name would leave the asset folder.
std::vector<std::string> numberedSequence(const Config& config, const std::string& name, int count) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::vector<std::string> files;
    files.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string path = config.assetFile(stem + "_" + std::to_string(i) + extension);
        if (path.empty()) {
            return {};
        }
        files.push_back(std::move(path));
    }
    return files;
}

}  // namespace

std::vector<std::string> RenderManager::loadTemplateAsset(RenderManager* manager, Config* config) {
    std::vector<std::string> keys;
    if (manager == nullptr || config == nullptr || !manager->isValid()) {
        return keys;
    }
    for (AssetConfig* asset : config->getAssets()) {
        std::string key;
        switch (asset->type) {
            case 1:
                if (asset->num <= 1) {
                    // The host's own file (a full path) wins over the template's presets, which
                    // would otherwise hide the user's choice.
                    std::string path;
                    if (asset->replaced) {
                        path = asset->name;
                    } else if (!asset->preset.empty()) {
                        path = TemplatePath::join(config->folder(), asset->preset.front());
                    } else {
                        path = config->assetFile(asset->name);
                    }
                    key = manager->createAVFileSource(path, asset->key, asset->fps, asset->json);
                    AVSource* made = manager->source(asset->key);
                    if (asset->replaced && !asset->key.empty() && made != nullptr && made->isValid() &&
                        made->fileType() == AVSource::FileTypeVideo) {
                        WyReplaceableAssetInfo attribute = made->sourceExtraAttribute();
                        attribute.volume = 1.0f;
                        made->setSourceExtraAttribute(attribute);
                    }
                } else {
                    std::vector<std::string> files;
                    if (!asset->preset.empty()) {
                        for (const std::string& preset : asset->preset) {
                            std::string path = TemplatePath::join(config->folder(), preset);
                            if (!path.empty()) files.push_back(std::move(path));
                        }
                    } else {
                        files = numberedSequence(*config, asset->name, asset->num);
                    }
                    if (files.empty()) {
                        WYLogError("RenderManager: asset \"%s\" names no usable picture sequence", asset->key.c_str());
                        continue;
                    }
                    key = manager->createImageSequenceSource(files, asset->key, asset->fps, asset->json);
                }
                break;
            case 3:
                // The main composition is the manager itself, which no layer of it may show: it
                // would contain itself and be drawn forever.
                if (asset->name == mainCompName(config)) {
                    WYLogError("RenderManager: composition \"%s\" contains itself (asset \"%s\"); it is not shown",
                               asset->name.c_str(), asset->key.c_str());
                    continue;
                }
                key = manager->createCompSource(manager->comp(asset->name), asset->key, asset->json);
                break;
            case 4:
                key = manager->createSolidSource(Color(asset->name), asset->width, asset->height, asset->key,
                                                 asset->json);
                break;
            case 6:
                key = manager->createTextSource(config->dataFile(asset->textAnim),
                                                (config->templateType() & TemplateLegacyText) != 0, asset->key,
                                                asset->json);
                break;
            default:
                continue;
        }
        if (key.empty()) {
            continue;
        }
        keys.push_back(key);
        // A source without a size of its own (its file is missing or unreadable, a composition
        // asset without its composition) takes the asset's, so that its layers keep their layout.
        AVSource* made = manager->source(key);
        if (made != nullptr && (made->width(false) == 0 || made->height(false) == 0)) {
            made->setSourceSize(asset->width, asset->height);
        }
    }
    return keys;
}

RenderComp* RenderManager::newRegisteredComp(const std::string& name) {
    if (!mValid || comp(name) != nullptr) {
        return nullptr;
    }
    auto* created = new RenderComp(this, name);
    created->setCompType(RenderComp::CompTypeNormal);
    addComp(created);
    return created;
}

void RenderManager::getCompForUIKey(const std::string& uiKey, std::vector<RenderComp*>& out) {
    if (uiKey.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mCompsMutex);
    for (const auto& entry : mComps) {
        if (entry.second != nullptr && entry.second->uiKey() == uiKey) {
            out.push_back(entry.second);
        }
    }
}

// ---- registries ----

void RenderManager::addSource(AVSource* source) {
    if (!mValid || source == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mSourcesMutex);
    mSources.emplace(source->key(), source);
}

AVSource* RenderManager::source(const std::string& key) {
    std::lock_guard<std::mutex> lock(mSourcesMutex);
    auto it = mSources.find(key);
    return it != mSources.end() ? it->second : nullptr;
}

void RenderManager::removeSource(const std::string& key, bool deleteIt) {
    if (!mValid || key.empty()) {
        return;
    }
    AVSource* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(mSourcesMutex);
        auto it = mSources.find(key);
        if (it == mSources.end()) {
            return;
        }
        removed = it->second;
        mSources.erase(it);
    }
    if (deleteIt) {
        delete removed;
    }
}

void RenderManager::addComp(RenderComp* comp) {
    if (!mValid || comp == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mCompsMutex);
    mComps.emplace(comp->name(), comp);
}

RenderComp* RenderManager::comp(const std::string& name) {
    std::lock_guard<std::mutex> lock(mCompsMutex);
    auto it = mComps.find(name);
    return it != mComps.end() ? it->second : nullptr;
}

void RenderManager::removeComp(const std::string& name, bool deleteIt) {
    if (!mValid || name.empty()) {
        return;
    }
    RenderComp* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(mCompsMutex);
        auto it = mComps.find(name);
        if (it == mComps.end()) {
            return;
        }
        removed = it->second;
        mComps.erase(it);
    }
    if (deleteIt) {
        delete removed;
    }
}

// ---- Watermarks and template audio ----

std::string RenderManager::addWatermark(const std::string& file, const Vec2& position, const Vec2& time,
                                        const Vec2& scale) {
    return addWatermark(std::vector<std::string>{file}, position, time, scale);
}

std::string RenderManager::addWatermark(const std::vector<std::string>& files, const Vec2& position, const Vec2& time,
                                        const Vec2& scale) {
    if (files.empty()) {
        return {};
    }
    const std::string wanted = Unique::GenerateID();
    const std::string key = files.size() == 1 ? createAVFileSource(files.front(), wanted, 0.0, std::string())
                                              : createImageSequenceSource(files, wanted, 0.0, std::string());
    // A layer without a source would show nothing and could never be removed by its id.
    if (key.empty() || source(key) == nullptr) {
        WYLogError("RenderManager: watermark source of \"%s\" could not be made", files.front().c_str());
        return {};
    }
    auto* layer = new RenderAVLayer(this);
    layer->setSourceID(key, true);
    const double rate = frameRate();
    if (time.y <= 0.001f) {  // the record holds floats: 0.001 as given counts as none
        layer->setLayerInPoint(TimeUnit(int64_t{0}, rate));
        layer->setLayerDuration(TimeUnit(static_cast<int64_t>(durationFrame()), rate));
    } else {
        layer->setLayerInPoint(TimeUnit(std::max(0.0, static_cast<double>(time.x)), rate));
        layer->setLayerDuration(TimeUnit(static_cast<double>(time.y), rate));
    }
    TransformManager::TransformData* transform = layer->transformManager().createDataAtTime(0);
    transform->setScale(Vec3(scale.x, scale.y, 1.0f));
    transform->setPosition(Vec3(position.x, position.y, 0.0f));
    addLayer(layer, false, LayerGroupTypeTop);
    layer->contentLoaded();
    mWatermarkIds.insert(key);
    return key;
}

void RenderManager::removeWatermark(const std::string& id) {
    // Only a watermark's own source and layer go: a template source shares its key with nothing
    // here, and deleting it would leave other layers drawing a freed source.
    if (id.empty() || mWatermarkIds.count(id) == 0) {
        return;
    }
    RenderAVLayer* found = nullptr;
    for (RenderLayer* layer : layers()) {
        if ((layer->layerType() & RenderLayer::kTypeAV) == 0) {
            continue;
        }
        auto* av = dynamic_cast<RenderAVLayer*>(layer);
        if (av != nullptr && av->sourceID() == id) {
            found = av;
            break;
        }
    }
    if (found == nullptr || !removeLayer(found)) {
        return;
    }
    mWatermarkIds.erase(id);
    // The layer lets go of its source before the source is deleted.
    delete found;
    removeSource(id, true);
}

Orrin::Audio::AudioTrackManager* RenderManager::audioManager() {
    if (!mRenderSettings.isAudioEnabled()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mAudioManagerMutex);
    if (!mAudioManager) {
        mAudioManager = std::make_unique<Orrin::Audio::AudioTrackManager>();
    }
    return mAudioManager.get();
}

void RenderManager::pushAudioTrackToAudioManager() {
    Orrin::Audio::AudioTrackManager* mixer = audioManager();
    if (mixer == nullptr || mConfig == nullptr) {
        return;
    }
    // The template folder's default music plays from the start with the Config's loop and
    // volume, ahead of the tracks the Config lists.
    std::vector<Orrin::Public::AudioTrackInfo> tracks;
    if (!mConfig->musicFile().empty()) {
        Orrin::Public::AudioTrackInfo music;
        music.path = mConfig->musicFile();
        music.loop = mConfig->musicLoop();
        music.volume = mConfig->musicVolume();
        tracks.push_back(std::move(music));
    }
    tracks.insert(tracks.end(), mConfig->audioTracks().begin(), mConfig->audioTracks().end());
    for (const Orrin::Public::AudioTrackInfo& a : tracks) {
        // Music and the Config's tracks are sounds of their own: a video file among them keeps what
        // lies before its picture.
        auto* reader = new Orrin::Audio::AudioFFmpegReader(a.path, Orrin::Audio::SoundPlacement::File);
        if (!reader->valid()) {
            WYLogError("Invalid audio track file : %s", a.path.c_str());
            delete reader;
            continue;
        }
        Orrin::Audio::AudioTrackInfo info;
        info.id = a.id;
        info.path = a.path;
        info.displayTime = a.startTime;
        info.endTime = a.duration == 0 ? 0.0f : a.startTime + a.duration;
        info.startTime = a.startTime;
        info.inPoint = a.clipStart;
        info.outPoint = a.clipEnd;
        info.gain = a.volume;
        info.fadeInTime = a.fadeIn;
        info.fadeOutTime = a.fadeOut;
        info.loop = a.loop;
        info.placement = Orrin::Audio::SoundPlacement::File;
        const std::string id = mixer->addTrack(info, reader);  // owns the reader from here on
        WYLogInfo(
            "Add audio track %s, id: %s, path : %s, inPoint: %f, outPoint: %f, start: %f, clipStart: %f, "
            "clipEnd: %f, volume: %f, loop : %d, fadeIn: %f, fadeout: %f",
            id.empty() ? "FAIL" : "OK", id.c_str(), info.path.c_str(), info.displayTime, info.endTime, info.startTime,
            info.inPoint, info.outPoint, info.gain, info.loop ? 1 : 0, info.fadeInTime, info.fadeOutTime);
    }
}

void RenderManager::addAudiosOfVideo(std::vector<std::string>& ids) {
    Orrin::Audio::AudioTrackManager* mixer = audioManager();
    if (mixer == nullptr) {
        return;
    }
    std::map<std::string, std::vector<TimeData>> spans;
    CompTreeQuery::sourceTimeRange(this, spans, TimeData(0.0, duration(), 0.0));
    for (const auto& entry : spans) {
        AVSource* shown = source(entry.first);
        if (shown == nullptr || shown->fileType() != AVSource::FileTypeVideo) {
            continue;
        }
        const std::string path = shown->mainFile();
        std::vector<TimeData> added;
        int hasSound = -1;  // the file is probed once, at its first audible stretch
        for (const TimeData& d : entry.second) {
            if (!WySecondsGreaterThan(d.volume, 0.0, true)) {
                continue;
            }
            if (hasSound < 0) {
                hasSound = Orrin::Audio::AudioTrackManager::isAudioValid(path, nullptr) ? 1 : 0;
            }
            if (hasSound == 0 || std::find(added.begin(), added.end(), d) != added.end()) {
                continue;
            }
            added.push_back(d);
            Orrin::Audio::AudioTrackInfo info;
            info.loop = d.loop;
            info.path = path;
            info.gain = d.volume;
            info.startTime = static_cast<float>(d.start - d.offset);
            info.displayTime = static_cast<float>(d.start);
            info.endTime = static_cast<float>(d.end);
            info.inPoint = static_cast<float>(d.clipStart);
            info.outPoint = static_cast<float>(d.clipEnd);
            WYLogInfo(
                "Add audio of Video:  %s, inPoint: %f, outPoint: %f, start: %f, clipStart: %f, clipEnd: %f, "
                "volume: %f",
                path.c_str(), info.displayTime, info.endTime, info.startTime, info.inPoint, info.outPoint, info.gain);
            const std::string id = mixer->addTrack(info, nullptr);
            if (!id.empty()) {
                ids.push_back(id);
            }
        }
    }
}

// ---- replace binding ----

void RenderManager::replaceAVSource(AVSource* old, AVSource* replacement, AVSource*) {
    if (!mValid || old == nullptr || replacement == nullptr || old == replacement || source(old->key()) != old) {
        return;
    }
    const std::string oldKey = old->key();
    const std::string newKey = replacement->key();
    if (mSourceManager != nullptr) {
        mSourceManager->deleteSource(newKey);
        // The old source's frames are not shown any more; its record goes when nobody else uses it.
        mSourceManager->deleteSource(oldKey);
    }
    {
        std::lock_guard<std::mutex> lock(mSourcesMutex);
        mSources.erase(oldKey);
        // Only the replacement itself: a different source registered under its key stays.
        auto it = mSources.find(newKey);
        if (it != mSources.end() && it->second == replacement) {
            mSources.erase(it);
        }
    }
    replacement->setKey(oldKey);
    old->setKey(newKey);
    addSource(replacement);
    if (mSourceManager != nullptr) {
        mSourceManager->addSource(replacement);
        mSourceManager->timeChanged();
    }
    for (RenderAVLayer* layer : old->passesUseThisSource()) {
        layer->setSourceID(oldKey, true);
    }
    delete old;
}

// ---- duplicating compositions with their sources ----

std::string RenderManager::duplicateCompWithReusedSource(const std::string& name,
                                                         std::map<std::string, std::string>& keyMap) {
    return duplicateCompWithReusedSource(comp(name), keyMap);
}

std::string RenderManager::duplicateCompWithReusedSource(RenderComp* original,
                                                         std::map<std::string, std::string>& keyMap) {
    if (!mValid || original == nullptr) {
        return {};
    }
    // The class of the copy follows the original's role; the copy registers itself.
    RenderComp* copy = nullptr;
    auto* dynamic = original->isDynamic() ? dynamic_cast<DynamicComp*>(original) : nullptr;
    if (dynamic == nullptr) {
        copy = new RenderComp(*original, keyMap);
    } else if (auto* source = dynamic->dynamicElement() == DynamicElementSource
                                  ? dynamic_cast<DynamicSourceComp*>(dynamic)
                                  : nullptr) {
        copy = new DynamicSourceComp(*source, keyMap);
    } else if (auto* segment = dynamic->dynamicElement() == DynamicElementSegment
                                   ? dynamic_cast<DynamicSegmentComp*>(dynamic)
                                   : nullptr) {
        copy = new DynamicSegmentComp(*segment, keyMap);
    } else {
        copy = new DynamicComp(*dynamic, keyMap);
    }
    return copy->name();
}

}  // namespace Orrin::Core
