#include "render/RenderManager.h"

#include <vector>

#include "comp/RenderAVLayer.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "render/FileNotExistPicture.h"
#include "render/ReplaceSourceManager.h"
#include "render/ReplaceSourceManager2.h"
#include "source/SourceManager.h"
#include "foundation/Unique.h"
#include "source/AVSource.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/TemplatePath.h"
#include "template/TemplateType.h"
#include "template/filecodec/base64.h"

namespace Orrin::Core {

namespace {

std::string mainCompName(const Config* config) {
    return config != nullptr ? config->mainCompName() : std::string();
}

}  // namespace

RenderManager::RenderManager(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderComp(nullptr, mainCompName(config), forceFlip, customOutputTexture, customOutputFramebuffer),
      config_(config),
      glContext_(glContext),
      frameBufferManager_(new GLFrameBufferManager()),
      replaceSourceManager_(new ReplaceSourceManager(this)) {
    if (config == nullptr) {
        WYLogError("RenderManager created without a template configuration");
        return;
    }
    renderSettings_ = *config->getSettings();
    // A template whose config.json failed to load may still carry a size and a rate read before
    // the failure; it must neither draw nor make sources.
    if (!config->isValid()) {
        WYLogError("RenderManager: template configuration of \"%s\" failed to load; nothing will be drawn",
                   config->folder().c_str());
    }
    valid_ = config->isValid() && config->mainCompWidth() != 0 && config->mainCompHeight() != 0 &&
             config->frameRate() > 0;
    setCompSize(config->mainCompWidth(), config->mainCompHeight());
    setCompDuration(static_cast<unsigned long>(config->duration()));
    setFrameRate(config->frameRate());
    setBackgroundColor(config->backgroundColor());
    contentLoaded();
}

RenderManager::RenderManager(Config* config, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderManager(config, nullptr, forceFlip, customOutputTexture, customOutputFramebuffer) {}

RenderManager::~RenderManager() {
    unprepare();
    // The root's layers let go of their sources before any source is deleted.
    clearLayerSource();
    // Compositions go first so that none outlives a source it draws. No other thread may use
    // the manager now, so the registries are walked without their mutexes.
    for (auto& entry : comps_) {
        delete entry.second;
    }
    comps_.clear();
    for (auto& entry : sources_) {
        delete entry.second;
    }
    sources_.clear();
    // After the sources, which unregister from it.
    delete sourceManager_;
    sourceManager_ = nullptr;
    delete frameBufferManager_;
    frameBufferManager_ = nullptr;
    delete replaceSourceManager_;
    replaceSourceManager_ = nullptr;
    for (GLTexture* texture : {&fileNotExistTexture_, &transparentTexture_}) {
        if (texture->id != 0) {
            Driver::GL()->glDeleteTextures(1, &texture->id);
            texture->id = 0;
        }
    }
}

int RenderManager::width(bool scaled) const {
    if (scaled && config_ != nullptr) {
        return config_->outputWidth();
    }
    return RenderComp::width(scaled);
}

int RenderManager::height(bool scaled) const {
    if (scaled && config_ != nullptr) {
        return config_->outputHeight();
    }
    return RenderComp::height(scaled);
}

void RenderManager::initDefaultTexture() {
    if (fileNotExistTexture_.id == 0) {
        std::vector<unsigned char> jpeg(kFileNotExistPictureBase64Length / 4 * 3 + 1);
        const size_t length = base64_decode(kFileNotExistPictureBase64, kFileNotExistPictureBase64Length, jpeg.data());
        if (!UpdateImageTexture(jpeg.data(), length, &fileNotExistTexture_, nullptr, nullptr)) {
            WYLogError("RenderManager: the missing-file picture does not decode");
        }
    }
    if (transparentTexture_.id == 0) {
        auto* gl = Driver::GL();
        const std::vector<unsigned char> zeros(10 * 10 * 4, 0);
        transparentTexture_ = GLTexture(CreateTexture(10, 10, true, nullptr), false);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, transparentTexture_.id);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 10, 10, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
}

void RenderManager::createSourceManager() {
    if (!valid_ || sourceManager_ != nullptr || !renderSettings_.isSourceCacheEnabled()) {
        return;
    }
    sourceManager_ = new SourceManager(renderSettings_.getSourceCacheSize());
    sourceManager_->loadFromManager(this);
}

void RenderManager::draw(GLTexture target) {
    initDefaultTexture();
    if (!valid_) {
        return;
    }
    draw(target, currentLocalTime());
    // The cache loads ahead from the frame after the one drawn.
    if (sourceManager_ != nullptr) {
        sourceManager_->setFrameIndex(currentLocalTime().frame() + 1);
    }
}

void RenderManager::draw(GLTexture target, const TimeUnit& time) {
    drawLock_.wait();
    // Kept inside the composition: a time past the end draws the last frame. Set under the draw
    // lock: host threads read it there (the sticker hit test).
    setCurrentCompTime(time);
    Driver::GL()->glDisable(GL_CULL_FACE);
    RenderComp::draw(target, time);
    drawLock_.signal();
}

bool RenderManager::isComeToEnd() {
    if (!valid_) {
        return true;
    }
    return static_cast<uint64_t>(currentLocalTime().frame() + 1) >= static_cast<uint64_t>(durationFrame());
}

bool RenderManager::stepForward() {
    if (!valid_) {
        return false;
    }
    return setCurrentCompTime(TimeUnit(currentLocalTime().frame() + 1, frameRate()));
}

bool RenderManager::stepBackward() {
    if (!valid_) {
        return false;
    }
    return setCurrentCompTime(TimeUnit(currentLocalTime().frame() - 1, frameRate()));
}

DynamicConstructResult* RenderManager::dynamicConstructResult(size_t) { return nullptr; }

void RenderManager::handleConfigReplaceJson(const TextDrawCallback& drawText) {
    if (config_ == nullptr) {
        return;
    }
    std::vector<std::string> keys;
    keys.reserve(sources_.size());
    for (const auto& entry : sources_) {
        keys.push_back(entry.first);
    }
    ReplaceSourceManager2::replace(this, keys, config_->replaceJson(), config_, drawText);
}

// ---- creators ----

// A key already registered keeps its source; a second source under it would never be registered
// and so never deleted, so none is built. json, when given, is stored on the new source.
template <typename... Args>
std::string RenderManager::createSource(const std::string& key, const std::string* json, Args&&... args) {
    if (!valid_) {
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

std::string RenderManager::createCustomVideoProviderSource(BaseVideoSourceProvider* provider,
                                                           const std::string& key, double frameRate) {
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
    if (!valid_) {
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
    if (!valid_) {
        return {};
    }
    AVSource* original = source(key);
    if (original == nullptr) {
        return {};
    }
    return (new AVSource(*original))->key();
}

void RenderManager::clearUnusedSource(bool alsoComps) {
    if (!valid_) {
        return;
    }
    // Deleting a composition frees the sources its layers showed, which may leave them idle: the
    // visit starts again after every composition removed.
    bool again = true;
    while (again) {
        again = false;
        std::vector<std::string> idle;
        {
            std::lock_guard<std::mutex> lock(sourcesMutex_);
            for (const auto& entry : sources_) {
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
                    if (asset->replaced && !asset->key.empty() && made != nullptr &&
                        made->isValid() && made->fileType() == AVSource::FileTypeVideo) {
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
    }
    return keys;
}

RenderComp* RenderManager::newRegisteredComp(const std::string& name) {
    if (!valid_ || comp(name) != nullptr) {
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
    std::lock_guard<std::mutex> lock(compsMutex_);
    for (const auto& entry : comps_) {
        if (entry.second != nullptr && entry.second->uiKey() == uiKey) {
            out.push_back(entry.second);
        }
    }
}

// ---- registries ----

void RenderManager::addSource(AVSource* source) {
    if (!valid_ || source == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(sourcesMutex_);
    sources_.emplace(source->key(), source);
}

AVSource* RenderManager::source(const std::string& key) {
    std::lock_guard<std::mutex> lock(sourcesMutex_);
    auto it = sources_.find(key);
    return it != sources_.end() ? it->second : nullptr;
}

void RenderManager::removeSource(const std::string& key, bool deleteIt) {
    if (!valid_ || key.empty()) {
        return;
    }
    AVSource* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(sourcesMutex_);
        auto it = sources_.find(key);
        if (it == sources_.end()) {
            return;
        }
        removed = it->second;
        sources_.erase(it);
    }
    if (deleteIt) {
        delete removed;
    }
}

void RenderManager::addComp(RenderComp* comp) {
    if (!valid_ || comp == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(compsMutex_);
    comps_.emplace(comp->name(), comp);
}

RenderComp* RenderManager::comp(const std::string& name) {
    std::lock_guard<std::mutex> lock(compsMutex_);
    auto it = comps_.find(name);
    return it != comps_.end() ? it->second : nullptr;
}

void RenderManager::removeComp(const std::string& name, bool deleteIt) {
    if (!valid_ || name.empty()) {
        return;
    }
    RenderComp* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(compsMutex_);
        auto it = comps_.find(name);
        if (it == comps_.end()) {
            return;
        }
        removed = it->second;
        comps_.erase(it);
    }
    if (deleteIt) {
        delete removed;
    }
}

// ---- replace binding ----

void RenderManager::replaceAVSource(AVSource* old, AVSource* replacement, AVSource*) {
    if (!valid_ || old == nullptr || replacement == nullptr || old == replacement || source(old->key()) != old) {
        return;
    }
    const std::string oldKey = old->key();
    const std::string newKey = replacement->key();
    if (sourceManager_ != nullptr) {
        sourceManager_->deleteSource(newKey);
        // The old source's frames are not shown any more; its record goes when nobody else uses it.
        sourceManager_->deleteSource(oldKey);
    }
    {
        std::lock_guard<std::mutex> lock(sourcesMutex_);
        sources_.erase(oldKey);
        // Only the replacement itself: a different source registered under its key stays.
        auto it = sources_.find(newKey);
        if (it != sources_.end() && it->second == replacement) {
            sources_.erase(it);
        }
    }
    replacement->setKey(oldKey);
    old->setKey(newKey);
    addSource(replacement);
    if (sourceManager_ != nullptr) {
        sourceManager_->addSource(replacement);
        sourceManager_->timeChanged();
    }
    for (RenderAVLayer* layer : old->passesUseThisSource()) {
        layer->setSourceID(oldKey, true);
    }
    delete old;
}

}  // namespace Orrin::Core
